// The snapshot hand-off between the streaming thread (Transform) and GetSnapshot.
//
// What keeps it safe:
//  - m_csFrame guards what the two sides share: the input record, the most recent frame (a held
//    sample or a copy), the snapshot buffer, the request and its answer. The streaming thread
//    holds it for one copy of a frame at most (two when it answers a request in copying mode);
//    a caller holds it no longer, and never while it waits or converts. The caller's wait holds
//    only m_csControl, which the streaming thread never takes. Samples are released outside it.
//  - The most recent frame is kept one of two ways, chosen for each run at its first frame:
//     - Held: a reference to its sample, when the pool it comes from has a buffer to spare
//       (BuffersToHoldOne) and downstream was told the allocator is read-only, so that nobody
//       downstream writes into it. No copy per frame; the previous sample goes back to its pool
//       as the next one arrives. Stop, a flush, a disconnection and a new allocator let go of
//       it after copying its bytes (once for the event), a new type drops it, so no sample
//       outlives its allocator's commit and a source never waits for a buffer we keep.
//     - Copied: into a buffer that is reused (it grows, never shrinks), as the frame passes.
//       Then the filter holds no sample at all: a source with one or two buffers keeps flowing.
//    Either way a paused snapshot reads the frame as it passed, never a buffer that went back
//    to its allocator.
//  - A capture is either a reference to a held sample (converted from directly: no copy) or a
//    copy in the snapshot buffer. The buffer is written by the streaming thread only while the
//    request flag is set, and otherwise only by a capture under m_csControl; the flag is set
//    only by the caller holding m_csControl, and that caller converts only after the flag is
//    clear. So nothing replaces, frees or writes the buffer while it is being converted. A type
//    put in use drops the most recent frame, not the snapshot buffer.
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

    // The sample held before this one goes back to its pool after the lock, never under it.
    ComPtr<IMediaSample> pPrevious;
    FrameFacts noted;
    {
        CAutoLock lock(&m_csFrame);
        TakeFrame(pSample, pData, cbFrame, facts, &pPrevious);
        noted = m_LastFrameFacts;
    }
    // The push engine gets the frame with the facts the hand-off gave it, with no lock of ours.
    if (m_pPush)
        m_pPush->OfferFrame(pSample, pData, cbFrame, noted);
    return S_OK;
}

void CSnapshotFilter::TakeFrame(IMediaSample *pSample, BYTE *pData, LONG cbFrame, const FrameFacts &facts,
                                ComPtr<IMediaSample> *ppPrevious)
{
    ppPrevious->Swap(m_pHeldSample);
    NoteFrame(facts);
    m_cbLastFrame = cbFrame;
    m_LastFrameLayout = CurrentLayout();
    if (HoldsSamples())
    {
        m_pHeldSample = pSample;
        m_pLastFrame = pData;
        if (!m_bSnapRequested || !RequestTakes(m_LastFrameFacts))
            return;
        m_Captured.pSample = pSample;
        m_Captured.pData = pData;
        m_Captured.cbData = cbFrame;
        m_Captured.layout = m_LastFrameLayout;
        m_Captured.facts = m_LastFrameFacts;
        EndWait(WaitEnd::Captured);
        return;
    }
    if (!Reserve(&m_pFrameCopy, &m_cbFrameCopy, cbFrame))
    {
        m_pLastFrame = nullptr;
        return;
    }
    memcpy(m_pFrameCopy, pData, size_t(cbFrame));
    m_pLastFrame = m_pFrameCopy;
    if (!m_bSnapRequested || !RequestTakes(m_LastFrameFacts))
        return;
    // Capture. A failed allocation leaves the request pending for the next frame.
    if (!CopySnapshot(m_pLastFrame, cbFrame, m_LastFrameLayout))
        return;
    EndWait(WaitEnd::Captured);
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
    CapturedFrame frame;
    if (!CaptureFrame(state, &frame))
        return E_FAIL;
    // A frame of another size than the connection cannot fill the image the caller was told of.
    const SnapshotLayout &layout = frame.layout;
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

// CSnapshotFilter

bool CSnapshotFilter::CaptureFrame(FILTER_STATE state, CapturedFrame *pFrame)
{
    *pFrame = CapturedFrame();
    return state == State_Running ? CaptureNextFrame(pFrame) : CaptureLastFrame(state, pFrame);
}

void CSnapshotFilter::SetInputRecord(InputFormatCode code, const FrameGeometry &geometry)
{
    // A held frame in the old type goes back to its pool after the lock.
    ComPtr<IMediaSample> pHeld;
    CAutoLock lock(&m_csFrame);
    m_nInputFormat = code;
    m_nStride = geometry.nStride;
    m_nWidth = geometry.nWidth;
    m_nHeight = geometry.nHeight;
    // Frames that passed before are in another type now; the snapshot buffer may be in use by a
    // caller converting and stays.
    pHeld.Swap(m_pHeldSample);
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

bool CSnapshotFilter::CaptureNextFrame(CapturedFrame *pFrame)
{
    // Without the event no capture could be told apart from a time-out.
    if (!m_hSnapEvent)
        return false;
    {
        CAutoLock lock(&m_csFrame);
        // The state as it is now, not as the caller read it: an event may have come between.
        const FILTER_STATE state = m_State;
        if (state == State_Paused && m_cStopping == 0)
            return CaptureLastFrame(state, pFrame);
        if (state != State_Running || m_cStopping != 0)
            return false;
        // A signal left by a capture that completed after an earlier time-out must not count.
        ResetEvent(m_hSnapEvent);
        m_WaitEnd = WaitEnd::Pending;
        m_bSnapRequested = 1;
    }
    WaitForSingleObject(m_hSnapEvent, SNAPSHOT_DEFAULT_WAIT_MS);
    // Declared before the lock, so that a sample the answer held is released after it.
    CapturedFrame captured;
    CAutoLock lock(&m_csFrame);
    // Whatever answered, the answer's sample is taken here, so none stays held for nobody.
    captured.pSample.Swap(m_Captured.pSample);
    captured.pData = m_Captured.pData;
    captured.cbData = m_Captured.cbData;
    captured.layout = m_Captured.layout;
    captured.facts = m_Captured.facts;
    m_Captured = CapturedFrame();
    if (m_bSnapRequested)
    {
        // The time-out, or a wait that failed: the request is withdrawn, so no capture can start
        // after this and write the snapshot buffer behind a later caller.
        m_bSnapRequested = 0;
        return false;
    }
    if (m_WaitEnd == WaitEnd::Paused)
        return CaptureLastFrame(State_Paused, pFrame);
    if (m_WaitEnd != WaitEnd::Captured)
        return false;
    if (captured.pSample)
    {
        pFrame->pSample.Swap(captured.pSample);
        pFrame->pData = captured.pData;
        pFrame->cbData = captured.cbData;
        pFrame->layout = captured.layout;
        pFrame->facts = captured.facts;
        return true;
    }
    SnapshotBufferFrame(pFrame);
    return true;
}

bool CSnapshotFilter::CaptureLastFrame(FILTER_STATE state, CapturedFrame *pFrame)
{
    CAutoLock lock(&m_csFrame);
    if (!m_pLastFrame || state != State_Paused)
        return false;
    if (m_pHeldSample)
    {
        // Converted straight from the sample, which stays out of its pool while it is read.
        pFrame->pSample = m_pHeldSample;
        pFrame->pData = m_pLastFrame;
        pFrame->cbData = m_cbLastFrame;
        pFrame->layout = m_LastFrameLayout;
        pFrame->facts = m_LastFrameFacts;
        return true;
    }
    if (!CopySnapshot(m_pLastFrame, m_cbLastFrame, m_LastFrameLayout))
        return false;
    SnapshotBufferFrame(pFrame);
    return true;
}

void CSnapshotFilter::SnapshotBufferFrame(CapturedFrame *pFrame) const
{
    pFrame->pData = m_pSnapBuffer;
    pFrame->cbData = m_cbSnapshot;
    pFrame->layout = m_SnapshotLayout;
    pFrame->facts = m_SnapshotFacts;
}

void CSnapshotFilter::ReleaseHeldSample(bool bKeepFrame)
{
    ComPtr<IMediaSample> pHeld;
    CAutoLock lock(&m_csFrame);
    if (!m_pHeldSample)
        return;
    pHeld.Swap(m_pHeldSample);
    if (bKeepFrame && Reserve(&m_pFrameCopy, &m_cbFrameCopy, m_cbLastFrame))
    {
        memcpy(m_pFrameCopy, m_pLastFrame, size_t(m_cbLastFrame));
        m_pLastFrame = m_pFrameCopy;
    }
    else
    {
        m_pLastFrame = nullptr;
    }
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
