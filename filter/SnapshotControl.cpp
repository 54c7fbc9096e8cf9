// ISnapshotControl: the forced type and its reconnection, the state and the snapshot.
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"
#include "SnapshotOutputPin.h"

#include <climits>

namespace
{
bool IsVideoLayout(const GUID &subtype)
{
    return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_RGB24 ||
           subtype == MEDIASUBTYPE_RGB32;
}
} // namespace

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormat(const AM_MEDIA_TYPE *pmt)
{
    CAutoLock lock(&m_csControl);
    return m_forced.Set(pmt);
}

bool CSnapshotFilter::OwnInputTakes(const AM_MEDIA_TYPE &mt)
{
    HRESULT hr = S_OK;
    const CMediaType mtCopy(mt, &hr);
    if (FAILED(hr))
        return false;
    if (!mtCopy.IsPartiallySpecified())
        return CheckInputType(&mtCopy) == S_OK;
    // A partial type forces only what it names; what it names must be what the input takes.
    if (mtCopy.majortype != GUID_NULL && mtCopy.majortype != MEDIATYPE_Video)
        return false;
    return mtCopy.subtype == GUID_NULL || IsVideoLayout(mtCopy.subtype);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    m_forced.ApplyPending();
    *ppmt = const_cast<CMediaType *>(&m_forced.Record());
    return S_OK;
}

// IForcedFormat

HRESULT STDMETHODCALLTYPE CSnapshotFilter::CopyFormat(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    // The same lock SetFormat replaces the record under: the copy is never of a half-replaced type.
    CAutoLock lock(&m_csControl);
    m_forced.ApplyPending();
    return CopyMediaType(pmt, &m_forced.Record());
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetUpstreamPin(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    m_forced.ApplyPending();
    *ppPin = nullptr;
    if (m_pInput)
        m_pInput->ConnectedTo(ppPin);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFilterState(FILTER_STATE *pState)
{
    if (!pState)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    m_forced.ApplyPending();
    *pState = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetVideoSize(LONG *pWidth, LONG *pHeight)
{
    CSnapshotInputPin *pInput = SnapshotInputPin();
    if (!pInput || !pWidth || !pHeight)
        return E_FAIL;
    return pInput->GetConnectionSize(pWidth, pHeight);
}

// CSnapshotFilter

bool CSnapshotFilter::AcceptsForConnection(const CMediaType &mt)
{
    return m_forced.Accepts(mt);
}

// CSnapshotForcedFormat::Owner

CCritSec *CSnapshotFilter::ForcedStateLock()
{
    return m_pLock;
}

FILTER_STATE CSnapshotFilter::ForcedState() const
{
    return m_State;
}

CBasePin *CSnapshotFilter::ForcedInputPin() const
{
    return m_pInput;
}

CBasePin *CSnapshotFilter::ForcedOutputPin() const
{
    return m_pOutput;
}

bool CSnapshotFilter::ForcedInputTakes(const AM_MEDIA_TYPE &mt)
{
    return OwnInputTakes(mt);
}

bool CSnapshotFilter::ForcedWarns() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_bFormatWarning), 0, 0) != 0;
}

HRESULT CSnapshotFilter::ForcedReconnect(IPin *pPin, const AM_MEDIA_TYPE *pmt)
{
    return ReconnectPin(pPin, pmt);
}

HRESULT CSnapshotFilter::ForcedConnect(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt)
{
    return ConnectPins(pOutput, pInput, pmt);
}

// ISnapshotControl: the snapshot

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer)
{
    CAutoLock control(&m_csControl);
    if (!pcbBuffer)
        return E_FAIL;
    const LONG cbCapacity = *pcbBuffer;
    if (!m_pInput)
        return E_FAIL;
    LONG nWidth = 0;
    LONG nHeight = 0;
    if (FAILED(SnapshotInputPin()->GetConnectionSize(&nWidth, &nHeight)))
        return E_FAIL;
    const LONGLONG cbImage64 = LONGLONG(nWidth) * nHeight * 3;
    if (nWidth <= 0 || nHeight <= 0 || cbImage64 > LONG_MAX)
        return E_FAIL;
    const LONG cbImage = LONG(cbImage64);
    *pcbBuffer = cbImage;
    if (!pBuffer)
        return S_OK;
    if (cbCapacity < cbImage)
        return E_FAIL;
    if (!m_handoff.HasFrame())
        return E_FAIL;

    FILTER_STATE state = State_Stopped;
    GetFilterState(&state);
    // The frame stays ours while `frame` lives, with the control lock held.
    CapturedFrame frame;
    if (!m_handoff.CaptureFrame(state, &frame))
        return E_FAIL;
    // A frame of another size than the connection cannot fill the image the caller was told of.
    const CSnapshotHandoff::SnapshotLayout &layout = frame.layout;
    if (layout.geometry.nWidth != nWidth || layout.geometry.nHeight != nHeight)
        return E_FAIL;
    // The filter-wide colour mode once an application set one; the original tables until then.
    const CRgb24Converter *pConverter =
        ConverterFor(CSnapshotRequest::ResolveColourMode(SNAPSHOT_COLOUR_FILTER, FilterColourMode(), frame.facts));
    if (!pConverter)
        return E_FAIL;
    // A compressed frame is decoded here, on the caller's thread, into a bottom-up RGB24 picture.
    InputFormatCode code = layout.code;
    const BYTE *pImageSource = frame.pData;
    uint32_t cbImageSource = uint32_t(frame.cbData);
    if (code == INPUT_FORMAT_MJPG)
    {
        if (FAILED(CSnapshotRequest::DecodeFrame(&m_JpegDecoder, frame.facts.fields, frame.pData, DWORD(frame.cbData))))
            return E_FAIL;
        code = INPUT_FORMAT_RGB24;
        pImageSource = m_JpegDecoder.Picture();
        cbImageSource = m_JpegDecoder.PictureBytes();
    }
    if (!pConverter->ConvertFrameToRgb24(code, layout.geometry.nStride, nWidth, nHeight, pImageSource, cbImageSource,
                                         pBuffer, uint32_t(cbImage)))
        return E_FAIL;
    return S_OK;
}
