// ISnapshotControl: the forced type and its reconnection, the state and the snapshot.
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"
#include "SnapshotOutputPin.h"

#include <climits>

namespace
{
const char FORMAT_SELECTION_CAPTION[] = "Format Selection";
const char UPSTREAM_REFUSAL[] = "Upstream filter cannot provide this type";
const char OWN_REFUSAL[] = "This filter cannot accept this type";
const char DOWNSTREAM_REFUSAL[] = "Downstream filter cannot accept this type";

// Refuses the type, with the warning unless the application turned it off.
HRESULT Refuse(const char *pRefusalText, bool bWarn)
{
    if (bWarn)
        MessageBoxA(nullptr, pRefusalText, FORMAT_SELECTION_CAPTION, MB_ICONEXCLAMATION | MB_OK);
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Only S_OK from the neighbour accepts; anything else refuses, with the warning unless the
// application turned it off.
HRESULT AskNeighbour(IPin *pPeer, const AM_MEDIA_TYPE *pmt, const char *pRefusalText, bool bWarn)
{
    if (!pPeer || pPeer->QueryAccept(pmt) == S_OK)
        return S_OK;
    return Refuse(pRefusalText, bWarn);
}

ComPtr<IPin> PeerOf(CBasePin *pPin)
{
    ComPtr<IPin> pPeer;
    if (pPin)
        pPin->ConnectedTo(pPeer.GetAddressOf());
    return pPeer;
}

bool IsVideoLayout(const GUID &subtype)
{
    return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_RGB24 ||
           subtype == MEDIASUBTYPE_RGB32;
}
} // namespace

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormat(const AM_MEDIA_TYPE *pmt)
{
    CAutoLock lock(&m_csControl);
    ComPtr<IPin> pUpstream;
    ComPtr<IPin> pDownstream;
    {
        CAutoLock filterLock(m_pLock);
        if (m_State == State_Running)
            return E_UNEXPECTED;
        pUpstream = PeerOf(m_pInput);
        pDownstream = PeerOf(m_pOutput);
    }

    CMediaType mtRequested;
    if (pmt)
    {
        const bool bWarn = InterlockedCompareExchange(&m_bFormatWarning, 0, 0) != 0;
        HRESULT hr = AskNeighbour(pUpstream.Get(), pmt, UPSTREAM_REFUSAL, bWarn);
        if (FAILED(hr))
            return hr;
        if (!OwnInputTakes(*pmt))
            return Refuse(OWN_REFUSAL, bWarn);
        hr = AskNeighbour(pDownstream.Get(), pmt, DOWNSTREAM_REFUSAL, bWarn);
        if (FAILED(hr))
            return hr;
        // A format block that cannot be duplicated leaves the GUIDs forced without it.
        mtRequested.Set(*pmt);
    }

    CMediaType mtPrevious;
    {
        // The state, the record and what the input carries, seen together: a Run that came while
        // the neighbours were asked finds the record as it was, or this call finds it running.
        CAutoLock filterLock(m_pLock);
        if (m_State == State_Running)
            return E_UNEXPECTED;
        CAutoLock forcedLock(&m_csForced);
        // Accepted: this call decides afresh what the connection should carry. A refusal above
        // changed nothing, a type still waiting for the Stop included.
        const bool bWasPending = m_bFormatPending;
        m_bFormatPending = false;
        mtPrevious.Set(bWasPending ? m_mtBeforePending : m_mtForced);
        m_mtForced.Set(mtRequested);
        if (!InputCarriesOtherThanForced())
            return S_OK;
        if (m_State != State_Stopped)
        {
            // Our pins refuse to disconnect unless stopped, and Wine's graph would let go of
            // the upstream side only: the type takes effect at the first call of this interface
            // after the filter stopped (see ApplyPendingFormat).
            m_bFormatPending = true;
            m_mtBeforePending.Set(mtPrevious);
            return S_OK;
        }
    }
    return ReconnectInput(mtPrevious);
}

// Once stopped, a type that a paused SetFormat recorded is put on the connection, on this
// application thread. Not from Stop itself: Wine's graph refuses a reconnection until every
// filter of the graph stopped, and a thread of our own would have to keep the graph alive (a
// reference keeps a released graph alive for ever) or race its destruction. Failures are not
// reported by the call that happens to apply the type; the record then says again what the
// connection carries.
void CSnapshotFilter::ApplyPendingFormat()
{
    // The state is read first without the filter lock, so that a paused or running filter's
    // getters never wait behind a state change.
    if (!m_bFormatPending || m_State != State_Stopped)
        return;
    {
        CAutoLock filterLock(m_pLock);
        if (m_State != State_Stopped)
            return;
        m_bFormatPending = false;
        CAutoLock forcedLock(&m_csForced);
        if (!InputCarriesOtherThanForced())
            return;
    }
    ReconnectInput(m_mtBeforePending);
}

bool CSnapshotFilter::InputCarriesOtherThanForced() const
{
    // The empty type never equals a connection's type: lifting the constraint renegotiates.
    return m_pInput && m_pInput->IsConnected() && m_pInput->CurrentMediaType() != m_mtForced;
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

HRESULT CSnapshotFilter::ReconnectInput(const CMediaType &mtPrevious)
{
    // Both connections as they are now, to put back what a failed reconnection broke.
    ComPtr<IPin> pUpstream;
    ComPtr<IPin> pDownstream;
    CMediaType mtInput;
    CMediaType mtOutput;
    CMediaType mtTarget;
    {
        CAutoLock filterLock(m_pLock);
        pUpstream = PeerOf(m_pInput);
        pDownstream = PeerOf(m_pOutput);
        mtInput.Set(m_pInput->CurrentMediaType());
        if (pDownstream)
            mtOutput.Set(m_pOutput->CurrentMediaType());
        CAutoLock forcedLock(&m_csForced);
        mtTarget.Set(m_mtForced);
    }
    // With the forced type, so that the new connection settles on it; the empty type lets the
    // pins negotiate afresh. Called without our locks: the graph comes back into our pins.
    const HRESULT hr = ReconnectPin(m_pInput, mtTarget != CMediaType() ? &mtTarget : nullptr);
    if (SUCCEEDED(hr))
        return S_OK;

    // The record goes back to what the old connection was made under, and what the attempt
    // left unconnected is connected again as it was, where the graph still lets us.
    {
        CAutoLock forcedLock(&m_csForced);
        m_mtForced.Set(mtPrevious);
    }
    RestoreConnection(pUpstream.Get(), m_pInput, mtInput, true);
    if (pDownstream)
        RestoreConnection(m_pOutput, pDownstream.Get(), mtOutput, false);
    // Where the graph got as far as the new type before it failed, the record says so.
    CMediaType mtNow;
    if (SnapshotInputPin()->ConnectionTypeCopy(&mtNow) == S_OK && !Satisfies(mtPrevious, mtNow) &&
        Satisfies(mtTarget, mtNow))
    {
        CAutoLock forcedLock(&m_csForced);
        m_mtForced.Set(mtTarget);
    }
    return hr;
}

void CSnapshotFilter::RestoreConnection(IPin *pOutputPin, IPin *pInputPin, const CMediaType &mt, bool bInputIsOurs)
{
    if (!pOutputPin || !pInputPin)
        return;
    ComPtr<IPin> pOutputPeer;
    ComPtr<IPin> pInputPeer;
    pOutputPin->ConnectedTo(pOutputPeer.GetAddressOf());
    pInputPin->ConnectedTo(pInputPeer.GetAddressOf());
    const bool bOutputHolds = pOutputPeer.Get() == pInputPin;
    const bool bInputHolds = pInputPeer.Get() == pOutputPin;
    if ((pOutputPeer && !bOutputHolds) || (pInputPeer && !bInputHolds) || (bOutputHolds && bInputHolds))
        return; // intact, or connected elsewhere: not ours to change
    if (bOutputHolds && bInputIsOurs)
    {
        // The graph let go of our side only (the other refused while not stopped): our input
        // takes the connection back as the other side still holds it.
        pInputPin->ReceiveConnection(pOutputPin, &mt);
        return;
    }
    if (bOutputHolds)
        pOutputPin->Disconnect();
    if (bInputHolds)
        pInputPin->Disconnect();
    ConnectPins(pOutputPin, pInputPin, &mt);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    ApplyPendingFormat();
    *ppmt = &m_mtForced;
    return S_OK;
}

// IForcedFormat

HRESULT STDMETHODCALLTYPE CSnapshotFilter::CopyFormat(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    // The same lock SetFormat replaces the record under: the copy is never of a half-replaced type.
    CAutoLock lock(&m_csControl);
    ApplyPendingFormat();
    return CopyMediaType(pmt, &m_mtForced);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetUpstreamPin(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    ApplyPendingFormat();
    *ppPin = PeerOf(m_pInput).Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFilterState(FILTER_STATE *pState)
{
    if (!pState)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    ApplyPendingFormat();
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
    CAutoLock lock(&m_csForced);
    return Satisfies(m_mtForced, mt);
}

bool CSnapshotFilter::Satisfies(const CMediaType &mtForced, const CMediaType &mt)
{
    if (mtForced == CMediaType())
        return true;
    if (mtForced.IsPartiallySpecified())
        return mt.MatchesPartial(&mtForced);
    return mt == mtForced;
}

bool CSnapshotFilter::ForcesAType() const
{
    return m_mtForced != CMediaType();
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
    if (!pConverter->ConvertFrameToRgb24(layout.code, layout.geometry.nStride, nWidth, nHeight, frame.pData,
                                         uint32_t(frame.cbData), pBuffer, uint32_t(cbImage)))
        return E_FAIL;
    return S_OK;
}
