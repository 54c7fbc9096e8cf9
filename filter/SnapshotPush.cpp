/*
 * Hands video frames to an application as converted images, while keeping the conversion off the
 * streaming thread. OfferFrame puts a due frame into one of two slots, one for a single image
 * request and one for a registered callback, and signals m_hWake. The worker thread in Work
 * empties the slots, converts the frames and then either stores the image for EndImage or calls
 * the application. m_cs guards the request, slots and counters the threads share; m_csCollect
 * keeps starting, collecting and cancelling a request apart and is taken before m_cs. Close must
 * be the owner's last call, since it gives up the owner's reference.
 */
#include "SnapshotPush.h"

#include "SampleTimes.h"

#include <cstring>
#include <new>
#include <utility>

namespace
{
// The wait of a request that asks for the default, as GetSnapshot's.
const DWORD DEFAULT_TIMEOUT_MS = 2500;

// Milliseconds from the performance counter. Whole seconds and the remainder are scaled
// separately, because the full counter times 1000 could overflow. At a frequency of 10,000,000 a
// counter of 25,001,230 gives 2 * 1000 plus 5,001,230 * 1000 / 10,000,000 = 500, so 2500.
ULONGLONG NowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return ULONGLONG(now.QuadPart) / ULONGLONG(frequency.QuadPart) * 1000u +
           ULONGLONG(now.QuadPart) % ULONGLONG(frequency.QuadPart) * 1000u / ULONGLONG(frequency.QuadPart);
}

// Returns false for another pixel format and leaves pLayout untouched. RegisterCallback passes its
// own flags through here too, so the top-down and DIB-row bits must have the same values in both
// flag sets.
bool ParseLayout(DWORD dwPixelFormat, DWORD dwFlags, SnapshotImageLayout *pLayout)
{
    if (dwPixelFormat == SNAPSHOT_PIXEL_BGR24)
        pLayout->nPixelFormat = SNAPSHOT_IMAGE_BGR24;
    else if (dwPixelFormat == SNAPSHOT_PIXEL_BGRA32)
        pLayout->nPixelFormat = SNAPSHOT_IMAGE_BGRA32;
    else
        return false;
    pLayout->bTopDown = (dwFlags & SNAPSHOT_REQ_TOP_DOWN) != 0;
    pLayout->bDibRows = (dwFlags & SNAPSHOT_REQ_DIB_ROWS) != 0;
    return true;
}

// Only the rectangle failure keeps a code of its own; other plan failures become
// SNAPSHOT_E_NO_IMAGE.
HRESULT PlanResult(SnapshotPlanResult result)
{
    if (result == SNAPSHOT_PLAN_OK)
        return S_OK;
    return result == SNAPSHOT_PLAN_RECT_OUTSIDE ? SNAPSHOT_E_RECT_OUTSIDE : SNAPSHOT_E_NO_IMAGE;
}

// The application's callback, contained: a C++ exception thrown through it is a failure here.
HRESULT CallApplication(ISnapshotCallback *pCallback, const BITMAPINFOHEADER *pHeader, const BYTE *pImage,
                        const SNAPSHOT_FRAME_INFO *pInfo)
{
    try
    {
        return pCallback->OnFrame(pHeader, pImage, pInfo);
    }
    catch (...)
    {
        return E_UNEXPECTED;
    }
}
} // namespace

// Returns null when memory or one of the three events is lacking, so the other methods can use the
// handles unchecked. The new object carries one reference, the owner's, which Close gives back.
CSnapshotPush *CSnapshotPush::Create()
{
    CSnapshotPush *p = new (std::nothrow) CSnapshotPush();
    if (!p)
        return nullptr;
    if (!p->m_hWake || !p->m_hIdle || !p->m_hCallDone)
    {
        delete p;
        return nullptr;
    }
    return p;
}

// m_hWake resets itself, so a signal releases one wait of the worker. The other two events are
// manual-reset and start signalled, because nothing is converting and no call is running; a wait
// on them returns at once even if no worker was ever started.
CSnapshotPush::CSnapshotPush()
    : m_cRef(1), m_lActive(0), m_dwWorkerId(0), m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_hIdle(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_hCallDone(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_bQuit(false), m_bConverting(false), m_bInCall(false), m_code(INPUT_FORMAT_NONE), m_fields{},
      m_subtype(GUID_NULL), m_ullFrameNumber(0), m_bHaveLast(false), m_last{}, m_bStreaming(false), m_bFlushing(false),
      m_bMayHold(false), m_dwNextId(1), m_cbOptions{}, m_cbLayout{SNAPSHOT_IMAGE_BGR24, false, false},
      m_ullSinceRegistered(0), m_ullLastDueMs(0), m_bAnyDue(false), m_bCallbackBusy(false),
      m_bCallbackInWorker(false), m_counters{}
{
    // Set once here, so GetPushCounters can hand out the whole record with a valid size.
    m_counters.cbSize = sizeof(m_counters);
}

void CSnapshotPush::AddRef()
{
    InterlockedIncrement(&m_cRef);
}

void CSnapshotPush::Release()
{
    if (InterlockedDecrement(&m_cRef) == 0)
        delete this;
}

// Writes pOptions only on success. A null pRequest stands for BGR24 with the default wait.
HRESULT CSnapshotPush::ParseRequest(const SNAPSHOT_REQUEST *pRequest, PushRequestOptions *pOptions)
{
    SNAPSHOT_REQUEST request{sizeof(SNAPSHOT_REQUEST), SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_DEFAULT, 0, 0, 0};
    // The size is checked before the record is read, so a shorter record is never read past.
    if (pRequest && pRequest->cbSize != sizeof(SNAPSHOT_REQUEST))
        return E_INVALIDARG;
    if (pRequest)
        request = *pRequest;
    // Pushed images are converted with the original colours: a request for another colour mode
    // is refused rather than answered in colours it did not ask for.
    if (request.dwReserved != 0 || request.dwReserved2 != 0 ||
        (request.dwColourMode != SNAPSHOT_COLOUR_FILTER && request.dwColourMode != SNAPSHOT_COLOUR_AS_SPECIFIED) ||
        (request.dwFlags & ~DWORD(SNAPSHOT_REQ_ALL_FLAGS)) != 0)
        return E_INVALIDARG;
    PushRequestOptions options{};
    if (!ParseLayout(request.dwPixelFormat, request.dwFlags, &options.layout))
        return E_INVALIDARG;
    // The marker for the default is replaced first, so the limit below is tested against a real
    // duration.
    if (request.dwTimeoutMs == SNAPSHOT_TIMEOUT_DEFAULT)
        request.dwTimeoutMs = DEFAULT_TIMEOUT_MS;
    if (request.dwTimeoutMs > SNAPSHOT_TIMEOUT_MAX)
        return E_INVALIDARG;
    // Skipping frames or waiting for a start time needs frames still to come, which a wait of zero
    // rules out.
    const bool bWarmUp = (request.dwFlags & (SNAPSHOT_REQ_SKIP_FRAMES | SNAPSHOT_REQ_NOT_BEFORE)) != 0;
    if (bWarmUp && request.dwTimeoutMs == 0)
        return E_INVALIDARG;
    if ((request.dwFlags & SNAPSHOT_REQ_SKIP_FRAMES) != 0 && request.dwSkipFrames == 0)
        return E_INVALIDARG;
    options.dwFlags = request.dwFlags;
    options.dwTimeoutMs = request.dwTimeoutMs;
    // Zero unless the flag is set, so OfferFrame can go by the count alone.
    options.dwSkipFrames = (request.dwFlags & SNAPSHOT_REQ_SKIP_FRAMES) != 0 ? request.dwSkipFrames : 0;
    options.rtNotBefore = request.rtNotBefore;
    *pOptions = options;
    return S_OK;
}

// Owner side

void CSnapshotPush::Close()
{
    // Declared outside the lock, so the callback and samples are released after m_cs is left.
    // Releasing them runs code of other objects, which might call back into this one.
    ComPtr<ISnapshotCallback> pCallback;
    PushSlot dropRequest;
    PushSlot dropCallback;
    {
        CAutoLock lock(&m_cs);
        m_bQuit = true;
        m_bStreaming = false;
        // The request is failed and not just dropped, so its event is set and a thread waiting on
        // it wakes up.
        FailRequest(VFW_E_WRONG_STATE);
        pCallback.Swap(m_pCallback);
        std::swap(dropRequest.pSample, m_requestSlot.pSample);
        std::swap(dropCallback.pSample, m_callbackSlot.pSample);
        m_requestSlot.bFull = false;
        m_callbackSlot.bFull = false;
        UpdateActive();
    }
    SetEvent(m_hWake.Get());
    // The worker may be in the callback: it is waited for, as UnregisterCallback waits, unless this
    // is the callback releasing the filter; then the worker ends by itself once the call returns.
    if (m_hThread && !OnWorker())
        WaitForSingleObject(m_hThread.Get(), INFINITE);
    pCallback.Reset();
    // The object may be gone after this line. If the worker is still inside the callback, its own
    // reference keeps the object alive until the thread ends.
    Release();
}

// Null pFields means no usable type and sets INPUT_FORMAT_NONE. The last description belongs to
// the former type, so it is dropped and LastDesc returns false until the next frame is offered.
void CSnapshotPush::UseType(InputFormatCode code, const VideoHeaderFields *pFields, const GUID &subtype)
{
    m_code = pFields ? code : INPUT_FORMAT_NONE;
    m_fields = pFields ? *pFields : VideoHeaderFields{};
    m_subtype = subtype;
    m_bHaveLast = false;
}

// Makes the same plan as Convert, but for the current type and without a frame, so a layout that
// cannot be served is known in advance.
HRESULT CSnapshotPush::CheckImage(const SnapshotImageLayout &layout) const
{
    SnapshotImagePlan plan;
    return PlanResult(PlanSnapshotImage(m_code, m_fields, layout, &plan));
}

// OfferFrame records the description before it looks for takers, so one is available even when
// nobody has asked for an image.
bool CSnapshotPush::LastDesc(PushFrameDesc *pDesc) const
{
    if (!m_bHaveLast)
        return false;
    *pDesc = m_last;
    return true;
}

// Frame numbers restart with each run, and the first frame offered gets 1. bMayHold settles for
// the run whether FillSlot keeps the sample itself or copies its bytes.
void CSnapshotPush::StartStreaming(bool bMayHold)
{
    m_ullFrameNumber = 0;
    CAutoLock lock(&m_cs);
    m_bStreaming = true;
    m_bMayHold = bMayHold;
}

void CSnapshotPush::EndStreaming()
{
    EndPending(false, false);
}

// Offered frames are turned away until EndFlush, while the frame count and the registered callback
// stay as they are.
void CSnapshotPush::BeginFlush()
{
    EndPending(true, true);
}

void CSnapshotPush::EndFlush()
{
    CAutoLock lock(&m_cs);
    m_bFlushing = false;
}

// Leaves both gates, m_bStreaming and m_bFlushing, as they are, so frames offered later are still
// taken.
void CSnapshotPush::EndRequest()
{
    EndPending(true, false);
}

// Fails a request that still needs its frame or conversion, empties both slots and waits for a
// running conversion. A request already in REQUEST_READY keeps its image and can still be
// collected.
void CSnapshotPush::EndPending(bool bAccept, bool bFlushing)
{
    ComPtr<IMediaSample> pDropRequest;
    ComPtr<IMediaSample> pDropCallback;
    {
        CAutoLock lock(&m_cs);
        if (!bAccept)
            m_bStreaming = false;
        if (bFlushing)
            m_bFlushing = true;
        if (m_request.state == REQUEST_WAITING || m_request.state == REQUEST_HAS_FRAME ||
            m_request.state == REQUEST_CONVERTING)
            FailRequest(VFW_E_WRONG_STATE);
        std::swap(pDropRequest, m_requestSlot.pSample);
        m_requestSlot.bFull = false;
        if (m_callbackSlot.bFull)
        {
            std::swap(pDropCallback, m_callbackSlot.pSample);
            m_callbackSlot.bFull = false;
            // The worker normally clears the busy flag after a delivery. The frame removed here
            // never gets that far, so without this line later due frames would be counted as
            // skipped for good.
            m_bCallbackBusy = m_bCallbackInWorker;
        }
        UpdateActive();
    }
    // Done with m_cs already left, as the wait below must be: the worker needs m_cs to signal
    // m_hIdle.
    pDropRequest.Reset();
    pDropCallback.Reset();
    // No sample outlives this call in a conversion. The worker holds none while it calls the
    // application, so this returns also when called from inside the callback.
    WaitForSingleObject(m_hIdle.Get(), INFINITE);
}

// Streaming thread

void CSnapshotPush::OfferFrame(IMediaSample *pSample, const BYTE *pData, LONG cbFrame)
{
    PushFrameDesc desc;
    desc.code = m_code;
    desc.fields = m_fields;
    SNAPSHOT_FRAME_INFO &info = desc.info;
    info = SNAPSHOT_FRAME_INFO{};
    info.cbSize = sizeof(info);
    const SampleTimes t = SampleTimesOf(pSample);
    info.dwFlags = t.dwFlags;
    info.rtStart = t.rtStart;
    info.rtStop = t.rtStop;
    info.llMediaStart = t.llMediaStart;
    info.llMediaStop = t.llMediaStop;
    // Counted before the early return, so the numbers an application sees have gaps where frames
    // passed without being taken.
    info.ullFrameNumber = ++m_ullFrameNumber;
    info.subtypeInput = m_subtype;
    info.lInputWidth = m_fields.nBitmapWidth;
    info.lInputHeight = m_fields.nBitmapHeight;
    info.rcSource = RECT{m_fields.nTargetLeft, m_fields.nTargetTop, m_fields.nTargetRight, m_fields.nTargetBottom};
    info.cbFrame = DWORD(cbFrame);
    m_last = desc;
    m_bHaveLast = true;

    // The exchange of 0 for 0 changes nothing and serves as an atomic read, which spares the lock
    // when nobody wants a frame. A frame crossing with a new request may miss it; the request then
    // waits for the next one.
    if (InterlockedCompareExchange(&m_lActive, 0, 0) == 0)
        return;
    bool bWake = false;
    {
        CAutoLock lock(&m_cs);
        if (!m_bStreaming || m_bFlushing)
            return;
        if (m_request.state == REQUEST_WAITING)
        {
            PushRequestOptions &options = m_request.options;
            bool bQualifies = true;
            // Frames that are too early or carry no start time do not use up the skip count. With
            // rtNotBefore 1000, two frames to skip and starts of 900, 1000, 1100 and 1200, the
            // frame at 1200 is taken.
            if ((options.dwFlags & SNAPSHOT_REQ_NOT_BEFORE) != 0 &&
                ((info.dwFlags & SNAPSHOT_FRAME_START_SET) == 0 || info.rtStart < options.rtNotBefore))
                bQualifies = false;
            if (bQualifies && options.dwSkipFrames > 0)
            {
                --options.dwSkipFrames;
                bQualifies = false;
            }
            // If the buffer for a copy cannot be had, the request stays waiting and a later frame
            // is tried until the deadline.
            if (bQualifies && FillSlot(&m_requestSlot, pSample, pData, DWORD(cbFrame), desc))
            {
                m_request.state = REQUEST_HAS_FRAME;
                bWake = true;
                UpdateActive();
            }
        }
        if (m_pCallback)
        {
            // The count starts at zero on registration, so the first frame passes this test; with
            // dwEveryNth 3 the indices 0, 3 and 6 do. Values 0 and 1 both let each frame pass, and
            // testing them first keeps the modulo from dividing by zero.
            const ULONGLONG ullIndex = m_ullSinceRegistered++;
            bool bDue = m_cbOptions.dwEveryNth <= 1 || ullIndex % m_cbOptions.dwEveryNth == 0;
            if (bDue && m_cbOptions.dwMinIntervalMs > 0)
            {
                // The interval runs from the last due frame, even if that one was skipped. With
                // 100 ms and a last due time of 1000, a frame at 1060 is not due and one at 1100
                // is.
                const ULONGLONG ullNow = NowMs();
                bDue = !m_bAnyDue || ullNow - m_ullLastDueMs >= m_cbOptions.dwMinIntervalMs;
                if (bDue)
                    m_ullLastDueMs = ullNow;
            }
            if (bDue)
            {
                m_bAnyDue = true;
                ++m_counters.ullDue;
                // A callback frame is busy from the slot until the application returns. Frames due
                // meanwhile are dropped and not queued, so a slow callback does not hold up the
                // stream.
                if (m_bCallbackBusy)
                    ++m_counters.ullSkipped;
                else if (FillSlot(&m_callbackSlot, pSample, pData, DWORD(cbFrame), desc))
                {
                    m_bCallbackBusy = true;
                    bWake = true;
                }
                else
                    ++m_counters.ullConvertFailures;
            }
        }
    }
    if (bWake)
        SetEvent(m_hWake.Get());
}

// Call with m_cs held. A held sample keeps its reference in the slot, because pData points into
// the sample's memory; a copy points into the slot's buffer and needs no sample. False means the
// buffer could not be reserved, and the slot is not marked full.
bool CSnapshotPush::FillSlot(PushSlot *pSlot, IMediaSample *pSample, const BYTE *pData, DWORD cbData,
                             const PushFrameDesc &desc)
{
    if (m_bMayHold)
    {
        pSlot->pSample = pSample;
        pSlot->pData = pData;
        ++m_counters.ullHeld;
    }
    else
    {
        if (!pSlot->buffer.Reserve(cbData))
            return false;
        memcpy(pSlot->buffer.Data(), pData, cbData);
        pSlot->pSample.Reset();
        pSlot->pData = pSlot->buffer.Data();
        ++m_counters.ullCopied;
    }
    pSlot->cbData = cbData;
    pSlot->desc = desc;
    pSlot->bFull = true;
    return true;
}

// Application side

HRESULT CSnapshotPush::BeginImage(const PushRequestOptions &options, HANDLE hEvent, PushSlot *pImmediate,
                                  DWORD *pdwRequest)
{
    // The request gets a handle of its own, so the caller may close its event while the image is
    // pending. hOwned closes the duplicate on the early returns below.
    HANDLE hDuplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), hEvent, GetCurrentProcess(), &hDuplicate, EVENT_MODIFY_STATE, FALSE, 0))
        return E_INVALIDARG;
    COwnedHandle hOwned(hDuplicate);
    CAutoLock collect(&m_csCollect);
    bool bWake = false;
    {
        CAutoLock lock(&m_cs);
        // One request exists at a time. A failed or ready one still counts until EndImage or
        // CancelImage has cleared it.
        if (m_request.state != REQUEST_NONE)
            return SNAPSHOT_E_BUSY;
        // Stopped between the owner's check and here: no frame will come to wait for.
        if (!pImmediate && !m_bStreaming)
            return VFW_E_WRONG_STATE;
        if (!EnsureWorker())
            return E_OUTOFMEMORY;
        // Zero is never handed out, so EndImage and CancelImage can treat it as no request. After
        // 0xFFFFFFFF the next id is 1.
        m_request.dwId = m_dwNextId++;
        if (m_dwNextId == 0)
            m_dwNextId = 1;
        m_request.hEvent.Swap(hOwned);
        m_request.options = options;
        m_request.hr = S_OK;
        m_request.info = SNAPSHOT_FRAME_INFO{};
        // An immediate request without a frame still gets an id and a set event, so the caller
        // learns of the failure through EndImage like any other.
        if (pImmediate && !pImmediate->bFull)
        {
            m_request.state = REQUEST_WAITING; // FailRequest ends a request that waits
            FailRequest(SNAPSHOT_E_NO_FRAME);
        }
        else if (pImmediate)
        {
            // Sample and buffer change hands by swapping. The memory itself does not move, so the
            // pData pointer copied below stays valid.
            std::swap(m_requestSlot.pSample, pImmediate->pSample);
            m_requestSlot.buffer.Swap(pImmediate->buffer);
            m_requestSlot.pData = pImmediate->pData;
            m_requestSlot.cbData = pImmediate->cbData;
            m_requestSlot.desc = pImmediate->desc;
            m_requestSlot.bFull = true;
            m_request.state = REQUEST_HAS_FRAME;
            bWake = true;
        }
        else
        {
            m_request.state = REQUEST_WAITING;
            m_request.ullDeadline = NowMs() + options.dwTimeoutMs;
            bWake = true; // for the time-out
        }
        *pdwRequest = m_request.dwId;
        UpdateActive();
    }
    if (bWake)
        SetEvent(m_hWake.Get());
    return S_OK;
}

// Works in two steps if wanted: a null pBuffer yields just the header, whose biSizeImage tells how
// much to allocate, and the request stays ready. It also stays ready when the buffer is too small.
// Copying the image or reporting a failure ends the request.
HRESULT CSnapshotPush::EndImage(DWORD dwRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                                SNAPSHOT_FRAME_INFO *pInfo)
{
    if (!pHeader)
        return E_POINTER;
    if (pInfo && pInfo->cbSize != sizeof(SNAPSHOT_FRAME_INFO))
        return E_INVALIDARG;
    CAutoLock collect(&m_csCollect);
    {
        CAutoLock lock(&m_cs);
        if (dwRequest == 0 || dwRequest != m_request.dwId || m_request.state == REQUEST_NONE)
            return SNAPSHOT_E_NO_REQUEST;
        if (m_request.state == REQUEST_FAILED)
        {
            const HRESULT hr = m_request.hr;
            EndRequestRecord();
            return hr;
        }
        if (m_request.state != REQUEST_READY)
            return E_PENDING;
    }
    // Ready: only the holders of m_csCollect change the request from here on.
    *pHeader = m_request.header;
    if (!pBuffer)
        return S_OK;
    if (cbBuffer < m_request.header.biSizeImage)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    memcpy(pBuffer, m_request.image.Data(), m_request.header.biSizeImage);
    if (pInfo)
        *pInfo = m_request.info;
    // Taken only after the image is copied, so a large copy does not block the streaming thread or
    // the worker.
    CAutoLock lock(&m_cs);
    EndRequestRecord();
    return S_OK;
}

HRESULT CSnapshotPush::CancelImage(DWORD dwRequest)
{
    CAutoLock collect(&m_csCollect);
    CAutoLock lock(&m_cs);
    if (dwRequest == 0 || dwRequest != m_request.dwId || m_request.state == REQUEST_NONE)
        return SNAPSHOT_E_NO_REQUEST;
    // Cancelling sets the event as well, so a thread waiting on it does not hang.
    SetEvent(m_request.hEvent.Get());
    ComPtr<IMediaSample> pDrop;
    std::swap(pDrop, m_requestSlot.pSample);
    m_requestSlot.bFull = false;
    // A conversion already running is not interrupted; the worker discards its result afterwards.
    EndRequestRecord();
    return S_OK;
}

// Null pOptions means BGR24 with no frames left out by count or interval. A second callback is
// refused with SNAPSHOT_E_BUSY until the first is unregistered.
HRESULT CSnapshotPush::RegisterCallback(ISnapshotCallback *pCallback, const SNAPSHOT_CALLBACK_OPTIONS *pOptions)
{
    if (!pCallback)
        return E_POINTER;
    SNAPSHOT_CALLBACK_OPTIONS options{sizeof(SNAPSHOT_CALLBACK_OPTIONS), SNAPSHOT_PIXEL_BGR24, 0, 1, 0, 0};
    if (pOptions && pOptions->cbSize != sizeof(SNAPSHOT_CALLBACK_OPTIONS))
        return E_INVALIDARG;
    if (pOptions)
        options = *pOptions;
    SnapshotImageLayout layout;
    if (options.dwReserved != 0 || (options.dwFlags & ~DWORD(SNAPSHOT_CB_ALL_FLAGS)) != 0 ||
        !ParseLayout(options.dwPixelFormat, options.dwFlags, &layout))
        return E_INVALIDARG;
    CAutoLock lock(&m_cs);
    if (m_pCallback)
        return SNAPSHOT_E_BUSY;
    if (!EnsureWorker())
        return E_OUTOFMEMORY;
    m_pCallback = pCallback;
    m_cbOptions = options;
    m_cbLayout = layout;
    m_ullSinceRegistered = 0;
    m_bAnyDue = false;
    UpdateActive();
    return S_OK;
}

// When another thread gets S_OK, a call that was running has ended. From inside the callback there
// is no wait, since the worker would be waiting for itself.
HRESULT CSnapshotPush::UnregisterCallback()
{
    ComPtr<ISnapshotCallback> pCallback;
    ComPtr<IMediaSample> pDrop;
    bool bWait = false;
    {
        CAutoLock lock(&m_cs);
        if (!m_pCallback)
            return S_FALSE;
        pCallback.Swap(m_pCallback);
        if (m_callbackSlot.bFull)
        {
            std::swap(pDrop, m_callbackSlot.pSample);
            m_callbackSlot.bFull = false;
            m_bCallbackBusy = m_bCallbackInWorker;
        }
        // The worker sets m_bInCall under m_cs in the same step as it copies the callback, so a
        // call about to begin is not missed here.
        bWait = m_bInCall && !OnWorker();
        UpdateActive();
    }
    pDrop.Reset();
    if (bWait)
        WaitForSingleObject(m_hCallDone.Get(), INFINITE);
    pCallback.Reset();
    return S_OK;
}

HRESULT CSnapshotPush::GetPushCounters(SNAPSHOT_PUSH_COUNTERS *pCounters)
{
    if (!pCounters)
        return E_POINTER;
    if (pCounters->cbSize != sizeof(SNAPSHOT_PUSH_COUNTERS))
        return E_INVALIDARG;
    // Copied under the lock, so the figures belong to one moment.
    CAutoLock lock(&m_cs);
    *pCounters = m_counters;
    return S_OK;
}

// Under m_cs

bool CSnapshotPush::EnsureWorker()
{
    // Call with m_cs held. The thread starts with the first request or callback and then stays
    // until Close.
    if (m_hThread)
        return true;
    // The thread keeps the module loaded until it has left it, also when the filter is released
    // from inside the callback.
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerProc), &hModule))
        return false;
    // The worker's reference must exist before the thread does, because WorkerProc releases it
    // without taking one.
    AddRef();
    DWORD dwId = 0;
    HANDLE hThread = CreateThread(nullptr, 0, WorkerProc, this, 0, &dwId);
    if (!hThread)
    {
        FreeLibrary(hModule);
        InterlockedDecrement(&m_cRef); // the owner still holds one
        return false;
    }
    m_hThread.Reset(hThread);
    // Work begins by taking m_cs, which the caller still holds, so the id is in place before the
    // worker acts on anything.
    m_dwWorkerId = dwId;
    return true;
}

// Works out the flag OfferFrame reads without the lock. It must follow a change of the callback or
// into or out of REQUEST_WAITING: a flag left at 0 would let frames pass a waiting request. Later
// request states need no more frames and do not count.
void CSnapshotPush::UpdateActive()
{
    const bool bActive = m_request.state == REQUEST_WAITING || m_pCallback;
    InterlockedExchange(&m_lActive, bActive ? 1 : 0);
}

// Acts on unfinished requests alone, so a ready image or an earlier failure keeps its result. The
// failed record remains for EndImage to report. Callers ending a waiting request must refresh the
// active flag afterwards.
void CSnapshotPush::FailRequest(HRESULT hr)
{
    if (m_request.state != REQUEST_WAITING && m_request.state != REQUEST_HAS_FRAME &&
        m_request.state != REQUEST_CONVERTING)
        return;
    m_request.state = REQUEST_FAILED;
    m_request.hr = hr;
    ++m_counters.ullRequestsFailed;
    SetEvent(m_request.hEvent.Get());
}

// The image buffer stays with the record; the worker swaps it out with its next result and can use
// the memory again.
void CSnapshotPush::EndRequestRecord()
{
    m_request.state = REQUEST_NONE;
    m_request.hEvent.Reset();
    UpdateActive();
}

// Worker

DWORD WINAPI CSnapshotPush::WorkerProc(void *pv)
{
    // The module reference EnsureWorker took, given back as the thread leaves the module's code.
    HMODULE hModule = nullptr;
    // Here the handle is just looked up. Taking another reference would leave one that nobody
    // gives back.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WorkerProc), &hModule);
    CSnapshotPush *pPush = static_cast<CSnapshotPush *>(pv);
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    pPush->Work();
    // S_FALSE also counts as success and needs its CoUninitialize; a failed initialisation must
    // not be balanced.
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    // May delete the object, so pPush is not used after it.
    pPush->Release();
    FreeLibraryAndExitThread(hModule, 0);
}

void CSnapshotPush::Work()
{
    // These live across the rounds, so buffers swapped with the slots and the request are reused
    // and not allocated anew for each frame.
    PushSlot requestWork;
    PushSlot callbackWork;
    CPushBuffer requestImage;
    CPushBuffer callbackImage;
    for (;;)
    {
        DWORD dwWait = INFINITE;
        {
            CAutoLock lock(&m_cs);
            if (m_request.state == REQUEST_WAITING)
            {
                const ULONGLONG ullNow = NowMs();
                // With a deadline of 5000 and a time of 4200 the wait is 800 ms. A deadline
                // already passed gives 0, where the unsigned subtraction would wrap to a huge
                // wait.
                dwWait = ullNow >= m_request.ullDeadline ? 0 : DWORD(m_request.ullDeadline - ullNow);
            }
        }
        // The result is ignored: after a signal or a time-out alike the state is read again under
        // the lock, so one signal can stand for several changes.
        WaitForSingleObject(m_hWake.Get(), dwWait);

        bool bRequest = false;
        bool bCallback = false;
        DWORD dwRequestId = 0;
        SnapshotImageLayout requestLayout{};
        SnapshotImageLayout callbackLayout{};
        {
            CAutoLock lock(&m_cs);
            if (m_bQuit)
                return;
            if (m_request.state == REQUEST_WAITING && NowMs() >= m_request.ullDeadline)
            {
                FailRequest(VFW_E_TIMEOUT);
                UpdateActive();
            }
            if (m_request.state == REQUEST_HAS_FRAME && m_requestSlot.bFull)
            {
                // Moves the frame out of the slot, so the conversion can run without m_cs while
                // the streaming thread goes on offering frames.
                std::swap(requestWork.pSample, m_requestSlot.pSample);
                requestWork.buffer.Swap(m_requestSlot.buffer);
                requestWork.pData = m_requestSlot.pData;
                requestWork.cbData = m_requestSlot.cbData;
                requestWork.desc = m_requestSlot.desc;
                m_requestSlot.bFull = false;
                m_request.state = REQUEST_CONVERTING;
                dwRequestId = m_request.dwId;
                requestLayout = m_request.options.layout;
                bRequest = true;
            }
            if (m_callbackSlot.bFull)
            {
                std::swap(callbackWork.pSample, m_callbackSlot.pSample);
                callbackWork.buffer.Swap(m_callbackSlot.buffer);
                callbackWork.pData = m_callbackSlot.pData;
                callbackWork.cbData = m_callbackSlot.cbData;
                callbackWork.desc = m_callbackSlot.desc;
                m_callbackSlot.bFull = false;
                callbackLayout = m_cbLayout;
                m_bCallbackInWorker = true;
                bCallback = true;
            }
            if (!bRequest && !bCallback)
                continue;
            m_bConverting = true;
            // Reset under the same lock that empties the slots. EndPending therefore finds a frame
            // either still in its slot or covered by m_hIdle, never in between.
            ResetEvent(m_hIdle.Get());
        }

        Converted request;
        Converted callback;
        if (bRequest)
            request = Convert(requestWork, requestLayout, &requestImage);
        if (bCallback)
            callback = Convert(callbackWork, callbackLayout, &callbackImage);
        // The samples must go before m_hIdle is set, because EndPending returns on that event and
        // promises that none is still held.
        requestWork.pSample.Reset();
        callbackWork.pSample.Reset();

        ComPtr<ISnapshotCallback> pCallback;
        {
            CAutoLock lock(&m_cs);
            // A request replaced during the conversion has another id, and one that failed or was
            // cancelled has another state. In these cases the image is discarded.
            if (bRequest && m_request.dwId == dwRequestId && m_request.state == REQUEST_CONVERTING)
            {
                if (SUCCEEDED(request.hr))
                {
                    m_request.header = request.header;
                    m_request.info = requestWork.desc.info;
                    m_request.image.Swap(requestImage);
                    m_request.state = REQUEST_READY;
                    ++m_counters.ullRequestsServed;
                    SetEvent(m_request.hEvent.Get());
                }
                else
                    FailRequest(request.hr);
            }
            m_bConverting = false;
            // Signalled before the application is called, so a slow callback does not hold up a
            // stop or a flush.
            SetEvent(m_hIdle.Get());
            if (bCallback)
            {
                if (FAILED(callback.hr))
                    ++m_counters.ullConvertFailures;
                if (SUCCEEDED(callback.hr) && m_pCallback && !m_bQuit)
                {
                    // The worker's own reference keeps the callback alive through the call, even
                    // if it is unregistered meanwhile.
                    pCallback = m_pCallback;
                    m_bInCall = true;
                    ResetEvent(m_hCallDone.Get());
                }
                else
                {
                    // No call follows, so the flags normally cleared after it are cleared here;
                    // otherwise no further frame would be taken for the callback.
                    m_bCallbackInWorker = false;
                    m_bCallbackBusy = false;
                }
            }
        }
        if (!pCallback)
            continue;

        // No lock is held here, so the application may call back into this object. The header and
        // image are the worker's and are reused in later rounds, so the pointers are good only
        // during the call.
        const HRESULT hr =
            CallApplication(pCallback.Get(), &callback.header, callbackImage.Data(), &callbackWork.desc.info);
        // Released before m_hCallDone is set, so the worker holds no reference once
        // UnregisterCallback has finished waiting.
        pCallback.Reset();
        CAutoLock lock(&m_cs);
        if (FAILED(hr))
        {
            ++m_counters.ullCallbackFailures;
            m_counters.hrLastCallbackFailure = hr;
        }
        else
            ++m_counters.ullDelivered;
        m_bInCall = false;
        m_bCallbackInWorker = false;
        m_bCallbackBusy = false;
        SetEvent(m_hCallDone.Get());
    }
}

// Plans with the description stored beside the frame and not with the current type, so a frame
// taken before a type change is still read correctly. The header is filled in only on success.
CSnapshotPush::Converted CSnapshotPush::Convert(const PushSlot &slot, const SnapshotImageLayout &layout,
                                                CPushBuffer *pImage) const
{
    Converted result;
    SnapshotImagePlan plan;
    result.hr = PlanResult(PlanSnapshotImage(slot.desc.code, slot.desc.fields, layout, &plan));
    if (FAILED(result.hr))
        return result;
    if (!pImage->Reserve(plan.cbImage))
    {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    const SnapshotWriteResult written =
        WriteSnapshotImage(m_converter, plan, slot.pData, slot.cbData, pImage->Data(), plan.cbImage);
    if (written == SNAPSHOT_WRITE_SHORT_FRAME)
        result.hr = SNAPSHOT_E_SHORT_FRAME;
    else if (written == SNAPSHOT_WRITE_NO_MEMORY)
        result.hr = E_OUTOFMEMORY;
    else if (written != SNAPSHOT_WRITE_OK)
        result.hr = E_UNEXPECTED;
    if (FAILED(result.hr))
        return result;
    BITMAPINFOHEADER &header = result.header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = plan.nWidth;
    // A negative height marks a top-down bitmap: 480 rows give -480 for top-down and 480 for
    // bottom-up.
    header.biHeight = layout.bTopDown ? -plan.nHeight : plan.nHeight;
    header.biPlanes = 1;
    header.biBitCount = layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 ? 32 : 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = plan.cbImage;
    return result;
}
