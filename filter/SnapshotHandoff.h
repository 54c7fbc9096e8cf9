// SnapshotHandoff.h - CSnapshotHandoff, the hand-off between the streaming thread and the
// snapshot callers: the input record and the type in use, the most recent frame (a held sample
// or a copy) and its facts, the snapshot buffer, the request, its warm-up and its wait, and the
// snapshot counters. It owns the frame lock; see docs/threads.md for what it guards.
//
// What keeps it safe:
//  - The frame lock guards what the two sides share, and is held for buffer swaps, reference
//    moves and bookkeeping only. The streaming thread copies and allocates between its look
//    under the lock and the trade under it, and asks the allocator outside it; a caller holds it
//    no longer, and never while it waits or converts. The caller's wait holds only the filter's
//    control lock, which the streaming thread never takes. Samples are released outside it.
//  - No frame's bytes are copied under it. A copy made for someone else (BeginImage's, the
//    bytes kept when a held sample goes) starts from a reference taken under the lock: to the
//    held sample, which nobody writes while it is held, or to the frame copy, a shared buffer
//    that is never written while another holds it. The kept bytes are traded in under the lock
//    only while the frame is still the same one (its serial), else dropped.
//  - The most recent frame is kept one of two ways, chosen for each run at its first frame:
//     - Held: a reference to its sample, when the pool it comes from has a buffer to spare and
//       downstream was told the allocator is read-only, so that nobody downstream writes into
//       it. No copy per frame; the previous sample goes back to its pool as the next one
//       arrives. Stop, a flush, a disconnection and a new allocator let go of it after copying
//       its bytes (once for the event, outside the lock), a new type drops it, so no sample
//       outlives its allocator's commit (but for one BeginImage copy that took a reference just
//       before) and a source never waits for a buffer the hand-off keeps.
//     - Copied: into a buffer that is reused (it grows, never shrinks) while nobody else holds
//       it, as the frame passes.
//  - A capture is either a reference to a held sample (converted from directly: no copy) or the
//    frame copy itself, which becomes the snapshot buffer by trading places with it. The
//    streaming thread trades them only while the request flag is set, and otherwise only a
//    capture under the filter's control lock does; the flag is set only by the caller holding that
//    lock, and that caller converts only after the flag is clear. Nothing writes the snapshot
//    buffer, so nothing replaces, frees or writes it while it is being converted; the most recent
//    frame may stay in it until the next frame passes.
//  - A running request ends at once when something moots it: Stop, a flush, the end of the
//    stream, a disconnection or leaving the graph fail it; a Pause answers it with the most
//    recent frame. Each event clears the request under the frame lock after the state it changed
//    is visible, and the caller re-reads that state under the frame lock when it makes its
//    request, so no request can slip in behind the event and wait for a frame that will not come.
#ifndef QRX_FILTER_SNAPSHOTHANDOFF_H
#define QRX_FILTER_SNAPSHOTHANDOFF_H

#include "CritSec.h"
#include "MediaType.h"
#include "OwnedHandle.h"
#include "PushBuffer.h"
#include "SharedFrameBuffer.h"
#include "SnapshotFrameFacts.h"
#include "SnapshotRequest.h"
#include "VideoFormat.h"

#include "../include/qrxsnap.h"

class CSnapshotHandoff
{
public:
    // What the hand-off reads of its owner, under the frame lock: the filter's state as it is
    // now, and whether the input is connected.
    class Owner
    {
    public:
        virtual FILTER_STATE HandoffState() const = 0;
        virtual bool HandoffInputConnected() const = 0;

    protected:
        ~Owner() = default;
    };

    // Layout and geometry of the frames, as the last type put in use gave them.
    struct InputRecord
    {
        InputFormatCode nFormat;
        LONG nStride;
        LONG nWidth;
        LONG nHeight;
    };
    // The layout and geometry a frame arrived in, kept with its bytes.
    struct SnapshotLayout
    {
        InputFormatCode code;
        FrameGeometry geometry;
    };
    // A frame taken for a snapshot: the sample it passed in, held by reference (pSample set), or
    // the snapshot buffer. Either way cbData bytes at pData, in layout, with facts.
    struct CapturedFrame
    {
        ComPtr<IMediaSample> pSample;
        const BYTE *pData = nullptr;
        LONG cbData = 0;
        SnapshotLayout layout = {INPUT_FORMAT_NONE, {0, 0, 0}};
        SnapshotFrameFacts facts = {};
    };

    explicit CSnapshotHandoff(const Owner &owner);
    ~CSnapshotHandoff();
    CSnapshotHandoff(const CSnapshotHandoff &) = delete;
    CSnapshotHandoff &operator=(const CSnapshotHandoff &) = delete;

    // The type frames arrive in from now on (null: a type that was refused): the input record
    // and the type record follow it, and the most recent frame is forgotten.
    void UseType(InputFormatCode code, const FrameGeometry &geometry, const CMediaType *pmt);
    InputRecord GetInputRecord() const;
    // A frame with data has passed in a type that gives an image.
    bool HasFrame() const;

    // The streaming thread: a frame passes, with the sample's own facts. *pNoted gets the facts
    // the hand-off gave it (its number, its type).
    void TakeFrame(IMediaSample *pSample, BYTE *pData, LONG cbFrame, const SnapshotFrameFacts &facts,
                   SnapshotFrameFacts *pNoted);
    // The facts a sample carries (no lock held).
    static SnapshotFrameFacts FactsOf(IMediaSample *pSample);

    // Takes a frame as GetSnapshot does: in State_Running the next frame (waiting at most the
    // default wait, ended at once by whatever moots it), in State_Paused the most recent one;
    // false when there is none. The caller holds its control lock for the call and for as long
    // as it reads the frame: a frame in the snapshot buffer stays there until the next capture,
    // which only the holder of that lock makes. A held sample stays valid for as long as *pFrame
    // keeps it.
    bool CaptureFrame(FILTER_STATE state, CapturedFrame *pFrame);
    // Takes a frame by a request's rules (see CaptureFrame for how long it stays valid).
    HRESULT CaptureByRules(FILTER_STATE state, const CSnapshotRequest &rules, CapturedFrame *pFrame);
    // The type record of a captured frame, as a new task-memory type; SNAPSHOT_E_FORMAT_CHANGED
    // once another type was put in use after it, E_OUTOFMEMORY.
    HRESULT TypeOfFrame(const SnapshotFrameFacts &facts, AM_MEDIA_TYPE **ppmt) const;
    // A copy of the most recent frame with its facts, made outside the frame lock; false, *pBuffer
    // untouched, when none has passed; E_OUTOFMEMORY in *phr when the copy cannot be made.
    bool CopyLastFrame(CPushBuffer *pBuffer, DWORD *pcbData, SnapshotFrameFacts *pFacts, HRESULT *phr) const;

    // Stream events.
    // Streaming starts: frames count from 1; samples may be held from pAllocator when its count
    // reaches cHoldBuffers at the first frame (null: never).
    void StartStreaming(IMemAllocator *pAllocator, LONG cHoldBuffers);
    // Stop begins (new requests fail while it lasts, a pending one is mooted) and ends.
    void BeginStop();
    void EndStop();
    // A Pause took effect: a pending request answers with the most recent frame.
    void Paused();
    // A disconnection, leaving the graph: a pending request fails.
    void Moot();
    // The end of the stream: a pending request fails, and until a flush, a Stop, a new run or a
    // frame, the extended calls and a running GetSnapshot no longer wait for a frame.
    void EndOfStream();
    // Since the end of the stream, and whether the most recent frame is of a position the
    // stream has left (a flush or a new run came after it, and no frame since).
    struct StreamState
    {
        bool bEnded;
        bool bStale;
    };
    StreamState GetStreamState() const;
    void BeginFlush();
    void EndFlush();
    // Leaves holding for this run and lets go of the held sample, keeping its bytes.
    void StopHolding();
    // Lets go of the held sample; with bKeepFrame its bytes stay the most recent frame as a copy
    // (made outside the frame lock; when another frame replaced it meanwhile, that one stays).
    void ReleaseHeldSample(bool bKeepFrame);

    // A caller waits for the next frame now (its request is set).
    bool RequestPending() const;
    // For tests: whether the calling thread holds the frame lock, and a function the caller of a
    // running snapshot calls as its wait ends, before it takes the frame lock again (null: none).
    bool FrameLockHeldHere() const;
    using WaitEndedHook = void (*)(void *pContext);
    void SetWaitEndedHook(WaitEndedHook pfn, void *pContext);

    // Counts a snapshot call's result (S_OK: a snapshot served) and hands it back.
    HRESULT Account(HRESULT hr);
    HRESULT GetCounters(SNAPSHOT_COUNTERS *pCounters) const;

private:
    // How a running snapshot's wait ended.
    enum class WaitEnd
    {
        Pending,
        Captured,
        Paused,
        Mooted,
    };
    enum class HoldMode
    {
        Off,
        Undecided,
        On,
    };

    // Without the frame lock: decides at a run's first frame whether its samples are held.
    void DecideHolding();
    void WaitEnded() const;
    // All under m_csFrame.
    SnapshotLayout CurrentLayout() const;
    // Makes the most recent frame, a copy, the captured frame in the snapshot buffer.
    void AdoptFrameCopy();
    bool CaptureNextFrame(CapturedFrame *pFrame);
    bool CaptureLastFrame(FILTER_STATE state, CapturedFrame *pFrame);
    void SnapshotBufferFrame(CapturedFrame *pFrame) const;
    void EndWait(WaitEnd how);
    bool HoldsSamples() const;
    // A frame of cbFrame bytes passes: its facts and layout become the most recent frame's.
    void NoteFrame(LONG cbFrame, const SnapshotFrameFacts &facts, SnapshotFrameFacts *pNoted);
    bool RequestTakes(const SnapshotFrameFacts &facts);
    // Moves a frame and its sample reference over, leaving *pFrom empty.
    static void MoveFrame(CapturedFrame *pFrom, CapturedFrame *pTo);
    // Moves the answer out into *pAnswer, which the caller declares before it takes the lock, so
    // that a sample it holds is released after the lock.
    void TakeAnswer(CapturedFrame *pAnswer);
    HRESULT TakeLastFrame(CapturedFrame *pFrame);
    // The most recent frame for the extended calls: none while it is stale.
    HRESULT TakeCurrentFrame(CapturedFrame *pFrame);
    HRESULT WaitForFrame(const CSnapshotRequest &rules, CapturedFrame *pFrame);
    HRESULT EndRequest(HRESULT hr);

    const Owner &m_owner;
    mutable CCritSec m_csFrame;
    COwnedHandle m_hSnapEvent;

    // The input record, and the type in use with its block's fields.
    InputFormatCode m_nInputFormat;
    LONG m_nStride;
    LONG m_nWidth;
    LONG m_nHeight;
    CMediaType m_mtInUse;
    VideoHeaderFields m_InUseFields;
    StreamColourInfo m_InUseColour;
    LONG m_nTypeSerial;
    ULONGLONG m_ullStreamFrames;

    // The most recent frame, in m_LastFrameLayout: the data of m_pHeldSample while one is held,
    // else m_pFrameCopy when it holds one, null when none has passed since the type changed.
    LONG m_cbLastFrame;
    BYTE *m_pLastFrame;
    SnapshotLayout m_LastFrameLayout;
    SnapshotFrameFacts m_LastFrameFacts;
    ComPtr<IMediaSample> m_pHeldSample;
    CSharedFrameBuffer m_frameCopy;
    // The streaming thread's own buffer, which the next frame is copied into before the lock.
    CSharedFrameBuffer m_spareCopy;
    // The captured frame when it was copied, m_cbSnapshot bytes in m_SnapshotLayout (the most
    // recent frame, too, while m_pLastFrame points into it).
    CSharedFrameBuffer m_snapBuffer;
    // Changes whenever the most recent frame does (a frame, a type, a held sample let go of), so
    // that a copy made of it outside the lock is kept only while it is still the same frame.
    ULONGLONG m_ullFrameSerial;
    WaitEndedHook m_pfnWaitEnded;
    void *m_pWaitEndedContext;
    LONG m_cbSnapshot;
    SnapshotLayout m_SnapshotLayout;
    SnapshotFrameFacts m_SnapshotFacts;
    // A running request answered from a held sample, until the waiter takes it.
    CapturedFrame m_Captured;

    HoldMode m_HoldMode;
    ComPtr<IMemAllocator> m_pHoldAllocator;
    LONG m_cHoldBuffers;
    bool m_bFlushing;
    bool m_bEnded;
    bool m_bStale;

    // The request and its warm-up.
    bool m_bSnapRequested;
    WaitEnd m_WaitEnd;
    DWORD m_dwRequestSkip;
    bool m_bRequestNotBefore;
    REFERENCE_TIME m_rtRequestNotBefore;
    // While a Stop is under way no frame will come: a running request fails at once.
    LONG m_cStopping;

    // Counters.
    ULONGLONG m_ullFramesSeen;
    ULONGLONG m_ullServed;
    ULONGLONG m_aullFailures[SNAPSHOT_FAIL_SLOTS];
    HRESULT m_hrLastFailure;
};

#endif // QRX_FILTER_SNAPSHOTHANDOFF_H
