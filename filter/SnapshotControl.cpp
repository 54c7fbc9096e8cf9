// ISnapshotControl: the forced type and its reconnection, the state and the snapshot.
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"

#include <climits>

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormat(const AM_MEDIA_TYPE *pmt)
{
    CAutoLock lock(&m_csControl);
    return m_forced.Set(pmt);
}

// Hands out the address of the filter's own record, not a copy: the caller must not free it, and
// the lock stops covering it on return.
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
    // ConnectedTo's result is dropped, so an unconnected input still gives S_OK, with a null pin.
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
    // No control lock here: GetSnapshot keeps that lock through its capture, and a size query need
    // not queue behind it.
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

// ISnapshotControl: the snapshot

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer)
{
    CAutoLock control(&m_csControl);
    if (!pcbBuffer)
        return E_FAIL;
    // Read before the needed size overwrites it. A buffer that is too small fails below, yet the
    // caller has the size to retry with.
    const LONG cbCapacity = *pcbBuffer;
    if (!m_pInput)
        return E_FAIL;
    LONG nWidth = 0;
    LONG nHeight = 0;
    if (FAILED(SnapshotInputPin()->GetConnectionSize(&nWidth, &nHeight)))
        return E_FAIL;
    // Widened before multiplying, at three bytes a pixel with no row padding: 1920 x 1080 gives
    // 6220800, while 30000 x 30000 gives 2700000000, above LONG_MAX, and is refused.
    const LONGLONG cbImage64 = LONGLONG(nWidth) * nHeight * 3;
    // Each side is tested as well, since two negative ones would give a positive product.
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
    // Enters m_csControl a second time, which a critical section allows the thread that already
    // owns it.
    GetFilterState(&state);
    // The frame stays ours while `frame` lives, with the control lock held.
    CapturedFrame frame;
    if (!m_handoff.CaptureFrame(state, &frame))
        return E_FAIL;
    return m_image.WriteSnapshot(frame, nWidth, nHeight, pBuffer, cbImage);
}
