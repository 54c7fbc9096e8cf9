/*
 * Plays the downstream end of a connection under test: calls arriving at the pin land in the Pin
 * methods, which update counters, records and state, while the test reads them back from its own
 * thread. That shared state sits behind m_mutex, and m_changed is notified when a change could
 * satisfy a waiter. The mutex is not recursive, so calls into samples, callbacks and allocators
 * are mostly made with it released. A sample passes the flush and state gate, is copied, is
 * published, may then park in renderer mode, and finally reaches the callback.
 */
#include "TestSink.h"
#include "PeerEnumMediaTypes.h"
#include "PeerEnumPins.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace
{
// A renderer-mode Receive waits for the test to change state; this only keeps a broken test
// from hanging until CTest's time-out.
const DWORD kBlockSafetyMs = 30000;
} // namespace

// The object starts with one reference, which belongs to the caller and must be given back with
// Release; null means the allocation failed.
TestSink *TestSink::Create()
{
    return new (std::nothrow) TestSink();
}

TestSink::TestSink() : m_pin(this)
{
}

// Knobs

void TestSink::SetAccept(std::function<bool(const AM_MEDIA_TYPE &)> accept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accept = std::move(accept);
}

void TestSink::SetPreferredTypes(const std::vector<PeerMediaType> &types)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_preferred = types;
}

void TestSink::SetAllocatorMode(AllocatorMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allocatorMode = mode;
}

void TestSink::SetNotifyAllocatorResult(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifyResult = hr;
}

void TestSink::SetRefuseForeignAllocator(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseForeign = refuse;
}

void TestSink::SetReceiveResult(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiveResult = hr;
}

void TestSink::SetRendererMode(bool renderer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_renderer = renderer;
}

void TestSink::SetDecommitOnStop(bool decommit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decommitOnStop = decommit;
}

void TestSink::SetCallback(std::function<void(IMediaSample *)> callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

void TestSink::SetCopyLimit(LONG bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_copyLimit = bytes;
}

// Observations

bool TestSink::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peer != nullptr;
}

PeerMediaType TestSink::ConnectedType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

ComPtr<IPin> TestSink::Peer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peer;
}

LONG TestSink::ReceiveConnectionCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receiveConnectionCalls;
}

LONG TestSink::DisconnectCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnectCalls;
}

LONG TestSink::QueryAcceptCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queryAcceptCalls;
}

LONG TestSink::NotifyAllocatorCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifyCalls;
}

ComPtr<IMemAllocator> TestSink::NotifiedAllocator()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notified;
}

bool TestSink::NotifiedReadOnly()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifiedReadOnly;
}

ComPtr<IMemAllocator> TestSink::OwnAllocator()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_own;
}

LONG TestSink::ReceiveCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receives;
}

LONG TestSink::DroppedCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

std::vector<ReceivedSample> TestSink::Received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

void TestSink::ClearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the records go: m_receives keeps its total, so after three samples and a clear the next
    // one is awaited with WaitReceived(4), although it is then Received()[0].
    m_received.clear();
}

LONG TestSink::NewSegmentCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_newSegments;
}

void TestSink::LastNewSegment(REFERENCE_TIME *start, REFERENCE_TIME *stop, double *rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *start = m_segStart;
    *stop = m_segStop;
    *rate = m_segRate;
}

LONG TestSink::EndOfStreamCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endOfStreams;
}

LONG TestSink::BeginFlushCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_beginFlushes;
}

LONG TestSink::EndFlushCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endFlushes;
}

bool TestSink::IsBlocked()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocked > 0;
}

FILTER_STATE TestSink::State()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

// The counter is taken by reference because the predicate has to reread the member under m_mutex
// after each notification. A count already reached returns at once: with m_receives at 3, a count
// of 3 passes immediately and 4 waits for one more. False means the bound ran out first.
bool TestSink::WaitCount(const LONG &counter, LONG count, DWORD boundMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return counter >= count; });
}

bool TestSink::WaitReceived(LONG count, DWORD boundMs)
{
    return WaitCount(m_receives, count, boundMs);
}

bool TestSink::WaitEndOfStream(LONG count, DWORD boundMs)
{
    return WaitCount(m_endOfStreams, count, boundMs);
}

bool TestSink::WaitNewSegment(LONG count, DWORD boundMs)
{
    return WaitCount(m_newSegments, count, boundMs);
}

bool TestSink::WaitBeginFlush(LONG count, DWORD boundMs)
{
    return WaitCount(m_beginFlushes, count, boundMs);
}

bool TestSink::WaitEndFlush(LONG count, DWORD boundMs)
{
    return WaitCount(m_endFlushes, count, boundMs);
}

// Unlike the totals, m_blocked falls again when a Receive leaves its wait, so this asks whether
// one is blocked now, not whether one ever was.
bool TestSink::WaitBlocked(DWORD boundMs)
{
    return WaitCount(m_blocked, 1, boundMs);
}

// Pin

HRESULT TestSink::PinReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_receiveConnectionCalls;
    if (m_peer)
        return VFW_E_ALREADY_CONNECTED;
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The accept function runs with m_mutex held here, so it must not call sink methods that take
    // the lock; PinQueryAccept calls a copy after unlocking.
    if (m_accept && !m_accept(*pmt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    m_peer = pConnector;
    m_type = PeerMediaType(*pmt);
    return S_OK;
}

HRESULT TestSink::PinDisconnect()
{
    // Declared outside the locked block so that the swapped-out references are released after
    // m_mutex is: a final Release can run foreign code, which may call back into the sink. m_own
    // is not touched and serves the next connection.
    ComPtr<IPin> peer;
    ComPtr<IMemAllocator> notified;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_disconnectCalls;
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        if (!m_peer)
            return S_FALSE;
        peer.Swap(m_peer);
        notified.Swap(m_notified);
        m_type = PeerMediaType();
        m_notifiedReadOnly = false;
    }
    return S_OK;
}

HRESULT TestSink::PinConnectedTo(IPin **pPin)
{
    if (pPin == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pPin = m_peer.Get();
    if (*pPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    (*pPin)->AddRef();
    return S_OK;
}

HRESULT TestSink::PinConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_peer)
    {
        // Zeroed so that the caller can free the record without touching stray pointers.
        memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return PeerCopyMediaType(pmt, m_type.Get());
}

HRESULT TestSink::PinQueryAccept(const AM_MEDIA_TYPE *pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    std::function<bool(const AM_MEDIA_TYPE &)> accept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_queryAcceptCalls;
        accept = m_accept;
    }
    return !accept || accept(*pmt) ? S_OK : S_FALSE;
}

HRESULT TestSink::PinEnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *ppEnum = PeerEnumMediaTypes::Create(m_preferred);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TestSink::PinEndOfStream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_endOfStreams;
    // End of stream counts as arrived data, so a renderer-mode pause can complete on a stream that
    // delivers no sample.
    m_haveSample = true;
    m_changed.notify_all();
    return S_OK;
}

HRESULT TestSink::PinBeginFlush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_beginFlushes;
    m_flushing = true;
    m_changed.notify_all();
    return S_OK;
}

HRESULT TestSink::PinEndFlush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_endFlushes;
    m_flushing = false;
    // The data that completed the pause has been flushed away, so a paused renderer is
    // intermediate again until something new arrives.
    m_haveSample = false;
    m_changed.notify_all();
    return S_OK;
}

HRESULT TestSink::PinNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_newSegments;
    m_segStart = tStart;
    m_segStop = tStop;
    m_segRate = dRate;
    m_changed.notify_all();
    return S_OK;
}

ComPtr<IMemAllocator> TestSink::EnsureOwnAllocator()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_own)
            return m_own;
    }
    // Created without the lock, so two threads can both get here; the second check below keeps the
    // first allocator stored, and the other one is released on return. Any creation failure
    // becomes null, which PinGetAllocator reports as E_OUTOFMEMORY.
    ComPtr<IMemAllocator> allocator;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                reinterpret_cast<void **>(allocator.GetAddressOf()))))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_own)
        m_own = allocator;
    return m_own;
}

HRESULT TestSink::PinGetAllocator(IMemAllocator **ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    *ppAllocator = nullptr;
    AllocatorMode mode;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mode = m_allocatorMode;
        if (mode == AllocatorMode::NoAllocator)
        {
            if (!m_notified)
                return VFW_E_NO_ALLOCATOR;
            *ppAllocator = m_notified.Get();
            (*ppAllocator)->AddRef();
            return S_OK;
        }
    }
    ComPtr<IMemAllocator> own = EnsureOwnAllocator();
    if (!own)
        return E_OUTOFMEMORY;
    *ppAllocator = own.Detach();
    return S_OK;
}

HRESULT TestSink::PinNotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the checks, so refused and null notifications show up in NotifyAllocatorCalls
    // too.
    ++m_notifyCalls;
    if (pAllocator == nullptr)
        return E_POINTER;
    // m_own stays null until PinGetAllocator has created it, so before that every non-null
    // allocator is foreign.
    if (m_refuseForeign && pAllocator != m_own.Get())
        return E_FAIL;
    if (FAILED(m_notifyResult))
        return m_notifyResult;
    m_notified = pAllocator;
    m_notifiedReadOnly = bReadOnly != FALSE;
    return S_OK;
}

// Runs without m_mutex because it calls into the sample. Contents and properties are read before
// Receive returns, since the buffer may be reused after that; from then on the sample and data
// pointers are fit only for comparing.
ReceivedSample TestSink::Record(IMediaSample *pSample, LONG copyLimit)
{
    ReceivedSample r;
    r.sample = pSample;
    r.threadId = GetCurrentThreadId();
    r.getPointerResult = pSample->GetPointer(&r.data);
    r.size = pSample->GetSize();
    r.actualLength = pSample->GetActualDataLength();
    r.timeResult = pSample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = pSample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.syncPoint = pSample->IsSyncPoint() == S_OK;
    r.preroll = pSample->IsPreroll() == S_OK;
    r.discontinuity = pSample->IsDiscontinuity() == S_OK;
    AM_MEDIA_TYPE *pmt = nullptr;
    // S_FALSE with a null type means the format did not change, so hasType marks samples that
    // carry a new one. The returned record is the caller's to free, and the copy in r.type
    // outlives it.
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr)
    {
        r.hasType = true;
        r.type = PeerMediaType(*pmt);
    }
    PeerDeleteMediaType(pmt);
    if (SUCCEEDED(r.getPointerResult) && r.data != nullptr)
    {
        // Negative lengths count as 0 and the buffer size caps the claimed length: an actual
        // length of 1000 in an 800-byte buffer with a limit of 64 copies min(min(1000, 800), 64) =
        // 64 bytes.
        LONG n = std::min(std::max(0L, r.actualLength), std::max(0L, r.size));
        n = std::min(n, copyLimit);
        r.bytes.assign(r.data, r.data + n);
    }
    return r;
}

HRESULT TestSink::PinReceive(IMediaSample *pSample)
{
    if (pSample == nullptr)
        return E_POINTER;
    LONG copyLimit;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_flushing)
        {
            ++m_dropped;
            return S_FALSE;
        }
        if (m_state == State_Stopped)
        {
            ++m_dropped;
            return VFW_E_WRONG_STATE;
        }
        copyLimit = m_copyLimit;
    }
    ReceivedSample record = Record(pSample, copyLimit);

    std::function<void(IMediaSample *)> callback;
    HRESULT hr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Published before any blocking, so WaitReceived and GetState can succeed while the
        // streaming thread is still parked below.
        m_received.push_back(std::move(record));
        ++m_receives;
        m_haveSample = true;
        m_changed.notify_all();
        if (m_renderer && m_state == State_Paused && !m_flushing)
        {
            ++m_blocked;
            m_changed.notify_all();
            // wait_for gives up m_mutex while it sleeps, which lets Run, Stop and PinBeginFlush in
            // to change the state. The lock is held again on return, so the tests below see a
            // consistent state.
            bool released = m_changed.wait_for(lock, std::chrono::milliseconds(kBlockSafetyMs),
                                               [&] { return m_state != State_Paused || m_flushing; });
            // Must come before the returns below, or IsBlocked would stay true after this thread
            // has left.
            --m_blocked;
            if (!released)
                return E_FAIL;
            // These exits come after recording: the sample is in m_received, but the callback is
            // skipped and m_receiveResult is not used.
            if (m_flushing)
                return S_FALSE;
            if (m_state == State_Stopped)
                return VFW_E_WRONG_STATE;
        }
        // Read after the wait, so a callback or result set while the sample was parked applies to
        // it. The callback is copied to run unlocked, which lets it call the sink's own methods.
        callback = m_callback;
        hr = m_receiveResult;
    }
    if (callback)
        callback(pSample);
    return hr;
}

HRESULT TestSink::PinReceiveCanBlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_renderer ? S_OK : S_FALSE;
}

// IUnknown

STDMETHODIMP TestSink::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
    {
        *ppv = static_cast<IBaseFilter *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestSink::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) TestSink::Release()
{
    // The count is kept in a local because the object, with its embedded pin, is gone after the
    // delete.
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

// IPersist

STDMETHODIMP TestSink::GetClassID(CLSID *pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = CLSID_TestSink;
    return S_OK;
}

// IMediaFilter

STDMETHODIMP TestSink::Stop()
{
    // State and notification come first so that a parked Receive can leave. Decommit then runs
    // unlocked on a reference of its own, since it is foreign code and PinDisconnect could drop
    // m_notified meanwhile.
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State_Stopped;
        m_haveSample = false;
        if (m_decommitOnStop)
            allocator = m_notified;
        m_changed.notify_all();
    }
    if (allocator)
        allocator->Decommit();
    return S_OK;
}

STDMETHODIMP TestSink::Pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool fromStopped = m_state == State_Stopped;
    m_state = State_Paused;
    m_changed.notify_all();
    // Data may already be there, for instance an end of stream delivered while stopped. Pausing
    // again or from running answers S_OK, because only a transition from stopped is reported as
    // incomplete.
    if (m_renderer && fromStopped && !m_haveSample)
        return S_FALSE;
    return S_OK;
}

STDMETHODIMP TestSink::Run(REFERENCE_TIME)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = State_Running;
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP TestSink::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State)
{
    if (State == nullptr)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_renderer && m_state == State_Paused && !m_haveSample)
    {
        // Capped so that INFINITE cannot hang a test: a timeout of 0xFFFFFFFF waits at most 5000
        // ms, 200 stays 200, and 0 only polls.
        DWORD wait = std::min<DWORD>(dwMilliSecsTimeout, 5000);
        m_changed.wait_for(lock, std::chrono::milliseconds(wait),
                           [&] { return m_state != State_Paused || m_haveSample; });
    }
    *State = m_state;
    if (m_renderer && m_state == State_Paused && !m_haveSample)
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

STDMETHODIMP TestSink::SetSyncSource(IReferenceClock *pClock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept for GetSyncSource to hand back; PinReceive does not schedule samples by it.
    m_clock = pClock;
    return S_OK;
}

STDMETHODIMP TestSink::GetSyncSource(IReferenceClock **pClock)
{
    if (pClock == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pClock = m_clock.Get();
    if (*pClock != nullptr)
        (*pClock)->AddRef();
    return S_OK;
}

// IBaseFilter

STDMETHODIMP TestSink::EnumPins(IEnumPins **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = PeerEnumPins::Create({static_cast<IPin *>(&m_pin)});
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP TestSink::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (Id == nullptr || ppPin == nullptr)
        return E_POINTER;
    if (lstrcmpW(Id, L"Input") != 0)
    {
        *ppPin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *ppPin = static_cast<IPin *>(&m_pin);
    m_pin.AddRef();
    return S_OK;
}

STDMETHODIMP TestSink::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    lstrcpynW(pInfo->achName, m_name, MAX_FILTER_NAME);
    // The caller receives its own reference to the graph, if there is one, and has to release it.
    pInfo->pGraph = m_graph;
    if (m_graph != nullptr)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP TestSink::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Not AddRef'd: the graph holds references to its filters, so a counted pointer back would
    // form a cycle that keeps both alive. A null graph arrives when the filter is removed and
    // clears the pointer.
    m_graph = pGraph;
    m_name[0] = 0;
    if (pName != nullptr)
        lstrcpynW(m_name, pName, MAX_FILTER_NAME);
    return S_OK;
}

STDMETHODIMP TestSink::QueryVendorInfo(LPWSTR *)
{
    return E_NOTIMPL;
}
