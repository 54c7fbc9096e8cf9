#include "SnapshotPush.h"

#include "SampleTimes.h"

#include <cstring>
#include <new>
#include <utility>

namespace
{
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

CSnapshotPush *CSnapshotPush::Create()
{
    CSnapshotPush *p = new (std::nothrow) CSnapshotPush();
    if (!p)
        return nullptr;
    if (!p->m_hWake[LANE_REQUEST] || !p->m_hWake[LANE_CALLBACK] || !p->m_hIdle || !p->m_hCallDone)
    {
        delete p;
        return nullptr;
    }
    return p;
}

CSnapshotPush::CSnapshotPush()
    : m_cRef(1), m_lActive(0), m_requestConverters(m_converter), m_callbackConverters(m_converter),
      m_dwFilterColourMode(0), m_dwWorkerId{0, 0},
      m_hWake{COwnedHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
              COwnedHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr))},
      m_hIdle(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_hCallDone(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
      m_bQuit(false), m_cConverting(0), m_cWorkSamples(0), m_bInCall(false), m_bStreaming(false), m_bFlushing(false),
      m_bMayHold(false), m_dwNextId(1), m_cbOptions{}, m_ullSinceRegistered(0), m_ullLastDueMs(0), m_bAnyDue(false),
      m_bCallbackBusy(false), m_bCallbackInWorker(false), m_counters{}
{
    m_counters.cbSize = sizeof(m_counters);
}

void CSnapshotPush::SetFilterColourMode(DWORD dwMode)
{
    InterlockedExchange(&m_dwFilterColourMode, LONG(dwMode));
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

// Owner side

void CSnapshotPush::Close()
{
    ComPtr<ISnapshotCallback> pCallback;
    PushSlot dropRequest;
    PushSlot dropCallback;
    {
        CAutoLock lock(&m_cs);
        m_bQuit = true;
        m_bStreaming = false;
        FailRequest(VFW_E_WRONG_STATE);
        pCallback.Swap(m_pCallback);
        std::swap(dropRequest.pSample, m_requestSlot.pSample);
        std::swap(dropCallback.pSample, m_callbackSlot.pSample);
        m_requestSlot.bFull = false;
        m_callbackSlot.bFull = false;
        UpdateActive();
    }
    SetEvent(m_hWake[LANE_REQUEST].Get());
    SetEvent(m_hWake[LANE_CALLBACK].Get());
    // A conversion in progress may hold a sample: it ends soon and calls nothing of the
    // application, so it is waited for. The workers themselves are not: waiting for a thread to
    // end deadlocks under the loader lock, and waiting for a callback call in progress deadlocks
    // when the callback waits for this thread (it is this call's own worker, or the callback
    // calls into this thread's apartment). A call in progress finishes on its worker, which then
    // lets go of its reference to the callback; no call starts after this. Each worker keeps the
    // engine and the module until it has left them.
    WaitForSingleObject(m_hIdle.Get(), INFINITE);
    pCallback.Reset();
    Release();
}

void CSnapshotPush::StartStreaming(bool bMayHold)
{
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

void CSnapshotPush::OfferFrame(IMediaSample *pSample, const BYTE *pData, LONG cbFrame,
                               const SnapshotFrameFacts &facts)
{
    if (InterlockedCompareExchange(&m_lActive, 0, 0) == 0)
        return;
    bool bRequestWake = false;
    bool bCallbackWake = false;
    {
        CAutoLock lock(&m_cs);
        if (!m_bStreaming || m_bFlushing)
            return;
        if (m_request.state == REQUEST_WAITING)
        {
            const CSnapshotRequest &options = m_request.options;
            bool bQualifies = true;
            if (options.NotBefore() &&
                ((facts.dwFlags & SNAPSHOT_FRAME_START_SET) == 0 || facts.rtStart < options.NotBeforeTime()))
                bQualifies = false;
            if (bQualifies && m_request.dwSkipLeft > 0)
            {
                --m_request.dwSkipLeft;
                bQualifies = false;
            }
            if (bQualifies && FillSlot(&m_requestSlot, pSample, pData, DWORD(cbFrame), facts))
            {
                m_request.state = REQUEST_HAS_FRAME;
                bRequestWake = true;
                UpdateActive();
            }
        }
        if (m_pCallback)
        {
            const ULONGLONG ullIndex = m_ullSinceRegistered++;
            bool bDue = m_cbOptions.dwEveryNth <= 1 || ullIndex % m_cbOptions.dwEveryNth == 0;
            if (bDue && m_cbOptions.dwMinIntervalMs > 0)
            {
                const ULONGLONG ullNow = NowMs();
                bDue = !m_bAnyDue || ullNow - m_ullLastDueMs >= m_cbOptions.dwMinIntervalMs;
                if (bDue)
                    m_ullLastDueMs = ullNow;
            }
            if (bDue)
            {
                m_bAnyDue = true;
                ++m_counters.ullDue;
                if (m_bCallbackBusy)
                    ++m_counters.ullSkipped;
                else if (FillSlot(&m_callbackSlot, pSample, pData, DWORD(cbFrame), facts))
                {
                    m_bCallbackBusy = true;
                    bCallbackWake = true;
                }
                else
                    ++m_counters.ullConvertFailures;
            }
        }
    }
    if (bRequestWake)
        SetEvent(m_hWake[LANE_REQUEST].Get());
    if (bCallbackWake)
        SetEvent(m_hWake[LANE_CALLBACK].Get());
}

bool CSnapshotPush::FillSlot(PushSlot *pSlot, IMediaSample *pSample, const BYTE *pData, DWORD cbData,
                             const SnapshotFrameFacts &facts)
{
    // One sample at most beside the hand-off's: the pool has one buffer to spare for the engine.
    if (m_bMayHold && SamplesHeld() == 0)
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
    pSlot->facts = facts;
    pSlot->bFull = true;
    return true;
}

// Application side

HRESULT CSnapshotPush::BeginImage(const CSnapshotRequest &options, HANDLE hEvent, PushSlot *pImmediate,
                                  DWORD *pdwRequest)
{
    HANDLE hDuplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), hEvent, GetCurrentProcess(), &hDuplicate, EVENT_MODIFY_STATE, FALSE, 0))
        return E_INVALIDARG;
    COwnedHandle hOwned(hDuplicate);
    CAutoLock collect(&m_csCollect);
    bool bWake = false;
    {
        CAutoLock lock(&m_cs);
        if (m_request.state != REQUEST_NONE)
            return SNAPSHOT_E_BUSY;
        // Stopped between the owner's check and here: no frame will come to wait for.
        if (!pImmediate && !m_bStreaming)
            return VFW_E_WRONG_STATE;
        if (!EnsureWorker(LANE_REQUEST))
            return E_OUTOFMEMORY;
        m_request.dwId = m_dwNextId++;
        if (m_dwNextId == 0)
            m_dwNextId = 1;
        m_request.hEvent.Swap(hOwned);
        m_request.options = options;
        m_request.dwSkipLeft = options.SkipFrames();
        m_request.hr = S_OK;
        m_request.info = SNAPSHOT_FRAME_INFO{};
        if (pImmediate && !pImmediate->bFull)
        {
            m_request.state = REQUEST_WAITING; // FailRequest ends a request that waits
            FailRequest(SNAPSHOT_E_NO_FRAME);
        }
        else if (pImmediate)
        {
            std::swap(m_requestSlot.pSample, pImmediate->pSample);
            m_requestSlot.buffer.Swap(pImmediate->buffer);
            m_requestSlot.pData = pImmediate->pData;
            m_requestSlot.cbData = pImmediate->cbData;
            m_requestSlot.facts = pImmediate->facts;
            m_requestSlot.bFull = true;
            m_request.state = REQUEST_HAS_FRAME;
            bWake = true;
        }
        else
        {
            m_request.state = REQUEST_WAITING;
            m_request.ullDeadline = NowMs() + options.TimeoutMs();
            bWake = true; // for the time-out
        }
        *pdwRequest = m_request.dwId;
        UpdateActive();
    }
    if (bWake)
        SetEvent(m_hWake[LANE_REQUEST].Get());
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

HRESULT CSnapshotPush::RegisterCallback(ISnapshotCallback *pCallback, const SNAPSHOT_CALLBACK_OPTIONS *pOptions)
{
    if (!pCallback)
        return E_POINTER;
    CSnapshotRequest request;
    const HRESULT hr = request.ReadCallbackOptions(pOptions);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_cs);
    if (m_pCallback)
        return SNAPSHOT_E_BUSY;
    if (!EnsureWorker(LANE_CALLBACK))
        return E_OUTOFMEMORY;
    m_pCallback = pCallback;
    m_cbOptions = pOptions ? *pOptions : SNAPSHOT_CALLBACK_OPTIONS{sizeof(SNAPSHOT_CALLBACK_OPTIONS), SNAPSHOT_PIXEL_BGR24, 0, 1, 0, 0};
    m_cbRequest = request;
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

bool CSnapshotPush::EnsureWorker(Lane lane)
{
    if (m_hThread[lane])
        return true;
    // The thread keeps the module loaded until it has left it, also when the filter is released
    // from inside the callback.
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&RunWorker), &hModule))
        return false;
    AddRef();
    DWORD dwId = 0;
    HANDLE hThread =
        CreateThread(nullptr, 0, lane == LANE_REQUEST ? RequestWorkerProc : CallbackWorkerProc, this, 0, &dwId);
    if (!hThread)
    {
        FreeLibrary(hModule);
        InterlockedDecrement(&m_cRef); // the owner still holds one
        return false;
    }
    m_hThread[lane].Reset(hThread);
    m_dwWorkerId[lane] = dwId;
    return true;
}

bool CSnapshotPush::OnWorker() const
{
    const DWORD dwThread = GetCurrentThreadId();
    for (DWORD dwId : m_dwWorkerId)
        if (dwId != 0 && dwId == dwThread)
            return true;
    return false;
}

void CSnapshotPush::TakeSlot(PushSlot *pSlot, PushSlot *pWork)
{
    std::swap(pWork->pSample, pSlot->pSample);
    pWork->buffer.Swap(pSlot->buffer);
    pWork->pData = pSlot->pData;
    pWork->cbData = pSlot->cbData;
    pWork->facts = pSlot->facts;
    pSlot->bFull = false;
    if (pWork->pSample)
        ++m_cWorkSamples;
}

LONG CSnapshotPush::SamplesHeld() const
{
    return (m_requestSlot.pSample ? 1 : 0) + (m_callbackSlot.pSample ? 1 : 0) + m_cWorkSamples;
}

void CSnapshotPush::ConversionBegins()
{
    if (m_cConverting++ == 0)
        ResetEvent(m_hIdle.Get());
}

void CSnapshotPush::ConversionEnds()
{
    if (--m_cConverting == 0)
        SetEvent(m_hIdle.Get());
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

DWORD WINAPI CSnapshotPush::RequestWorkerProc(void *pv)
{
    return RunWorker(static_cast<CSnapshotPush *>(pv), LANE_REQUEST);
}

DWORD WINAPI CSnapshotPush::CallbackWorkerProc(void *pv)
{
    return RunWorker(static_cast<CSnapshotPush *>(pv), LANE_CALLBACK);
}

DWORD CSnapshotPush::RunWorker(CSnapshotPush *pPush, Lane lane)
{
    // The module reference EnsureWorker took, given back as the thread leaves the module's code.
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&RunWorker), &hModule);
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (lane == LANE_REQUEST)
        pPush->WorkRequests();
    else
        pPush->WorkCallback();
    if (SUCCEEDED(hrCom))
        CoUninitialize();
    pPush->Release();
    FreeLibraryAndExitThread(hModule, 0);
}

void CSnapshotPush::WorkRequests()
{
    PushSlot work;
    CPushBuffer image;
    for (;;)
    {
        DWORD dwWait = INFINITE;
        {
            CAutoLock lock(&m_cs);
            if (m_request.state == REQUEST_WAITING)
            {
                const ULONGLONG ullNow = NowMs();
                dwWait = ullNow >= m_request.ullDeadline ? 0 : DWORD(m_request.ullDeadline - ullNow);
            }
        }
        WaitForSingleObject(m_hWake[LANE_REQUEST].Get(), dwWait);

        DWORD dwRequestId = 0;
        CSnapshotRequest request;
        {
            CAutoLock lock(&m_cs);
            if (m_bQuit)
                return;
            if (m_request.state == REQUEST_WAITING && NowMs() >= m_request.ullDeadline)
            {
                FailRequest(VFW_E_TIMEOUT);
                UpdateActive();
            }
            if (m_request.state != REQUEST_HAS_FRAME || !m_requestSlot.bFull)
                continue;
            TakeSlot(&m_requestSlot, &work);
            m_request.state = REQUEST_CONVERTING;
            dwRequestId = m_request.dwId;
            request = m_request.options;
            ConversionBegins();
        }

        SNAPSHOT_FRAME_INFO info{};
        const Converted converted = Convert(work, request, &m_requestConverters, &m_requestDecoder, &image, &info);
        const bool bHeld = work.pSample;
        work.pSample.Reset();

        CAutoLock lock(&m_cs);
        if (bHeld)
            --m_cWorkSamples;
        if (m_request.dwId == dwRequestId && m_request.state == REQUEST_CONVERTING)
        {
            if (SUCCEEDED(converted.hr))
            {
                m_request.header = converted.header;
                m_request.info = info;
                m_request.image.Swap(image);
                m_request.state = REQUEST_READY;
                ++m_counters.ullRequestsServed;
                SetEvent(m_request.hEvent.Get());
            }
            else
                FailRequest(converted.hr);
        }
        ConversionEnds();
    }
}

void CSnapshotPush::WorkCallback()
{
    PushSlot work;
    CPushBuffer image;
    for (;;)
    {
        WaitForSingleObject(m_hWake[LANE_CALLBACK].Get(), INFINITE);
        CSnapshotRequest request;
        {
            CAutoLock lock(&m_cs);
            if (m_bQuit)
                return;
            if (!m_callbackSlot.bFull)
                continue;
            TakeSlot(&m_callbackSlot, &work);
            request = m_cbRequest;
            m_bCallbackInWorker = true;
            ConversionBegins();
        }

        SNAPSHOT_FRAME_INFO info{};
        const Converted converted = Convert(work, request, &m_callbackConverters, &m_callbackDecoder, &image, &info);
        const bool bHeld = work.pSample;
        work.pSample.Reset();

        ComPtr<ISnapshotCallback> pCallback;
        {
            CAutoLock lock(&m_cs);
            if (bHeld)
                --m_cWorkSamples;
            ConversionEnds();
            if (FAILED(converted.hr))
                ++m_counters.ullConvertFailures;
            if (SUCCEEDED(converted.hr) && m_pCallback && !m_bQuit)
            {
                pCallback = m_pCallback;
                m_bInCall = true;
                ResetEvent(m_hCallDone.Get());
            }
            else
            {
                m_bCallbackInWorker = false;
                m_bCallbackBusy = false;
            }
        }
        if (!pCallback)
            continue;

        const HRESULT hr = CallApplication(pCallback.Get(), &converted.header, image.Data(), &info);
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

CSnapshotPush::Converted CSnapshotPush::Convert(const PushSlot &slot, const CSnapshotRequest &request,
                                                CRgb24ConverterSet *pConverters, CJpegFrameDecoder *pDecoder,
                                                CPushBuffer *pImage, SNAPSHOT_FRAME_INFO *pInfo) const
{
    Converted result;
    SnapshotImagePlan plan;
    result.hr = request.Plan(slot.facts.code, slot.facts.fields, &plan);
    if (FAILED(result.hr))
        return result;
    const DWORD dwFilterMode = DWORD(InterlockedCompareExchange(const_cast<volatile LONG *>(&m_dwFilterColourMode), 0, 0));
    const CRgb24Converter *pConverter = pConverters->ConverterFor(request.ColourModeFor(dwFilterMode, slot.facts));
    if (!pConverter || !pImage->Reserve(plan.cbImage))
    {
        result.hr = E_OUTOFMEMORY;
        return result;
    }
    result.hr = CSnapshotRequest::WriteImage(*pConverter, pDecoder, plan, slot.facts, slot.pData, slot.cbData, pImage->Data(),
                                             plan.cbImage, &result.header, pInfo);
    return result;
}
