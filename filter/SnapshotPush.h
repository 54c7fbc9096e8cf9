// SnapshotPush.h - CSnapshotPush, the engine behind ISnapshotPush: the asynchronous request, the
// frame callback and the worker thread that converts frames and calls the application.
//
// What keeps it safe:
//  - m_cs is a leaf lock: nothing is called while it is held but memcpy of one frame, SetEvent and
//    a sample's Release. It is never held across a conversion, a wait or a call into the
//    application, so the streaming thread never waits for either.
//  - The streaming thread only fills a slot (the request's, the callback's) with a due frame: a
//    reference to the sample when the owner allows it, else a copy into the slot's own buffer.
//    The worker swaps the slot out, converts with no lock held, releases the sample, publishes the
//    result under m_cs and only then calls the callback, with a reference of its own.
//  - A request's result is checked against its number and state before it is published: a request
//    cancelled or ended while its frame was converted is never written to.
//  - The object is reference counted between its owner and the worker thread, so a filter released
//    from inside the callback (on the worker) frees nothing the worker still uses; the thread holds
//    a reference on the module until it has left it.
#ifndef QRX_FILTER_SNAPSHOTPUSH_H
#define QRX_FILTER_SNAPSHOTPUSH_H

#include "CritSec.h"
#include "OwnedHandle.h"
#include "PushBuffer.h"
#include "Rgb24Converter.h"
#include "SnapshotImage.h"
#include "VideoFormat.h"

#include "../include/qrxsnap.h"

// What a frame was, with the type it passed in.
struct PushFrameDesc
{
    InputFormatCode code;
    VideoHeaderFields fields;
    SNAPSHOT_FRAME_INFO info;
};

// A request as checked from a SNAPSHOT_REQUEST.
struct PushRequestOptions
{
    SnapshotImageLayout layout;
    DWORD dwFlags;
    DWORD dwTimeoutMs; // SNAPSHOT_TIMEOUT_DEFAULT resolved
    DWORD dwSkipFrames;
    REFERENCE_TIME rtNotBefore;
};

// One frame handed to the worker: a sample held (pSample set, pData in it) or a copy in buffer.
struct PushSlot
{
    bool bFull = false;
    ComPtr<IMediaSample> pSample;
    const BYTE *pData = nullptr;
    DWORD cbData = 0;
    CPushBuffer buffer;
    PushFrameDesc desc{};
};

class CSnapshotPush
{
public:
    // Null when it cannot be made. The owner's reference is given back by Close.
    static CSnapshotPush *Create();
    // E_INVALIDARG for a record the extended snapshot would refuse; otherwise S_OK and *pOptions.
    static HRESULT ParseRequest(const SNAPSHOT_REQUEST *pRequest, PushRequestOptions *pOptions);

    // Owner side. Close ends a pending request (VFW_E_WRONG_STATE), drops the callback (waiting for
    // a call in progress unless called on the worker), ends the worker and gives up the owner's
    // reference: the object must not be used after it.
    void Close();

    // Called under the owner's frame lock, like OfferFrame: the type frames pass in from now on.
    void UseType(InputFormatCode code, const VideoHeaderFields *pFields, const GUID &subtype);
    // Under the owner's frame lock: whether the current type can give an image in this layout.
    HRESULT CheckImage(const SnapshotImageLayout &layout) const;
    // Under the owner's frame lock: the most recent frame's description (false when none passed
    // in the current type).
    bool LastDesc(PushFrameDesc *pDesc) const;

    // Streaming starts (the owner is not receiving): frame numbers count from 1 again. bMayHold:
    // due frames may be handed over as a sample reference instead of a copy.
    void StartStreaming(bool bMayHold);
    // Stop (bAccept false until StartStreaming), a flush (accepting again at EndFlush) or a
    // disconnection: a pending request fails with VFW_E_WRONG_STATE, frames not yet taken are
    // dropped, and the call returns once no conversion holds a frame.
    void EndStreaming();
    void BeginFlush();
    void EndFlush();
    void EndRequest();

    // The streaming thread, under the owner's frame lock: a frame passes.
    void OfferFrame(IMediaSample *pSample, const BYTE *pData, LONG cbFrame);

    // ISnapshotPush, with the owner's checks done. pImmediate: the request is for the most recent
    // frame, this one (its bFull false when there is none).
    HRESULT BeginImage(const PushRequestOptions &options, HANDLE hEvent, PushSlot *pImmediate, DWORD *pdwRequest);
    HRESULT EndImage(DWORD dwRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                     SNAPSHOT_FRAME_INFO *pInfo);
    HRESULT CancelImage(DWORD dwRequest);
    HRESULT RegisterCallback(ISnapshotCallback *pCallback, const SNAPSHOT_CALLBACK_OPTIONS *pOptions);
    HRESULT UnregisterCallback();
    HRESULT GetPushCounters(SNAPSHOT_PUSH_COUNTERS *pCounters);

private:
    enum RequestState
    {
        REQUEST_NONE,
        REQUEST_WAITING,    // for a frame
        REQUEST_HAS_FRAME,  // its slot is full
        REQUEST_CONVERTING, // the worker has its frame
        REQUEST_READY,
        REQUEST_FAILED,
    };
    struct Request
    {
        DWORD dwId = 0;
        RequestState state = REQUEST_NONE;
        COwnedHandle hEvent;
        PushRequestOptions options{};
        ULONGLONG ullDeadline = 0; // tick count; while waiting
        HRESULT hr = S_OK;
        BITMAPINFOHEADER header{};
        SNAPSHOT_FRAME_INFO info{};
        CPushBuffer image;
    };
    // The result of one conversion.
    struct Converted
    {
        HRESULT hr = S_OK;
        BITMAPINFOHEADER header{};
    };

    CSnapshotPush();
    ~CSnapshotPush() = default;
    CSnapshotPush(const CSnapshotPush &) = delete;
    CSnapshotPush &operator=(const CSnapshotPush &) = delete;
    void AddRef();
    void Release();

    // All under m_cs.
    bool EnsureWorker();
    void UpdateActive();
    void FailRequest(HRESULT hr);
    void EndRequestRecord();
    bool FillSlot(PushSlot *pSlot, IMediaSample *pSample, const BYTE *pData, DWORD cbData, const PushFrameDesc &desc);
    // Ends what is pending, drops the slots (their samples go to *pDropped) and waits for the
    // worker's conversion outside the lock.
    void EndPending(bool bAccept, bool bFlushing);
    bool OnWorker() const
    {
        return m_dwWorkerId != 0 && GetCurrentThreadId() == m_dwWorkerId;
    }

    static DWORD WINAPI WorkerProc(void *pv);
    void Work();
    Converted Convert(const PushSlot &slot, const SnapshotImageLayout &layout, CPushBuffer *pImage) const;

    volatile LONG m_cRef;
    // Frames are active when a request waits for one or a callback is registered; the streaming
    // thread reads it without the lock, so it pays nothing otherwise.
    volatile LONG m_lActive;
    CCritSec m_cs;
    // Serialises the application's request calls, so that a ready image is read or copied out by
    // one caller at a time without m_cs; the streaming thread and the worker never take it.
    CCritSec m_csCollect;
    CRgb24Converter m_converter;

    // Worker.
    COwnedHandle m_hThread;
    DWORD m_dwWorkerId;
    COwnedHandle m_hWake;     // auto-reset: something for the worker
    COwnedHandle m_hIdle;     // manual-reset: set while no conversion holds a frame
    COwnedHandle m_hCallDone; // manual-reset: set while no callback call is in progress
    bool m_bQuit;
    bool m_bConverting;
    bool m_bInCall;

    // Stream, under the owner's frame lock.
    InputFormatCode m_code;
    VideoHeaderFields m_fields;
    GUID m_subtype;
    ULONGLONG m_ullFrameNumber;
    bool m_bHaveLast;
    PushFrameDesc m_last;

    // Under m_cs.
    bool m_bStreaming;
    bool m_bFlushing;
    bool m_bMayHold;
    DWORD m_dwNextId;
    Request m_request;
    PushSlot m_requestSlot;
    ComPtr<ISnapshotCallback> m_pCallback;
    SNAPSHOT_CALLBACK_OPTIONS m_cbOptions;
    SnapshotImageLayout m_cbLayout;
    ULONGLONG m_ullSinceRegistered;
    ULONGLONG m_ullLastDueMs;
    bool m_bAnyDue;
    bool m_bCallbackBusy;     // a callback frame is in its slot or with the worker
    bool m_bCallbackInWorker; // the worker converts a callback frame or calls the callback with it
    PushSlot m_callbackSlot;
    SNAPSHOT_PUSH_COUNTERS m_counters;
};

// The owner's reference, given back with Close.
struct SnapshotPushCloser
{
    void operator()(CSnapshotPush *p) const
    {
        p->Close();
    }
};

#endif // QRX_FILTER_SNAPSHOTPUSH_H
