// The snapshot hand-off between the streaming thread (Transform) and GetSnapshot.
//
// What keeps it safe:
//  - m_csFrame guards what the two sides share: the input record, the copy of the most recent
//    frame, the snapshot buffer and the request flag. The streaming thread holds it for one copy
//    of a frame (two when it answers a request); a caller holds it no longer, and never while it
//    waits or converts. The caller's wait holds only m_csControl, which the streaming thread
//    never takes.
//  - Each frame is copied as it passes into a buffer that is reused (it grows, never shrinks),
//    so the filter holds no sample (a source with one or two buffers keeps flowing) and a paused
//    snapshot never reads a buffer that went back to its allocator.
//  - The snapshot buffer is written by the streaming thread only while the request flag is set,
//    and otherwise only by GetSnapshot under m_csControl; the flag is set only by the caller
//    holding m_csControl, and that caller converts only after the flag is clear. So nothing
//    replaces, frees or writes the buffer while it is being converted. A type put in use drops
//    the most recent frame, not the snapshot buffer.
//  - A running request ends at once when something moots it: Stop, a flush, the end of the
//    stream, a disconnection or leaving the graph fail it; a Pause answers it with the most
//    recent frame. Each event clears the request under m_csFrame after the state it changed is
//    visible, and the caller re-reads that state under m_csFrame when it makes its request, so
//    no request can slip in behind the event and wait for a frame that will not come.
//  - The snapshot carries the layout and geometry of its own frame; the conversion reads no more
//    than the frame's bytes and writes exactly the image size the caller was told.
#include "SnapshotFilter.h"
#include "SnapshotInputPin.h"

#include <climits>
#include <cstring>
#include <new>

namespace
{
// The longest a running snapshot waits for the next frame.
const DWORD SNAPSHOT_WAIT_MS = 2500;

// Makes *ppBuffer hold at least cb bytes, reusing it when it is large enough. False, with the
// buffer left as it was, when a larger one cannot be allocated.
bool Reserve(BYTE **ppBuffer, LONG *pcbCapacity, LONG cb)
{
    if (cb <= *pcbCapacity)
        return true;
    BYTE *p = new (std::nothrow) BYTE[size_t(cb)];
    if (!p)
        return false;
    delete[] * ppBuffer;
    *ppBuffer = p;
    *pcbCapacity = cb;
    return true;
}
} // namespace

// CTransInPlaceFilter

HRESULT CSnapshotFilter::Transform(IMediaSample *pSample)
{
    if (!pSample || !m_pInput)
        return S_OK;
    AM_MEDIA_TYPE *pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt)
    {
        // The stream changed its format: frames from here on are in this type.
        const CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        UseInputType(&mt);
    }

    BYTE *pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)))
        pData = nullptr;
    LONG cbFrame = pSample->GetActualDataLength();
    const LONG cbBuffer = pSample->GetSize();
    if (cbBuffer < cbFrame)
        cbFrame = cbBuffer;
    // A sample without data is no frame: nothing is kept, and a request waits for the next one.
    if (!pData || cbFrame <= 0)
        return S_OK;
    const FrameFacts facts = FactsOf(pSample);

    CAutoLock lock(&m_csFrame);
    NoteFrame(facts);
    m_cbLastFrame = cbFrame;
    if (!Reserve(&m_pFrameCopy, &m_cbFrameCopy, cbFrame))
    {
        m_pLastFrame = nullptr;
        if (m_pPush)
            m_pPush->OfferFrame(pSample, pData, cbFrame);
        return S_OK;
    }
    memcpy(m_pFrameCopy, pData, size_t(cbFrame));
    m_pLastFrame = m_pFrameCopy;
    m_LastFrameLayout = CurrentLayout();
    if (m_pPush)
        m_pPush->OfferFrame(pSample, pData, cbFrame);
    if (!m_bSnapRequested || !RequestTakes(m_LastFrameFacts))
        return S_OK;
    // Capture. A failed allocation leaves the request pending for the next frame.
    if (!CopySnapshot(m_pLastFrame, cbFrame, m_LastFrameLayout))
        return S_OK;
    EndWait(WaitEnd::Captured);
    return S_OK;
}

// IMediaFilter, IBaseFilter

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Stop()
{
    // Before the base's Stop, which may wait for a streaming thread blocked downstream.
    {
        CAutoLock lock(&m_csFrame);
        ++m_cStopping;
    }
    EndWait(WaitEnd::Mooted);
    // Before the allocator is decommitted: no frame of it stays with the push worker.
    if (m_pPush)
        m_pPush->EndStreaming();
    const HRESULT hr = CTransInPlaceFilter::Stop();
    CAutoLock lock(&m_csFrame);
    --m_cStopping;
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Pause()
{
    const HRESULT hr = CTransInPlaceFilter::Pause();
    if (m_State == State_Paused)
        EndWait(WaitEnd::Paused);
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    if (!pGraph)
        EndWait(WaitEnd::Mooted);
    return CTransInPlaceFilter::JoinFilterGraph(pGraph, pName);
}

// CTransformFilter

HRESULT CSnapshotFilter::BreakConnect(PIN_DIRECTION dir)
{
    EndWait(WaitEnd::Mooted);
    if (dir == PINDIR_INPUT && m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::BreakConnect(dir);
}

HRESULT CSnapshotFilter::EndOfStream()
{
    // A request made after this still waits its full time: a seek may start the stream again.
    EndWait(WaitEnd::Mooted);
    if (m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::EndOfStream();
}

HRESULT CSnapshotFilter::BeginFlush()
{
    // Frames received before the flush are discarded downstream; the next one comes after it.
    EndWait(WaitEnd::Mooted);
    if (m_pPush)
        m_pPush->BeginFlush();
    return CTransInPlaceFilter::BeginFlush();
}

// ISnapshotControl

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
    {
        CAutoLock lock(&m_csFrame);
        if (m_cbLastFrame == 0 || m_nInputFormat == INPUT_FORMAT_NONE)
            return E_FAIL;
    }

    FILTER_STATE state = State_Stopped;
    GetFilterState(&state);
    const bool bCaptured = state == State_Running ? CaptureNextFrame() : CaptureLastFrame(state);
    if (!bCaptured)
        return E_FAIL;

    // The snapshot buffer is ours until the next request, which only this lock's holder makes.
    // A frame of another size than the connection cannot fill the image the caller was told of.
    const SnapshotLayout &layout = m_SnapshotLayout;
    if (layout.geometry.nWidth != nWidth || layout.geometry.nHeight != nHeight)
        return E_FAIL;
    if (!ConvertFrameToRgb24(layout.code, layout.geometry.nStride, nWidth, nHeight, m_pSnapBuffer,
                             uint32_t(m_cbSnapshot), pBuffer, uint32_t(cbImage)))
        return E_FAIL;
    return S_OK;
}

// CSnapshotFilter

void CSnapshotFilter::SetInputRecord(InputFormatCode code, const FrameGeometry &geometry)
{
    CAutoLock lock(&m_csFrame);
    m_nInputFormat = code;
    m_nStride = geometry.nStride;
    m_nWidth = geometry.nWidth;
    m_nHeight = geometry.nHeight;
    // Frames that passed before are in another type now; the snapshot buffer may be in use by a
    // caller converting and stays.
    m_pLastFrame = nullptr;
}

CSnapshotFilter::SnapshotLayout CSnapshotFilter::CurrentLayout() const
{
    SnapshotLayout layout;
    layout.code = m_nInputFormat;
    layout.geometry.nStride = m_nStride;
    layout.geometry.nWidth = m_nWidth;
    layout.geometry.nHeight = m_nHeight;
    return layout;
}

bool CSnapshotFilter::CopySnapshot(const BYTE *pFrame, LONG cbFrame, const SnapshotLayout &layout)
{
    if (!Reserve(&m_pSnapBuffer, &m_cbSnapBuffer, cbFrame))
        return false;
    memcpy(m_pSnapBuffer, pFrame, size_t(cbFrame));
    m_cbSnapshot = cbFrame;
    m_SnapshotLayout = layout;
    m_SnapshotFacts = m_LastFrameFacts;
    return true;
}

bool CSnapshotFilter::CaptureNextFrame()
{
    // Without the event no capture could be told apart from a time-out.
    if (!m_hSnapEvent)
        return false;
    {
        CAutoLock lock(&m_csFrame);
        // The state as it is now, not as the caller read it: an event may have come between.
        const FILTER_STATE state = m_State;
        if (state == State_Paused && m_cStopping == 0)
            return CaptureLastFrame(state);
        if (state != State_Running || m_cStopping != 0)
            return false;
        // A signal left by a capture that completed after an earlier time-out must not count.
        ResetEvent(m_hSnapEvent);
        m_WaitEnd = WaitEnd::Pending;
        m_bSnapRequested = 1;
    }
    const DWORD dwWait = WaitForSingleObject(m_hSnapEvent, SNAPSHOT_WAIT_MS);
    CAutoLock lock(&m_csFrame);
    if (dwWait != WAIT_OBJECT_0 || m_bSnapRequested)
    {
        // The time-out, or a wait that failed: the request is withdrawn, so no capture can start
        // after this and write the snapshot buffer behind a later caller.
        m_bSnapRequested = 0;
        return false;
    }
    if (m_WaitEnd == WaitEnd::Paused)
        return CaptureLastFrame(State_Paused);
    return m_WaitEnd == WaitEnd::Captured;
}

void CSnapshotFilter::EndWait(WaitEnd how)
{
    CAutoLock lock(&m_csFrame);
    if (!m_bSnapRequested)
        return;
    m_bSnapRequested = 0;
    m_WaitEnd = how;
    SetEvent(m_hSnapEvent);
}

bool CSnapshotFilter::CaptureLastFrame(FILTER_STATE state)
{
    CAutoLock lock(&m_csFrame);
    if (!m_pLastFrame || state != State_Paused)
        return false;
    return CopySnapshot(m_pLastFrame, m_cbLastFrame, m_LastFrameLayout);
}
