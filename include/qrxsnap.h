// qrxsnap.h - public contract of the "Tarvessen Zemvo SnapShot" filter (QRXSnap.ax).
//
// An application inserts the filter between a video source and a renderer. Every frame passes
// through unchanged; ISnapshotControl hands back one frame as a packed 24-bit RGB image, and
// ISnapshotControl2 (declared after it) one frame in the layout the caller asks for, with its facts.
//
// Frames pass in place: downstream receives the very samples the source sent, read-only ones
// included. When the source's pool has a buffer to spare (the input asks for one more than
// downstream needs), the filter keeps the most recent sample instead of a copy of it and tells
// downstream the allocator is read-only; otherwise it copies each frame as it passes.
//
// Snapshot image: width x height x 3 bytes, no header, pixels blue, green, red, rows packed
// without padding. Frames that arrive as YUY2 or YV12 give a bottom-up image (the first row is
// the frame's last); RGB24 and RGB32 frames keep their own row order.
//
// Threads: every method may be called from any application thread. All methods but
// GetVideoSize serialise on one re-entrant lock held for the whole call (including the message
// box that SetFormat may show and the wait of GetSnapshot), so do not call them from the
// streaming thread: a GetSnapshot made there cannot be answered and ends by its time-out.
#ifndef QRXSNAP_H
#define QRXSNAP_H

#include <windows.h>
#include <strmif.h>

// {5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_ISnapshotControl =
    {0x5d1f7a40, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
// {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}: the filter.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_SnapshotFilter =
    {0x5d1f7a42, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
// {5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}: the format selection property page.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_SnapshotFormatPage =
    {0x5d1f7a41, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

struct ISnapshotControl : public IUnknown
{
    // Forces the filter's input media type; NULL allows any type again.
    // Refused with E_UNEXPECTED while the filter runs. The upstream pin, then the downstream
    // pin, is asked with QueryAccept; any answer but S_OK shows a warning box ("Format
    // Selection") and returns VFW_E_TYPE_NOT_ACCEPTED with nothing changed. Otherwise the type
    // is recorded (deep copy) and, when the input is connected with another type, the graph is
    // asked to reconnect the input. While a type is forced the input connects only with it.
    // Returns S_OK, E_UNEXPECTED or VFW_E_TYPE_NOT_ACCEPTED.
    virtual HRESULT STDMETHODCALLTYPE SetFormat(const AM_MEDIA_TYPE *pmt) = 0;

    // Lends the filter's own forced-type record (empty GUIDs and no format block when any type
    // is allowed). The caller must not free or change it, and must read it before the next
    // SetFormat. E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **ppmt) = 0;

    // The upstream output pin connected to the filter's input, with a reference the caller
    // releases, or NULL when the input is not connected. S_OK; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetUpstreamPin(IPin **ppPin) = 0;

    // State_Stopped, State_Paused or State_Running. S_OK; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetFilterState(FILTER_STATE *pState) = 0;

    // *pcbBuffer in: capacity of pBuffer in bytes; out: the image size (width x height x 3),
    // written as soon as the input connection's video size is known, also when the call fails.
    // pBuffer NULL: size query, S_OK. Running: the next frame, waiting at most 2500 ms; a Stop,
    // a flush, the end of the stream, a disconnection or the filter leaving its graph ends the
    // wait at once with E_FAIL, and a Pause ends it with the most recent frame, as a paused
    // snapshot would.
    // Paused: the most recent frame at once, as it was when it passed (also after its sample
    // went back to its source). Stopped, no frame, too small a buffer, time-out, a frame whose
    // size differs from the input connection's (the stream changed its format), a frame shorter
    // than its format says, or any other failure: E_FAIL. pBuffer is written only on the way
    // to S_OK, and never beyond the image size.
    virtual HRESULT STDMETHODCALLTYPE GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer) = 0;

    // Visible width and height of the input connection, in pixels. Takes no lock.
    // E_FAIL (values untouched) when a pointer is null or the input is not connected with a
    // video-info format block.
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(LONG *pWidth, LONG *pHeight) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISnapshotControl, 0x5d1f7a40, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

// ---------------------------------------------------------------------------------------------
// ISnapshotControl2: the extended snapshot. The filter object answers it beside ISnapshotControl,
// whose behaviour it leaves as it is. Every image, wait and failure is stated by the call.
//
// Records passed in and out start with their size in bytes (cbSize): set it to sizeof the record
// as this header declares it. A record of another size is refused with E_INVALIDARG and nothing
// is written.
//
// Threads: every method may be called from any application thread. The snapshot methods
// serialise with ISnapshotControl's methods on its control lock (held for the whole call,
// including the wait). A snapshot method called on the filter's streaming thread while a frame
// passes (for example from a downstream filter's callback for that frame) fails at once with
// SNAPSHOT_E_STREAMING_THREAD; GetFormatCopy, the warning switch and GetCounters never wait there.
// The streaming thread never waits for an application: it only lends each frame for one copy.
//
// Memory: what a method hands out in CoTaskMem memory the caller frees with CoTaskMemFree
// (a media type: its pbFormat, a pUnk it holds released, then the record itself).
//
// {5D1F7A44-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_ISnapshotControl2 =
    {0x5d1f7a44, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

// Results of ISnapshotControl2 beside the platform's (VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE,
// VFW_E_TIMEOUT, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), E_OUTOFMEMORY, E_INVALIDARG,
// E_POINTER).
// No frame has passed that the call could give (none yet since the type was put in use or the
// filter was created; with a time-out of 0, none now).
#define SNAPSHOT_E_NO_FRAME ((HRESULT)0x8004A201L)
// The captured frame is not in the connection's size (the stream changed its format).
#define SNAPSHOT_E_FORMAT_CHANGED ((HRESULT)0x8004A202L)
// Called on the filter's streaming thread, where no frame can arrive while the call waits.
#define SNAPSHOT_E_STREAMING_THREAD ((HRESULT)0x8004A203L)
// The connection can never give an image: its layout and geometry cannot be converted (YUY2
// with an odd row length, YV12 with fewer than two rows or a row length below 2, an image that
// does not fit in 32 bits).
#define SNAPSHOT_E_NO_IMAGE ((HRESULT)0x8004A204L)
// The connection's target rectangle reaches outside its bitmap.
#define SNAPSHOT_E_RECT_OUTSIDE ((HRESULT)0x8004A205L)
// The captured frame is shorter than its format says.
#define SNAPSHOT_E_SHORT_FRAME ((HRESULT)0x8004A206L)

// SNAPSHOT_REQUEST.dwPixelFormat.
#define SNAPSHOT_PIXEL_BGR24 1  // 3 bytes a pixel: blue, green, red (biBitCount 24)
#define SNAPSHOT_PIXEL_BGRA32 2 // 4 bytes a pixel: blue, green, red, alpha 255 (biBitCount 32)

// SNAPSHOT_REQUEST.dwFlags.
#define SNAPSHOT_REQ_TOP_DOWN 0x0001    // first image row is the picture's top; else its bottom
#define SNAPSHOT_REQ_DIB_ROWS 0x0002    // rows padded to a multiple of 4 bytes; else packed
#define SNAPSHOT_REQ_SKIP_FRAMES 0x0004 // warm-up: let dwSkipFrames frames pass first
#define SNAPSHOT_REQ_NOT_BEFORE 0x0008  // warm-up: the first frame with a start time >= rtNotBefore
#define SNAPSHOT_REQ_AFTER_STOP 0x0010  // stopped: the last frame that passed instead of a refusal
#define SNAPSHOT_REQ_ALL_FLAGS 0x001F

// SNAPSHOT_REQUEST.dwTimeoutMs.
#define SNAPSHOT_TIMEOUT_DEFAULT 0xFFFFFFFFu // 2500 ms, the wait of GetSnapshot
#define SNAPSHOT_TIMEOUT_MAX 60000u          // the longest wait a caller may ask for

// What a snapshot call wants. A null request means: BGR24, bottom-up, packed rows, no warm-up,
// the default time-out, refused when stopped.
typedef struct SNAPSHOT_REQUEST
{
    DWORD cbSize;               // sizeof(SNAPSHOT_REQUEST)
    DWORD dwPixelFormat;        // SNAPSHOT_PIXEL_*; GetRawFrame checks it but does not use it
    DWORD dwFlags;              // SNAPSHOT_REQ_*
    DWORD dwTimeoutMs;          // 0..SNAPSHOT_TIMEOUT_MAX, or SNAPSHOT_TIMEOUT_DEFAULT
    DWORD dwSkipFrames;         // with SNAPSHOT_REQ_SKIP_FRAMES: frames to let pass, 1 or more
    DWORD dwReserved;           // 0
    REFERENCE_TIME rtNotBefore; // with SNAPSHOT_REQ_NOT_BEFORE: earliest sample start time
} SNAPSHOT_REQUEST;

// SNAPSHOT_FRAME_INFO.dwFlags.
#define SNAPSHOT_FRAME_START_SET 0x0001      // rtStart is the sample's start time
#define SNAPSHOT_FRAME_STOP_SET 0x0002       // rtStop is the sample's stop time
#define SNAPSHOT_FRAME_MEDIA_TIME_SET 0x0004 // llMediaStart and llMediaStop are set
#define SNAPSHOT_FRAME_DISCONTINUITY 0x0008  // the sample was a discontinuity
#define SNAPSHOT_FRAME_SYNC_POINT 0x0010     // the sample was a sync point
#define SNAPSHOT_FRAME_PREROLL 0x0020        // the sample was a preroll sample

// What the frame of a snapshot was, and what it was converted from.
typedef struct SNAPSHOT_FRAME_INFO
{
    DWORD cbSize;           // sizeof(SNAPSHOT_FRAME_INFO), set by the caller
    DWORD dwFlags;          // SNAPSHOT_FRAME_*
    REFERENCE_TIME rtStart; // 0 unless SNAPSHOT_FRAME_START_SET
    REFERENCE_TIME rtStop;  // 0 unless SNAPSHOT_FRAME_STOP_SET
    LONGLONG llMediaStart;  // 0 unless SNAPSHOT_FRAME_MEDIA_TIME_SET
    LONGLONG llMediaStop;
    ULONGLONG ullFrameNumber; // 1 for the first frame that passed since streaming last started
    GUID subtypeInput;        // MEDIASUBTYPE_YUY2, _YV12, _RGB24 or _RGB32
    LONG lInputWidth;         // the input bitmap: biWidth (the row length in pixels)
    LONG lInputHeight;        // biHeight, with its sign
    RECT rcSource;            // the part of the bitmap the image shows (the target rectangle)
    DWORD cbFrame;            // bytes of the frame
    DWORD dwReserved;         // 0
} SNAPSHOT_FRAME_INFO;

// Indexes of SNAPSHOT_COUNTERS.aullFailures: the failures of the snapshot methods by result.
#define SNAPSHOT_FAIL_INVALID_ARG 0      // E_POINTER, E_INVALIDARG
#define SNAPSHOT_FAIL_NOT_CONNECTED 1    // VFW_E_NOT_CONNECTED
#define SNAPSHOT_FAIL_WRONG_STATE 2      // VFW_E_WRONG_STATE
#define SNAPSHOT_FAIL_TIMEOUT 3          // VFW_E_TIMEOUT
#define SNAPSHOT_FAIL_NO_FRAME 4         // SNAPSHOT_E_NO_FRAME
#define SNAPSHOT_FAIL_BUFFER 5           // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)
#define SNAPSHOT_FAIL_FORMAT_CHANGED 6   // SNAPSHOT_E_FORMAT_CHANGED, SNAPSHOT_E_SHORT_FRAME
#define SNAPSHOT_FAIL_OUT_OF_MEMORY 7    // E_OUTOFMEMORY
#define SNAPSHOT_FAIL_STREAMING_THREAD 8 // SNAPSHOT_E_STREAMING_THREAD
#define SNAPSHOT_FAIL_NO_IMAGE 9         // SNAPSHOT_E_NO_IMAGE, SNAPSHOT_E_RECT_OUTSIDE
#define SNAPSHOT_FAIL_OTHER 10           // anything else
#define SNAPSHOT_FAIL_SLOTS 16           // slots in the record; the ones above 10 stay 0

// Counts since the filter object was created.
typedef struct SNAPSHOT_COUNTERS
{
    DWORD cbSize;                                // sizeof(SNAPSHOT_COUNTERS), set by the caller
    HRESULT hrLastFailure;                       // the result of the last failed snapshot call; S_OK if none
    ULONGLONG ullFramesSeen;                     // frames with data that passed the filter
    ULONGLONG ullSnapshotsServed;                // GetImage and GetRawFrame calls that gave a frame
    ULONGLONG aullFailures[SNAPSHOT_FAIL_SLOTS]; // failed GetImage and GetRawFrame calls, by result
} SNAPSHOT_COUNTERS;

struct ISnapshotControl2 : public ISnapshotControl
{
    // One frame as an image (see SNAPSHOT_REQUEST for what a null pRequest means).
    //
    // The image: the connection's target rectangle (its left and top edges honoured; an edge
    // pair of right 0, or bottom 0, means the bitmap's whole width, or height), in
    // dwPixelFormat, in the row order and row padding of dwFlags whatever the input layout, with
    // the same colour conversion as GetSnapshot, bit for bit. BGRA32 alpha is 255.
    // *pHeader receives the BITMAPINFOHEADER of exactly the bytes written (biCompression BI_RGB,
    // biHeight negative for top-down, biSizeImage the byte count), on success, on a size query
    // and with ERROR_INSUFFICIENT_BUFFER; otherwise it is left as it was. Packed BGR24 rows whose
    // length is no multiple of 4 are no DIB: ask for SNAPSHOT_REQ_DIB_ROWS to hand the image to GDI.
    //
    // pBuffer NULL: size query (cbBuffer ignored, no frame involved): S_OK with the header.
    // Otherwise the frame: running, the next frame that passes, after the warm-up, waiting up to
    // the time-out (a Pause during the wait answers with the most recent frame, unless there is a
    // warm-up: then the wait goes on); paused, the most recent frame at once (none yet, or with a
    // warm-up: the next qualifying frame, waiting); a time-out of 0, the most recent frame now in
    // any state that has one (no warm-up allowed); stopped, VFW_E_WRONG_STATE, or with
    // SNAPSHOT_REQ_AFTER_STOP the last frame that passed. A type put in use (a new connection, or
    // a sample that carries a type) forgets the most recent frame. pInfo, when not NULL, receives
    // what the frame was (on S_OK only; its cbSize stays).
    //
    // Results: S_OK. E_POINTER (pHeader NULL). E_INVALIDARG (a record size, reserved field,
    // pixel format, flag, skip count or time-out outside its range; warm-up with a time-out of 0).
    // VFW_E_NOT_CONNECTED. SNAPSHOT_E_NO_IMAGE, SNAPSHOT_E_RECT_OUTSIDE (also for a size query).
    // HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) (cbBuffer < biSizeImage; nothing waited for).
    // VFW_E_WRONG_STATE (stopped, or the wait was ended by Stop, a flush, the end of the stream
    // or the filter leaving its graph; VFW_E_NOT_CONNECTED when a disconnection ended it).
    // VFW_E_TIMEOUT. SNAPSHOT_E_NO_FRAME. SNAPSHOT_E_FORMAT_CHANGED. SNAPSHOT_E_SHORT_FRAME.
    // SNAPSHOT_E_STREAMING_THREAD. E_OUTOFMEMORY.
    // pBuffer is written only on the way to S_OK, and never past biSizeImage.
    virtual HRESULT STDMETHODCALLTYPE GetImage(const SNAPSHOT_REQUEST *pRequest, BITMAPINFOHEADER *pHeader,
                                               BYTE *pBuffer, DWORD cbBuffer, SNAPSHOT_FRAME_INFO *pInfo) = 0;

    // One frame as it passed, unconverted: the frame's bytes in *ppData (*pcbData of them) and
    // the media type it arrived in in *ppmt (its pUnk NULL), both CoTaskMem memory the caller
    // frees (see above).
    // Which frame, and the results, as for GetImage, without the image results (the frame keeps
    // its own layout and geometry; SNAPSHOT_E_FORMAT_CHANGED when the type changed after the
    // capture). On failure *ppmt and *ppData are NULL and *pcbData 0.
    virtual HRESULT STDMETHODCALLTYPE GetRawFrame(const SNAPSHOT_REQUEST *pRequest, AM_MEDIA_TYPE **ppmt, BYTE **ppData,
                                                  DWORD *pcbData, SNAPSHOT_FRAME_INFO *pInfo) = 0;

    // A copy of the forced type (empty GUIDs and no block when any type is allowed), taken under
    // the lock SetFormat changes it under, in CoTaskMem memory the caller frees (see above).
    // S_OK; E_POINTER; E_OUTOFMEMORY (*ppmt NULL).
    virtual HRESULT STDMETHODCALLTYPE GetFormatCopy(AM_MEDIA_TYPE **ppmt) = 0;

    // Whether SetFormat shows its warning box before it refuses a type, for this filter object
    // only. On by default; off, a refusal returns VFW_E_TYPE_NOT_ACCEPTED without a window.
    // S_OK; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE SetFormatWarning(BOOL bShow) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFormatWarning(BOOL *pbShow) = 0;

    // The counters. Takes no lock the streaming thread waits for. S_OK; E_POINTER; E_INVALIDARG
    // for a wrong cbSize.
    virtual HRESULT STDMETHODCALLTYPE GetCounters(SNAPSHOT_COUNTERS *pCounters) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISnapshotControl2, 0x5d1f7a44, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

// ---------------------------------------------------------------------------------------------
// ISnapshotPush: frames pushed to the application. The filter object answers it beside the
// snapshot interfaces, whose behaviour it leaves as it is. Two ways, usable together:
//  - an asynchronous request: BeginImage returns at once and sets the caller's event when the
//    image is ready or the request failed; EndImage collects the image and its frame information,
//    or the reason; CancelImage withdraws it. One request per filter may be outstanding at a time.
//  - a frame callback: RegisterCallback hands the filter an ISnapshotCallback that receives frames
//    as images (every frame, every n-th, or at most one per t milliseconds).
//
// Threads: every method may be called from any application thread, also from inside the callback.
// No lock of the filter is held while it calls into the application. Images are converted and the
// callback is called on one worker thread the filter owns (created on first use, initialised for
// the multithreaded apartment), never on the streaming thread: the streaming thread only hands a
// due frame over (a copy, or a reference to the sample while a buffer can be spared and the frame
// is read-only) and goes on. A frame due while the worker is still busy with the callback is
// counted as skipped, never queued.
//
// {5D1F7A4C-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_ISnapshotPush =
    {0x5d1f7a4c, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
// {5D1F7A4D-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_ISnapshotCallback =
    {0x5d1f7a4d, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

// Results of ISnapshotPush beside those of ISnapshotControl2 and the platform's (E_PENDING).
// A request is outstanding already (BeginImage), or a callback is registered already
// (RegisterCallback).
#define SNAPSHOT_E_BUSY ((HRESULT)0x8004A210L)
// The request number names no outstanding request (never given, collected, cancelled or failed
// and collected).
#define SNAPSHOT_E_NO_REQUEST ((HRESULT)0x8004A211L)

// SNAPSHOT_CALLBACK_OPTIONS.dwFlags: SNAPSHOT_REQ_TOP_DOWN and SNAPSHOT_REQ_DIB_ROWS only.
#define SNAPSHOT_CB_ALL_FLAGS (SNAPSHOT_REQ_TOP_DOWN | SNAPSHOT_REQ_DIB_ROWS)

// Which frames the callback gets, as what. A null record means: BGR24, bottom-up, packed rows,
// every frame. Both selections may be set; a frame is due when it passes both.
typedef struct SNAPSHOT_CALLBACK_OPTIONS
{
    DWORD cbSize;          // sizeof(SNAPSHOT_CALLBACK_OPTIONS)
    DWORD dwPixelFormat;   // SNAPSHOT_PIXEL_*
    DWORD dwFlags;         // SNAPSHOT_CB_ALL_FLAGS
    DWORD dwEveryNth;      // 0 or 1: every frame; n: the 1st, (n+1)th, ... frame since registration
    DWORD dwMinIntervalMs; // 0: no limit; t: a frame is due only t ms or more after the last due one
    DWORD dwReserved;      // 0
} SNAPSHOT_CALLBACK_OPTIONS;

// Counts since the filter object was created.
typedef struct SNAPSHOT_PUSH_COUNTERS
{
    DWORD cbSize;                  // sizeof(SNAPSHOT_PUSH_COUNTERS), set by the caller
    HRESULT hrLastCallbackFailure; // the last failure the callback returned (E_UNEXPECTED: it threw)
    ULONGLONG ullDue;              // frames the callback selection chose
    ULONGLONG ullDelivered;        // callback calls that returned a success code
    ULONGLONG ullSkipped;          // due frames that came while the callback was busy
    ULONGLONG ullCallbackFailures; // callback calls that returned a failure or threw
    ULONGLONG ullConvertFailures;  // due frames that could not be converted (not called for them)
    ULONGLONG ullCopied;           // frames handed to the worker as a copy
    ULONGLONG ullHeld;             // frames handed to the worker by reference
    ULONGLONG ullRequestsServed;   // requests that gave an image
    ULONGLONG ullRequestsFailed;   // requests that ended with a failure (cancellations not counted)
} SNAPSHOT_PUSH_COUNTERS;

struct ISnapshotCallback : public IUnknown
{
    // One due frame, as an image: *pHeader describes exactly the biSizeImage bytes at pImage
    // (see ISnapshotControl2::GetImage), *pInfo what the frame was. Both are lent for the call.
    // Called on the filter's worker thread, one call at a time; the streaming thread does not wait
    // for it. A failure result (or a C++ exception) is counted and changes nothing else.
    virtual HRESULT STDMETHODCALLTYPE OnFrame(const BITMAPINFOHEADER *pHeader, const BYTE *pImage,
                                              const SNAPSHOT_FRAME_INFO *pInfo) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISnapshotCallback, 0x5d1f7a4d, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

struct ISnapshotPush : public IUnknown
{
    // Starts a request for one frame as an image (SNAPSHOT_REQUEST as for GetImage: format, row
    // order and padding, warm-up, time-out, SNAPSHOT_REQ_AFTER_STOP) and returns at once with its
    // number in *pdwRequest. The filter sets hEvent (it duplicates the handle: the caller may close
    // its own at any time) once, when the request is ready or has failed, and when it is cancelled.
    // Which frame: running, the next frame that passes after the warm-up; paused without warm-up,
    // a time-out of 0, or stopped with SNAPSHOT_REQ_AFTER_STOP: the most recent frame. A pending
    // request fails with VFW_E_TIMEOUT when its time-out passes, and with VFW_E_WRONG_STATE at
    // Stop, at a flush, at the end of the stream, at a disconnection and when the filter is
    // released.
    // Results at once (no request made): S_OK. E_POINTER (pdwRequest NULL). E_INVALIDARG (hEvent
    // NULL or not duplicable, or the request as GetImage refuses it). VFW_E_NOT_CONNECTED.
    // SNAPSHOT_E_NO_IMAGE, SNAPSHOT_E_RECT_OUTSIDE. VFW_E_WRONG_STATE (stopped).
    // SNAPSHOT_E_BUSY (a request is outstanding: pending, or ready and not collected).
    // E_OUTOFMEMORY.
    virtual HRESULT STDMETHODCALLTYPE BeginImage(const SNAPSHOT_REQUEST *pRequest, HANDLE hEvent,
                                                 DWORD *pdwRequest) = 0;

    // Collects request dwRequest. E_PENDING: not ready yet (nothing changes). Ready: *pHeader gets
    // the image's header; pBuffer NULL is a size query (S_OK, the request stays), cbBuffer below
    // biSizeImage gives HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) (the request stays);
    // otherwise the image is copied, *pInfo (when not NULL) gets what the frame was, the request
    // ends and S_OK. Failed: the request's result (VFW_E_TIMEOUT, VFW_E_WRONG_STATE,
    // SNAPSHOT_E_NO_FRAME, SNAPSHOT_E_FORMAT_CHANGED, SNAPSHOT_E_SHORT_FRAME, SNAPSHOT_E_NO_IMAGE,
    // E_OUTOFMEMORY) and the request ends. SNAPSHOT_E_NO_REQUEST for any other number; E_POINTER
    // (pHeader NULL); E_INVALIDARG (pInfo with a wrong cbSize). Never writes past cbBuffer.
    virtual HRESULT STDMETHODCALLTYPE EndImage(DWORD dwRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer,
                                               DWORD cbBuffer, SNAPSHOT_FRAME_INFO *pInfo) = 0;

    // Withdraws request dwRequest, pending or ready, and sets its event; a conversion in progress
    // for it is thrown away. S_OK, or SNAPSHOT_E_NO_REQUEST.
    virtual HRESULT STDMETHODCALLTYPE CancelImage(DWORD dwRequest) = 0;

    // Registers the frame callback (see SNAPSHOT_CALLBACK_OPTIONS for a null pOptions). The filter
    // holds a reference to it until UnregisterCallback returns or the filter is released.
    // S_OK. E_POINTER (pCallback NULL). E_INVALIDARG (the options). SNAPSHOT_E_BUSY (one is
    // registered). E_OUTOFMEMORY (no worker thread).
    virtual HRESULT STDMETHODCALLTYPE RegisterCallback(ISnapshotCallback *pCallback,
                                                       const SNAPSHOT_CALLBACK_OPTIONS *pOptions) = 0;

    // Ends the callback: it is not called again. From any other thread, waits until a call in
    // progress has returned and releases the reference before it returns. From inside the
    // callback, returns at once; the reference goes when the call in progress returns.
    // S_OK; S_FALSE when none is registered.
    virtual HRESULT STDMETHODCALLTYPE UnregisterCallback(void) = 0;

    // The counters. Takes no lock the streaming thread waits for longer than a copy of the record.
    // S_OK; E_POINTER; E_INVALIDARG for a wrong cbSize.
    virtual HRESULT STDMETHODCALLTYPE GetPushCounters(SNAPSHOT_PUSH_COUNTERS *pCounters) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISnapshotPush, 0x5d1f7a4c, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

#endif // QRXSNAP_H
