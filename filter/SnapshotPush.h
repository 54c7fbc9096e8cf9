// SnapshotPush.h - CSnapshotPush, the engine behind ISnapshotPush: the asynchronous request, the
// frame callback and the two worker threads that convert frames and call the application.
//
// What keeps it safe:
//  - m_cs is a leaf lock: nothing is called while it is held but memcpy of one frame, SetEvent and
//    a sample's Release. It is never held across a conversion, a wait or a call into the
//    application, so the streaming thread never waits for either.
//  - The streaming thread only fills a slot (the request's, the callback's) with a due frame: a
//    reference to the sample when the owner allows it and the engine holds no other, else a copy
//    into the slot's own buffer. The frame's facts come from the hand-off, as GetImage's do.
//  - Requests and the callback each have a worker of their own: the request worker converts
//    the request's frame and ends a request whose time-out passed, whatever the callback does;
//    the callback worker converts the callback's frame, releases the sample, and only then calls
//    the callback, with a reference of its own.
//  - A request's result is checked against its number and state before it is published: a request
//    cancelled or ended while its frame was converted is never written to.
//  - Both requests and callback go through the request unit (CSnapshotRequest): the same record
//    reading, colour modes, plan, header and frame facts as ISnapshotControl2.
//  - The object is reference counted between its owner and the workers, so a filter released
//    from inside the callback (on a worker) frees nothing a worker still uses; each thread holds
//    a reference on the module until it has left it.
#ifndef QRX_FILTER_SNAPSHOTPUSH_H
#define QRX_FILTER_SNAPSHOTPUSH_H

#include "CritSec.h"
#include "OwnedHandle.h"
#include "PushBuffer.h"
#include "JpegFrameDecoder.h"
#include "Rgb24Converter.h"
#include "Rgb24ConverterSet.h"
#include "SnapshotFrameFacts.h"
#include "SnapshotRequest.h"

#include "../include/qrxsnap.h"

// One frame handed to a worker: a sample held (pSample set, pData in it) or a copy in buffer.
struct PushSlot
{
    bool bFull = false;
    ComPtr<IMediaSample> pSample;
    const BYTE *pData = nullptr;
    DWORD cbData = 0;
    CPushBuffer buffer;
    SnapshotFrameFacts facts{};
};

class CSnapshotPush
{
public:
    // Null when it cannot be made. The owner's reference is given back by Close.
    static CSnapshotPush *Create();
    // The filter-wide colour mode (SetColourMode's value), read by each conversion that follows.
    void SetFilterColourMode(DWORD dwMode);

    // Owner side. Close ends a pending request (VFW_E_WRONG_STATE), drops the callback, tells the
    // workers to end and gives up the owner's reference: the object must not be used after it. It
    // waits for a conversion in progress, never for a worker to end nor for a callback call in
    // progress, which finishes on its worker (no call starts after Close).
    void Close();

    // Streaming starts (the owner is not receiving): requests may wait for frames again. bMayHold:
    // due frames may be handed over as a sample reference instead of a copy (one at a time).
    void StartStreaming(bool bMayHold);
    // Stop (bAccept false until StartStreaming), a flush (accepting again at EndFlush) or a
    // disconnection: a pending request fails with VFW_E_WRONG_STATE, frames not yet taken are
    // dropped, and the call returns once no conversion holds a frame.
    void EndStreaming();
    void BeginFlush();
    void EndFlush();
    void EndRequest();

    // The streaming thread, after the hand-off noted the frame (no lock of the owner held): a
    // frame passes, with the facts the hand-off gave it.
    void OfferFrame(IMediaSample *pSample, const BYTE *pData, LONG cbFrame, const SnapshotFrameFacts &facts);

    // ISnapshotPush, with the owner's checks done. pImmediate: the request is for the most recent
    // frame, this one (its bFull false when there is none).
    HRESULT BeginImage(const CSnapshotRequest &request, HANDLE hEvent, PushSlot *pImmediate, DWORD *pdwRequest);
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
        CSnapshotRequest options;
        DWORD dwSkipLeft = 0;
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

    enum Lane
    {
        LANE_REQUEST,
        LANE_CALLBACK,
        LANE_COUNT,
    };

    // All under m_cs.
    bool EnsureWorker(Lane lane);
    void UpdateActive();
    void FailRequest(HRESULT hr);
    void EndRequestRecord();
    bool FillSlot(PushSlot *pSlot, IMediaSample *pSample, const BYTE *pData, DWORD cbData, const SnapshotFrameFacts &facts);
    // Ends what is pending, drops the slots (their samples released after the lock) and waits,
    // outside the lock, for a conversion in progress.
    void EndPending(bool bAccept, bool bFlushing);
    bool OnWorker() const;
    // A worker takes the frame of a full slot for its conversion.
    void TakeSlot(PushSlot *pSlot, PushSlot *pWork);
    // The samples the engine holds now: in the slots and in conversions.
    LONG SamplesHeld() const;

    static DWORD WINAPI RequestWorkerProc(void *pv);
    static DWORD WINAPI CallbackWorkerProc(void *pv);
    static DWORD RunWorker(CSnapshotPush *pPush, Lane lane);
    void WorkRequests();
    void WorkCallback();
    Converted Convert(const PushSlot &slot, const CSnapshotRequest &request, CRgb24ConverterSet *pConverters,
                      CJpegFrameDecoder *pDecoder, CPushBuffer *pImage, SNAPSHOT_FRAME_INFO *pInfo) const;
    // Marks a conversion begun or ended, under m_cs: m_hIdle is set while none runs.
    void ConversionBegins();
    void ConversionEnds();

    volatile LONG m_cRef;
    // Frames are active when a request waits for one or a callback is registered; the streaming
    // thread reads it without the lock, so it pays nothing otherwise.
    volatile LONG m_lActive;
    CCritSec m_cs;
    // Serialises the application's request calls, so that a ready image is read or copied out by
    // one caller at a time without m_cs; the streaming thread and the workers never take it.
    CCritSec m_csCollect;
    CRgb24Converter m_converter;
    // The colour modes' converters, one set for each worker, which alone uses it.
    CRgb24ConverterSet m_requestConverters;
    CRgb24ConverterSet m_callbackConverters;
    // The JPEG decoders of compressed frames, one for each worker, which alone uses it.
    CJpegFrameDecoder m_requestDecoder;
    CJpegFrameDecoder m_callbackDecoder;
    volatile LONG m_dwFilterColourMode;

    // Workers.
    COwnedHandle m_hThread[LANE_COUNT];
    DWORD m_dwWorkerId[LANE_COUNT];
    COwnedHandle m_hWake[LANE_COUNT]; // auto-reset: something for that worker
    COwnedHandle m_hIdle;             // manual-reset: set while no conversion holds a frame
    COwnedHandle m_hCallDone;         // manual-reset: set while no callback call is in progress
    bool m_bQuit;
    LONG m_cConverting;
    LONG m_cWorkSamples; // samples the workers hold for their conversions
    bool m_bInCall;

    // Under m_cs.
    bool m_bStreaming;
    bool m_bFlushing;
    bool m_bMayHold;
    DWORD m_dwNextId;
    Request m_request;
    PushSlot m_requestSlot;
    ComPtr<ISnapshotCallback> m_pCallback;
    SNAPSHOT_CALLBACK_OPTIONS m_cbOptions;
    CSnapshotRequest m_cbRequest;
    ULONGLONG m_ullSinceRegistered;
    ULONGLONG m_ullLastDueMs;
    bool m_bAnyDue;
    bool m_bCallbackBusy;     // a callback frame is in its slot or with the callback worker
    bool m_bCallbackInWorker; // the callback worker converts a callback frame or calls the callback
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
