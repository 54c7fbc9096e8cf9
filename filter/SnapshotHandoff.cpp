#include "SnapshotHandoff.h"

#include "ColourInfo.h"
#include "SampleTimes.h"
#include "VideoInfoBlock.h"

#include <cstring>

namespace
{
// Which counter slot a failed call counts in.
int FailureSlot(HRESULT hr)
{
    switch (hr)
    {
    case E_POINTER:
    case E_INVALIDARG:
        return SNAPSHOT_FAIL_INVALID_ARG;
    case VFW_E_NOT_CONNECTED:
        return SNAPSHOT_FAIL_NOT_CONNECTED;
    case VFW_E_WRONG_STATE:
        return SNAPSHOT_FAIL_WRONG_STATE;
    case VFW_E_TIMEOUT:
        return SNAPSHOT_FAIL_TIMEOUT;
    case SNAPSHOT_E_NO_FRAME:
        return SNAPSHOT_FAIL_NO_FRAME;
    case HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER):
        return SNAPSHOT_FAIL_BUFFER;
    case SNAPSHOT_E_FORMAT_CHANGED:
    case SNAPSHOT_E_SHORT_FRAME:
        return SNAPSHOT_FAIL_FORMAT_CHANGED;
    case E_OUTOFMEMORY:
        return SNAPSHOT_FAIL_OUT_OF_MEMORY;
    case SNAPSHOT_E_STREAMING_THREAD:
        return SNAPSHOT_FAIL_STREAMING_THREAD;
    case SNAPSHOT_E_NO_IMAGE:
    case SNAPSHOT_E_RECT_OUTSIDE:
        return SNAPSHOT_FAIL_NO_IMAGE;
    case SNAPSHOT_E_BAD_FRAME:
        return SNAPSHOT_FAIL_BAD_FRAME;
    default:
        return SNAPSHOT_FAIL_OTHER;
    }
}
} // namespace

CSnapshotHandoff::CSnapshotHandoff(const Owner &owner)
    : m_owner(owner),
      // Without the event the filter still works as a pass-through; snapshots cannot wait.
      m_hSnapEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_nInputFormat(INPUT_FORMAT_NONE), m_nStride(0),
      m_nWidth(0), m_nHeight(0), m_InUseFields(), m_InUseColour(), m_nTypeSerial(0), m_ullStreamFrames(0),
      m_cbLastFrame(0), m_pLastFrame(nullptr), m_LastFrameLayout{INPUT_FORMAT_NONE, {0, 0, 0}}, m_LastFrameFacts(),
      m_ullFrameSerial(0), m_pfnWaitEnded(nullptr), m_pWaitEndedContext(nullptr),
      m_cbSnapshot(0), m_SnapshotLayout{INPUT_FORMAT_NONE, {0, 0, 0}}, m_SnapshotFacts(), m_HoldMode(HoldMode::Off),
      m_cHoldBuffers(0), m_bFlushing(false), m_bEnded(false), m_bStale(false), m_bSnapRequested(false),
      m_WaitEnd(WaitEnd::Pending), m_dwRequestSkip(0), m_bRequestNotBefore(false), m_rtRequestNotBefore(0),
      m_cStopping(0), m_ullFramesSeen(0), m_ullServed(0), m_aullFailures(), m_hrLastFailure(S_OK)
{
}

CSnapshotHandoff::~CSnapshotHandoff()
{
    // Samples go back to their pools before anything they were read into goes.
    m_Captured = CapturedFrame();
    m_pHeldSample.Reset();
    m_pLastFrame = nullptr;
    m_pHoldAllocator.Reset();
}

// The type in use

void CSnapshotHandoff::UseType(InputFormatCode code, const FrameGeometry &geometry, const CMediaType *pmt)
{
    VideoHeaderFields fields = {};
    if (pmt && !ReadVideoInfoFields(*pmt, &fields))
        fields = VideoHeaderFields{};
    VideoInfoLayout layout = VIDEO_INFO_LAYOUT;
    const StreamColourInfo colour = pmt && VideoInfoLayoutOf(*pmt, &layout)
                                        ? ReadStreamColourInfo(layout, pmt->pbFormat, uint32_t(pmt->cbFormat))
                                        : StreamColourInfo{};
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
    ++m_ullFrameSerial;
    ++m_nTypeSerial;
    m_InUseFields = fields;
    m_InUseColour = colour;
    // A type whose block cannot be copied leaves the GUIDs only: a raw snapshot of its frames
    // then describes no geometry, which the caller sees from the block's absence.
    if (pmt)
        m_mtInUse.Set(*pmt);
    else
        m_mtInUse.InitMediaType();
    // The record describes frames; it holds no object alive past the connection that sent it.
    if (m_mtInUse.pUnk)
    {
        m_mtInUse.pUnk->Release();
        m_mtInUse.pUnk = nullptr;
    }
}

CSnapshotHandoff::InputRecord CSnapshotHandoff::GetInputRecord() const
{
    CAutoLock lock(&m_csFrame);
    return {m_nInputFormat, m_nStride, m_nWidth, m_nHeight};
}

bool CSnapshotHandoff::HasFrame() const
{
    CAutoLock lock(&m_csFrame);
    return m_cbLastFrame != 0 && m_nInputFormat != INPUT_FORMAT_NONE;
}

// The streaming thread

SnapshotFrameFacts CSnapshotHandoff::FactsOf(IMediaSample *pSample)
{
    const SampleTimes t = SampleTimesOf(pSample);
    SnapshotFrameFacts facts = {};
    facts.dwFlags = t.dwFlags;
    facts.rtStart = t.rtStart;
    facts.rtStop = t.rtStop;
    facts.llMediaStart = t.llMediaStart;
    facts.llMediaStop = t.llMediaStop;
    return facts;
}

void CSnapshotHandoff::TakeFrame(IMediaSample *pSample, BYTE *pData, LONG cbFrame, const SnapshotFrameFacts &facts,
                                 SnapshotFrameFacts *pNoted)
{
    DecideHolding();
    {
        // The sample held before this one goes back to its pool after the lock, never under it.
        ComPtr<IMediaSample> pPrevious;
        CAutoLock lock(&m_csFrame);
        if (HoldsSamples())
        {
            pPrevious.Swap(m_pHeldSample);
            NoteFrame(cbFrame, facts, pNoted);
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
    }
    // Copying mode: the frame is copied into the spare buffer, which only this thread writes
    // (one frame at a time, under the receive lock), before the lock; under it the buffers only
    // trade places. Holding may begin meanwhile (a flush ends): this frame still goes as the copy.
    // A failed allocation keeps no frame.
    const bool bCopied = m_spareCopy.Reserve(size_t(cbFrame));
    if (bCopied)
        memcpy(m_spareCopy.Data(), pData, size_t(cbFrame));
    ComPtr<IMediaSample> pPrevious;
    CAutoLock lock(&m_csFrame);
    pPrevious.Swap(m_pHeldSample);
    NoteFrame(cbFrame, facts, pNoted);
    if (!bCopied)
    {
        m_pLastFrame = nullptr;
        return;
    }
    m_frameCopy.Swap(m_spareCopy);
    m_pLastFrame = m_frameCopy.Data();
    if (!m_bSnapRequested || !RequestTakes(m_LastFrameFacts))
        return;
    AdoptFrameCopy();
    EndWait(WaitEnd::Captured);
}

// Captures

bool CSnapshotHandoff::CaptureFrame(FILTER_STATE state, CapturedFrame *pFrame)
{
    *pFrame = CapturedFrame();
    return state == State_Running ? CaptureNextFrame(pFrame) : CaptureLastFrame(state, pFrame);
}

HRESULT CSnapshotHandoff::CaptureByRules(FILTER_STATE state, const CSnapshotRequest &rules, CapturedFrame *pFrame)
{
    *pFrame = CapturedFrame();
    if (state == State_Stopped)
    {
        if (!rules.AfterStop())
            return VFW_E_WRONG_STATE;
        return TakeLastFrame(pFrame);
    }
    if (rules.TimeoutMs() == 0)
        return TakeCurrentFrame(pFrame);
    if (state == State_Paused && !rules.WarmsUp())
    {
        const HRESULT hr = TakeCurrentFrame(pFrame);
        // Paused before the first frame came, or since a flush or a new run: the next one (a
        // preroll, the new position's frame) is worth the wait.
        if (hr != SNAPSHOT_E_NO_FRAME)
            return hr;
    }
    return WaitForFrame(rules, pFrame);
}

HRESULT CSnapshotHandoff::TypeOfFrame(const SnapshotFrameFacts &facts, AM_MEDIA_TYPE **ppmt) const
{
    CAutoLock lock(&m_csFrame);
    // The type record follows the stream: it describes this frame only while no other type was
    // put in use after it.
    if (facts.nTypeSerial != m_nTypeSerial || facts.code == INPUT_FORMAT_NONE)
        return SNAPSHOT_E_FORMAT_CHANGED;
    *ppmt = CreateMediaType(&m_mtInUse);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

bool CSnapshotHandoff::CopyLastFrame(CPushBuffer *pBuffer, DWORD *pcbData, SnapshotFrameFacts *pFacts,
                                     HRESULT *phr) const
{
    // A reference to the frame under the frame lock, the copy outside it: a held sample, which
    // nobody writes while it is held, or the frame copy, which nobody writes while it is shared.
    // Both are let go of after the copy, with no lock held.
    ComPtr<IMediaSample> pSample;
    CSharedFrameBuffer bytes;
    const BYTE *pData;
    size_t cbFrame;
    SnapshotFrameFacts facts;
    {
        CAutoLock lock(&m_csFrame);
        if (!m_pLastFrame)
            return false;
        pSample = m_pHeldSample;
        if (!pSample)
            bytes = m_pLastFrame == m_snapBuffer.Data() ? m_snapBuffer : m_frameCopy;
        pData = m_pLastFrame;
        cbFrame = size_t(m_cbLastFrame);
        facts = m_LastFrameFacts;
    }
    if (!pBuffer->Reserve(cbFrame))
    {
        *phr = E_OUTOFMEMORY;
        return false;
    }
    memcpy(pBuffer->Data(), pData, cbFrame);
    *pcbData = DWORD(cbFrame);
    *pFacts = facts;
    return true;
}

CSnapshotHandoff::SnapshotLayout CSnapshotHandoff::CurrentLayout() const
{
    SnapshotLayout layout;
    layout.code = m_nInputFormat;
    layout.geometry.nStride = m_nStride;
    layout.geometry.nWidth = m_nWidth;
    layout.geometry.nHeight = m_nHeight;
    return layout;
}

void CSnapshotHandoff::AdoptFrameCopy()
{
    // The two buffers trade places, so the capture costs no copy and no allocation under the
    // frame lock. The most recent frame stays readable in the snapshot buffer, which nothing
    // writes but a capture; the frame copy gets the old snapshot buffer to reuse.
    if (m_pLastFrame != m_snapBuffer.Data())
    {
        m_snapBuffer.Swap(m_frameCopy);
        m_pLastFrame = m_snapBuffer.Data();
    }
    m_cbSnapshot = m_cbLastFrame;
    m_SnapshotLayout = m_LastFrameLayout;
    m_SnapshotFacts = m_LastFrameFacts;
}

void CSnapshotHandoff::MoveFrame(CapturedFrame *pFrom, CapturedFrame *pTo)
{
    // mingw's ComPtr moves only by construction or Swap.
    pTo->pSample.Swap(pFrom->pSample);
    pTo->pData = pFrom->pData;
    pTo->cbData = pFrom->cbData;
    pTo->layout = pFrom->layout;
    pTo->facts = pFrom->facts;
    *pFrom = CapturedFrame();
}

void CSnapshotHandoff::TakeAnswer(CapturedFrame *pAnswer)
{
    MoveFrame(&m_Captured, pAnswer);
}

bool CSnapshotHandoff::CaptureNextFrame(CapturedFrame *pFrame)
{
    // Without the event no capture could be told apart from a time-out.
    if (!m_hSnapEvent)
        return false;
    {
        CAutoLock lock(&m_csFrame);
        // The state as it is now, not as the caller read it: an event may have come between.
        const FILTER_STATE state = m_owner.HandoffState();
        if (state == State_Paused && m_cStopping == 0)
            return CaptureLastFrame(state, pFrame);
        if (state != State_Running || m_cStopping != 0)
            return false;
        // After the end of the stream no frame comes: E_FAIL at once, not after the wait.
        if (m_bEnded)
            return false;
        // A signal left by a capture that completed after an earlier time-out must not count.
        ResetEvent(m_hSnapEvent.Get());
        m_WaitEnd = WaitEnd::Pending;
        m_bSnapRequested = true;
    }
    WaitForSingleObject(m_hSnapEvent.Get(), SNAPSHOT_DEFAULT_WAIT_MS);
    WaitEnded();
    // Declared before the lock, so that a sample the answer held is released after it.
    CapturedFrame captured;
    CAutoLock lock(&m_csFrame);
    // Whatever answered, the answer's sample is taken here, so none stays held for nobody.
    TakeAnswer(&captured);
    if (m_bSnapRequested)
    {
        // The time-out, or a wait that failed: the request is withdrawn, so no capture can start
        // after this and write the snapshot buffer behind a later caller.
        m_bSnapRequested = false;
        return false;
    }
    if (m_WaitEnd == WaitEnd::Paused)
        return CaptureLastFrame(State_Paused, pFrame);
    if (m_WaitEnd != WaitEnd::Captured)
        return false;
    if (captured.pSample)
        MoveFrame(&captured, pFrame);
    else
        SnapshotBufferFrame(pFrame);
    return true;
}

bool CSnapshotHandoff::CaptureLastFrame(FILTER_STATE state, CapturedFrame *pFrame)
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
    AdoptFrameCopy();
    SnapshotBufferFrame(pFrame);
    return true;
}

void CSnapshotHandoff::SnapshotBufferFrame(CapturedFrame *pFrame) const
{
    pFrame->pData = m_snapBuffer.Data();
    pFrame->cbData = m_cbSnapshot;
    pFrame->layout = m_SnapshotLayout;
    pFrame->facts = m_SnapshotFacts;
}

HRESULT CSnapshotHandoff::TakeCurrentFrame(CapturedFrame *pFrame)
{
    CAutoLock lock(&m_csFrame);
    // The frame from before a flush or a new run is of a position the stream has left.
    if (m_bStale)
        return SNAPSHOT_E_NO_FRAME;
    return TakeLastFrame(pFrame);
}

HRESULT CSnapshotHandoff::TakeLastFrame(CapturedFrame *pFrame)
{
    CAutoLock lock(&m_csFrame);
    if (!m_pLastFrame)
        return SNAPSHOT_E_NO_FRAME;
    // The most recent frame in whatever state it is kept: a held sample, or a copy that goes to
    // the snapshot buffer (which can run out of memory).
    return CaptureLastFrame(State_Paused, pFrame) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSnapshotHandoff::WaitForFrame(const CSnapshotRequest &rules, CapturedFrame *pFrame)
{
    // Without the event no capture could be told apart from a time-out.
    if (!m_hSnapEvent)
        return E_OUTOFMEMORY;
    const bool bWarmUp = rules.WarmsUp();
    const ULONGLONG ullDeadline = GetTickCount64() + rules.TimeoutMs();
    {
        CAutoLock lock(&m_csFrame);
        m_dwRequestSkip = rules.SkipFrames();
        m_bRequestNotBefore = rules.NotBefore();
        m_rtRequestNotBefore = rules.NotBeforeTime();
    }
    for (;;)
    {
        {
            CAutoLock lock(&m_csFrame);
            // The state as it is now: an event may have come since the caller read it, and no
            // request may slip in behind a Stop under way.
            if (m_owner.HandoffState() == State_Stopped || m_cStopping != 0)
                return EndRequest(VFW_E_WRONG_STATE);
            // After the end of the stream no frame comes until a flush, a Stop or a new run.
            if (m_bEnded)
                return EndRequest(VFW_E_WRONG_STATE);
            // A signal left by a capture that completed after an earlier time-out must not count.
            ResetEvent(m_hSnapEvent.Get());
            m_WaitEnd = WaitEnd::Pending;
            m_bSnapRequested = true;
        }
        const ULONGLONG ullNow = GetTickCount64();
        const DWORD dwWait =
            WaitForSingleObject(m_hSnapEvent.Get(), ullNow >= ullDeadline ? 0 : DWORD(ullDeadline - ullNow));
        WaitEnded();
        // Declared before the lock, so that a sample the answer held that this call does not keep
        // (a time-out racing the capture) is released after it.
        CapturedFrame captured;
        CAutoLock lock(&m_csFrame);
        // Whatever answered, the answer's sample is taken here, so none stays held for nobody.
        TakeAnswer(&captured);
        if (dwWait != WAIT_OBJECT_0 || m_bSnapRequested)
            return EndRequest(m_owner.HandoffState() == State_Stopped || m_cStopping != 0 ? VFW_E_WRONG_STATE
                                                                                          : VFW_E_TIMEOUT);
        switch (m_WaitEnd)
        {
        case WaitEnd::Captured:
            if (captured.pSample)
                MoveFrame(&captured, pFrame);
            else
                SnapshotBufferFrame(pFrame);
            return EndRequest(S_OK);
        case WaitEnd::Paused:
            // A Pause answers with the most recent frame, unless the caller wants frames to come
            // first: then the wait goes on for the rest of its time, warm-up as it stands.
            if (!bWarmUp)
            {
                const HRESULT hr = TakeCurrentFrame(pFrame);
                if (hr != SNAPSHOT_E_NO_FRAME || !m_bStale)
                    return EndRequest(hr);
            }
            continue;
        default:
            // Stop, a flush, the end of the stream, a disconnection or leaving the graph.
            return EndRequest(m_owner.HandoffInputConnected() ? VFW_E_WRONG_STATE : VFW_E_NOT_CONNECTED);
        }
    }
}

HRESULT CSnapshotHandoff::EndRequest(HRESULT hr)
{
    CAutoLock lock(&m_csFrame);
    // Withdrawn in every case, so that no capture can start after this and write the snapshot
    // buffer behind a later caller; the warm-up of a request never outlives it.
    m_bSnapRequested = false;
    m_dwRequestSkip = 0;
    m_bRequestNotBefore = false;
    return hr;
}

void CSnapshotHandoff::EndWait(WaitEnd how)
{
    CAutoLock lock(&m_csFrame);
    if (!m_bSnapRequested)
        return;
    m_bSnapRequested = false;
    m_WaitEnd = how;
    SetEvent(m_hSnapEvent.Get());
}

void CSnapshotHandoff::NoteFrame(LONG cbFrame, const SnapshotFrameFacts &facts, SnapshotFrameFacts *pNoted)
{
    // A frame: the stream runs, and this frame is of its current position.
    m_bEnded = false;
    m_bStale = false;
    ++m_ullFrameSerial;
    ++m_ullFramesSeen;
    m_LastFrameFacts = facts;
    m_LastFrameFacts.ullNumber = ++m_ullStreamFrames;
    m_LastFrameFacts.code = m_nInputFormat;
    m_LastFrameFacts.fields = m_InUseFields;
    m_LastFrameFacts.nTypeSerial = m_nTypeSerial;
    m_LastFrameFacts.colour = m_InUseColour;
    m_LastFrameFacts.subtype = m_mtInUse.subtype;
    *pNoted = m_LastFrameFacts;
    m_cbLastFrame = cbFrame;
    m_LastFrameLayout = CurrentLayout();
}

bool CSnapshotHandoff::RequestTakes(const SnapshotFrameFacts &facts)
{
    if (m_dwRequestSkip > 0)
    {
        --m_dwRequestSkip;
        return false;
    }
    if (m_bRequestNotBefore &&
        ((facts.dwFlags & SNAPSHOT_FRAME_START_SET) == 0 || facts.rtStart < m_rtRequestNotBefore))
        return false;
    return true;
}

// Stream events

void CSnapshotHandoff::StartStreaming(IMemAllocator *pAllocator, LONG cHoldBuffers)
{
    ComPtr<IMemAllocator> pHold(pAllocator);
    CAutoLock lock(&m_csFrame);
    // A new run of the stream numbers its frames from 1; the frame of the run before is stale.
    m_ullStreamFrames = 0;
    m_bFlushing = false;
    m_bEnded = false;
    m_bStale = m_pLastFrame != nullptr;
    m_HoldMode = pAllocator ? HoldMode::Undecided : HoldMode::Off;
    m_pHoldAllocator.Swap(pHold);
    m_cHoldBuffers = cHoldBuffers;
}

void CSnapshotHandoff::BeginStop()
{
    {
        CAutoLock lock(&m_csFrame);
        ++m_cStopping;
    }
    EndWait(WaitEnd::Mooted);
}

void CSnapshotHandoff::EndStop()
{
    // The held sample went at StopStreaming when the filter was streaming; this covers a Stop
    // of a filter that lost a connection on the way.
    ReleaseHeldSample(true);
    CAutoLock lock(&m_csFrame);
    m_bEnded = false;
    --m_cStopping;
}

void CSnapshotHandoff::Paused()
{
    EndWait(WaitEnd::Paused);
}

void CSnapshotHandoff::Moot()
{
    EndWait(WaitEnd::Mooted);
}

void CSnapshotHandoff::EndOfStream()
{
    {
        CAutoLock lock(&m_csFrame);
        m_bEnded = true;
    }
    EndWait(WaitEnd::Mooted);
}

CSnapshotHandoff::StreamState CSnapshotHandoff::GetStreamState() const
{
    CAutoLock lock(&m_csFrame);
    return {m_bEnded, m_bStale};
}

void CSnapshotHandoff::BeginFlush()
{
    // Frames received before the flush are discarded downstream; the next one comes after it.
    {
        CAutoLock lock(&m_csFrame);
        m_bFlushing = true;
        // A seek: the stream starts again at a new position, and the frame before is stale.
        m_bEnded = false;
        m_bStale = m_pLastFrame != nullptr;
    }
    EndWait(WaitEnd::Mooted);
    ReleaseHeldSample(true);
}

void CSnapshotHandoff::EndFlush()
{
    CAutoLock lock(&m_csFrame);
    m_bFlushing = false;
}

void CSnapshotHandoff::DecideHolding()
{
    ComPtr<IMemAllocator> pAllocator;
    LONG cHoldBuffers = 0;
    {
        CAutoLock lock(&m_csFrame);
        if (m_HoldMode != HoldMode::Undecided || m_bFlushing)
            return;
        if (!m_pHoldAllocator)
        {
            m_HoldMode = HoldMode::Off;
            return;
        }
        pAllocator = m_pHoldAllocator;
        cHoldBuffers = m_cHoldBuffers;
    }
    // A frame came from it, so the allocator is committed: its count is the real one. Asked
    // outside the frame lock, as every call into another object is.
    ALLOCATOR_PROPERTIES actual = {};
    const bool bSpare = SUCCEEDED(pAllocator->GetProperties(&actual)) && actual.cBuffers >= cHoldBuffers;
    CAutoLock lock(&m_csFrame);
    // A Stop, a flush or a new run between the looks decided otherwise, or gave another allocator.
    if (m_HoldMode == HoldMode::Undecided && m_pHoldAllocator.Get() == pAllocator.Get())
        m_HoldMode = bSpare ? HoldMode::On : HoldMode::Off;
}

bool CSnapshotHandoff::HoldsSamples() const
{
    // Undecided holds nothing: the decision comes before the frame, outside the lock.
    return !m_bFlushing && m_HoldMode == HoldMode::On;
}

void CSnapshotHandoff::StopHolding()
{
    {
        // Off first, so that no frame arriving meanwhile is held again.
        ComPtr<IMemAllocator> pAllocator;
        CAutoLock lock(&m_csFrame);
        m_HoldMode = HoldMode::Off;
        pAllocator.Swap(m_pHoldAllocator);
    }
    ReleaseHeldSample(true);
}

void CSnapshotHandoff::ReleaseHeldSample(bool bKeepFrame)
{
    // The held sample and what it holds, looked at under the lock; its bytes are copied outside
    // it (nobody writes a sample while it is held), and the copy traded in under the lock only
    // while that sample is still the most recent frame: a frame, a type or another release that
    // came between has replaced it, and the copy is dropped.
    ComPtr<IMediaSample> pHeld;
    const BYTE *pData = nullptr;
    size_t cbFrame = 0;
    ULONGLONG ullSerial = 0;
    {
        CAutoLock lock(&m_csFrame);
        if (!m_pHeldSample)
            return;
        if (!bKeepFrame)
        {
            pHeld.Swap(m_pHeldSample);
            m_pLastFrame = nullptr;
            ++m_ullFrameSerial;
            return;
        }
        pHeld = m_pHeldSample;
        pData = m_pLastFrame;
        cbFrame = size_t(m_cbLastFrame);
        ullSerial = m_ullFrameSerial;
    }
    CSharedFrameBuffer copy;
    const bool bCopied = copy.Reserve(cbFrame);
    if (bCopied)
        memcpy(copy.Data(), pData, cbFrame);
    // Declared before the lock: the hand-off's reference and the old frame copy go after it.
    ComPtr<IMediaSample> pLetGo;
    CAutoLock lock(&m_csFrame);
    if (m_ullFrameSerial != ullSerial)
        return;
    pLetGo.Swap(m_pHeldSample);
    ++m_ullFrameSerial;
    if (!bCopied)
    {
        m_pLastFrame = nullptr;
        return;
    }
    m_frameCopy.Swap(copy);
    m_pLastFrame = m_frameCopy.Data();
}

bool CSnapshotHandoff::RequestPending() const
{
    CAutoLock lock(&m_csFrame);
    return m_bSnapRequested;
}

bool CSnapshotHandoff::FrameLockHeldHere() const
{
    return m_csFrame.HeldHere();
}

void CSnapshotHandoff::SetWaitEndedHook(WaitEndedHook pfn, void *pContext)
{
    CAutoLock lock(&m_csFrame);
    m_pfnWaitEnded = pfn;
    m_pWaitEndedContext = pContext;
}

void CSnapshotHandoff::WaitEnded() const
{
    WaitEndedHook pfn;
    void *pContext;
    {
        CAutoLock lock(&m_csFrame);
        pfn = m_pfnWaitEnded;
        pContext = m_pWaitEndedContext;
    }
    if (pfn)
        pfn(pContext);
}

// Counters

HRESULT CSnapshotHandoff::Account(HRESULT hr)
{
    CAutoLock lock(&m_csFrame);
    if (SUCCEEDED(hr))
    {
        ++m_ullServed;
        return hr;
    }
    ++m_aullFailures[FailureSlot(hr)];
    m_hrLastFailure = hr;
    return hr;
}

HRESULT CSnapshotHandoff::GetCounters(SNAPSHOT_COUNTERS *pCounters) const
{
    if (!pCounters)
        return E_POINTER;
    if (pCounters->cbSize != sizeof(SNAPSHOT_COUNTERS))
        return E_INVALIDARG;
    CAutoLock lock(&m_csFrame);
    pCounters->hrLastFailure = m_hrLastFailure;
    pCounters->ullFramesSeen = m_ullFramesSeen;
    pCounters->ullSnapshotsServed = m_ullServed;
    memcpy(pCounters->aullFailures, m_aullFailures, sizeof(m_aullFailures));
    return S_OK;
}
