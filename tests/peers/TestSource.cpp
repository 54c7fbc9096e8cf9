/*
 * Plays the upstream side of a DirectShow connection and feeds numbered frames to the receiver.
 * PinConnect settles a media type, then DecideAllocator fills m_allocator and m_input, which
 * DeliverOne needs; Pause or Run then commits the allocator so that GetBuffer can hand out
 * samples. PushFrame and StartPushing only post requests under m_mutex; PushThread picks them up,
 * and reports back through counters and m_changed. The mutex is not recursive, so it is dropped
 * around connection, allocator and delivery calls and around the test's hooks, which may call back
 * into the source.
 */
#include "TestSource.h"
#include "PeerEnumMediaTypes.h"
#include "PeerEnumPins.h"
#include "SequenceTag.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Compares a possibly partial request with one offered type. GUID_NULL in a field is a wildcard
// and a null request matches everything: a request with only the major type set to video accepts
// every offered video type, whatever its subtype or format.
bool Matches(const AM_MEDIA_TYPE &offered, const AM_MEDIA_TYPE *pmt)
{
    if (pmt == nullptr)
        return true;
    if (pmt->majortype != GUID_NULL && pmt->majortype != offered.majortype)
        return false;
    if (pmt->subtype != GUID_NULL && pmt->subtype != offered.subtype)
        return false;
    if (pmt->formattype != GUID_NULL && pmt->formattype != offered.formattype)
        return false;
    return true;
}

// A type with all three GUIDs set leaves nothing to choose, so PinConnect proposes it as it
// stands, even if it is not among the offered types.
bool IsComplete(const AM_MEDIA_TYPE *pmt)
{
    return pmt != nullptr && pmt->majortype != GUID_NULL && pmt->subtype != GUID_NULL &&
           pmt->formattype != GUID_NULL;
}

// Finds the size of one frame, first from lSampleSize, then from biSizeImage in the format block.
// A sample size of 0 or 1 is taken as not telling the frame size. The cbFormat checks keep the
// casts from reading past a short block. The result 0 means unknown, and callers choose their own
// fallback.
LONG FrameBytes(const AM_MEDIA_TYPE &mt)
{
    if (mt.lSampleSize > 1)
        return LONG(mt.lSampleSize);
    if (mt.pbFormat != nullptr)
    {
        if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
            return LONG(reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader.biSizeImage);
        if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
            return LONG(reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->bmiHeader.biSizeImage);
    }
    return 0;
}
} // namespace

TestSource *TestSource::Create()
{
    return new (std::nothrow) TestSource();
}

TestSource::TestSource() : m_pin(this), m_seeking(&m_pin)
{
    // SetFill replaces this. The callback runs on the push thread with m_mutex free, so it may
    // call the source's getters.
    m_fill = [](TestFrame &frame) { WriteSequenceTag(frame.data, frame.actualLength, frame.index); };
}

// The push thread uses a plain pointer to this object and holds no reference, so it must have
// ended before the members go away. The order matters: set m_quit, wake the condition wait, wake
// GetBuffer, then wait for the thread.
TestSource::~TestSource()
{
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        // Copied so that Decommit runs without the mutex, which the push thread needs to finish
        // its round and see m_quit.
        allocator = m_allocator;
    }
    m_changed.notify_all();
    // A push thread blocked in GetBuffer wakes when the allocator is decommitted.
    if (allocator)
        allocator->Decommit();
    if (m_thread != nullptr)
    {
        // A push thread stuck in a downstream Receive cannot be recalled; fail loudly rather
        // than let CTest's time-out find it.
        if (WaitForSingleObject(m_thread, 10000) != WAIT_OBJECT_0)
        {
            fprintf(stderr, "TestSource: push thread stuck at release; ending the test process\n");
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
        CloseHandle(m_thread);
    }
}

// Knobs

void TestSource::SetOfferedTypes(const std::vector<PeerMediaType> &types)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_offered = types;
}

void TestSource::SetConnectType(const AM_MEDIA_TYPE *pmt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null withdraws the forced type, and PinConnect goes back to the caller's request and the
    // offered list.
    m_hasConnectType = pmt != nullptr;
    m_connectType = pmt != nullptr ? PeerMediaType(*pmt) : PeerMediaType();
}

void TestSource::SetQueryAcceptHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queryAcceptHook = std::move(hook);
}

void TestSource::SetQueryAcceptResult(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queryAcceptResult = hr;
}

void TestSource::SetAllocatorProperties(LONG cBuffers, LONG cbBuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cBuffers = cBuffers;
    m_cbBuffer = cbBuffer;
}

void TestSource::SetReadOnly(bool readOnly)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_readOnly = readOnly;
}

void TestSource::SetUseOwnAllocator(bool own)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ownAllocator = own;
}

void TestSource::SetAllowDisconnectWhilePaused(bool allow)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allowDisconnectWhilePaused = allow;
}

void TestSource::SetConnectHook(std::function<void(IPin *)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connectHook = std::move(hook);
}

void TestSource::SetPinInterface(const IID &iid, IUnknown *object)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pinIid = iid;
    m_pinObject = object;
}

ComPtr<IUnknown> TestSource::PinInterface(REFIID riid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_pinIid starts as GUID_NULL, meaning that no interface is set; without the first test a
    // query for GUID_NULL would match it.
    if (riid == GUID_NULL || riid != m_pinIid)
        return nullptr;
    return m_pinObject;
}

void TestSource::SetFill(std::function<void(TestFrame &)> fill)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fill = std::move(fill);
}

// Observations

LONG TestSource::ConnectCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connectCalls;
}

LONG TestSource::DisconnectCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disconnectCalls;
}

LONG TestSource::QueryAcceptCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queryAcceptCalls;
}

PeerMediaType TestSource::LastQueryAcceptType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastQueryAccept;
}

bool TestSource::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peer != nullptr;
}

PeerMediaType TestSource::ConnectedType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

ComPtr<IPin> TestSource::Peer()
{
    return PeerPin();
}

ComPtr<IMemAllocator> TestSource::Allocator()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_allocator;
}

ALLOCATOR_PROPERTIES TestSource::ActualAllocatorProperties()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_actual;
}

HRESULT TestSource::NotifyAllocatorResult()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notifyResult;
}

FILTER_STATE TestSource::State()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

LONG TestSource::FramesDelivered()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

LONG TestSource::NextIndex()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextIndex;
}

// One entry for each frame that reached Receive on the push thread, in order, so its length equals
// FramesDelivered. Rounds where GetBuffer failed and samples sent with Deliver add nothing.
std::vector<HRESULT> TestSource::ReceiveResults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_receiveResults;
}

HRESULT TestSource::LastGetBufferResult()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastGetBuffer;
}

LONG TestSource::GetBufferFailures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_getBufferFailures;
}

// The returned copy holds its own reference, so the caller can use the peer after the mutex is
// released, even if a disconnect comes in between.
ComPtr<IPin> TestSource::PeerPin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peer;
}

// Pin

HRESULT TestSource::PinConnect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    if (pReceivePin == nullptr)
        return E_POINTER;
    std::vector<PeerMediaType> candidates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the checks below, so refused attempts are included; only a null pin is
        // not.
        ++m_connectCalls;
        if (m_peer)
            return VFW_E_ALREADY_CONNECTED;
        if (m_state != State_Stopped)
            return VFW_E_NOT_STOPPED;
        // Order of precedence: the forced type, then a complete request, then each offered type
        // that fits a partial or null request.
        if (m_hasConnectType)
            candidates.push_back(m_connectType);
        else if (IsComplete(pmt))
            candidates.push_back(PeerMediaType(*pmt));
        else
        {
            for (const PeerMediaType &t : m_offered)
            {
                if (Matches(t.Get(), pmt))
                    candidates.push_back(t);
            }
        }
    }

    HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
    bool connected = false;
    for (const PeerMediaType &candidate : candidates)
    {
        // As the documented base does, the connection is in place while the receiver decides,
        // so it may ask us about it.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_peer = pReceivePin;
            m_type = candidate;
        }
        // Called without the mutex, because the receiver may call ConnectedTo or
        // ConnectionMediaType on our pin from in here, and these lock it.
        hr = pReceivePin->ReceiveConnection(&m_pin, &candidate.Get());
        if (SUCCEEDED(hr))
        {
            connected = true;
            break;
        }
        // Takes back the provisional peer and type, so a refused candidate leaves the source
        // unconnected.
        ClearConnection();
    }
    // After several refusals the caller sees the answer to the last candidate only.
    if (!connected)
        return candidates.empty() ? VFW_E_NO_ACCEPTABLE_TYPES : hr;

    std::function<void(IPin *)> hook;
    PeerMediaType type;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Hook and type are copied out so that the hook can call knobs and getters without
        // deadlock.
        hook = m_connectHook;
        type = m_type;
    }
    if (hook)
        hook(pReceivePin);

    hr = DecideAllocator(pReceivePin, type.Get());
    if (FAILED(hr))
    {
        // The receiver has already accepted, so both ends must be undone when no allocator can be
        // agreed on.
        pReceivePin->Disconnect();
        ClearConnection();
        return hr;
    }
    return S_OK;
}

// Offers one allocator to the receiver, setting its properties first so that the receiver is
// notified of a configured one. m_allocator and m_actual change only when both calls succeed.
HRESULT TestSource::TryAllocator(IMemInputPin *input, IMemAllocator *allocator, const AM_MEDIA_TYPE &mt)
{
    ALLOCATOR_PROPERTIES request{};
    bool readOnly;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        request.cBuffers = m_cBuffers;
        request.cbBuffer = m_cbBuffer;
        readOnly = m_readOnly;
    }
    // An explicit size wins, then the frame size of the connected type, then 65536 for types that
    // tell no size. With m_cbBuffer at 0 and a sample size of 6144, the request is for 6144 bytes.
    if (request.cbBuffer <= 0)
        request.cbBuffer = FrameBytes(mt);
    if (request.cbBuffer <= 0)
        request.cbBuffer = 65536;
    request.cbAlign = 1;
    request.cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    hr = input->NotifyAllocator(allocator, readOnly ? TRUE : FALSE);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded on failure too, so a test can read why the receiver refused. A second attempt with
    // the other allocator overwrites it.
    m_notifyResult = hr;
    if (FAILED(hr))
        return hr;
    m_allocator = allocator;
    m_actual = actual;
    return S_OK;
}

HRESULT TestSource::DecideAllocator(IPin *pReceivePin, const AM_MEDIA_TYPE &mt)
{
    ComPtr<IMemInputPin> input;
    HRESULT hr = pReceivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(input.GetAddressOf()));
    // Samples travel only through IMemInputPin, so a receiver without it cannot be fed.
    if (FAILED(hr))
        return VFW_E_NO_TRANSPORT;
    bool own;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        own = m_ownAllocator;
    }
    if (!own)
    {
        ComPtr<IMemAllocator> theirs;
        // A receiver that has no allocator, or whose allocator fails in TryAllocator, is not an
        // error yet: control falls through to the standard memory allocator below.
        if (SUCCEEDED(input->GetAllocator(theirs.GetAddressOf())) && theirs)
        {
            hr = TryAllocator(input.Get(), theirs.Get(), mt);
            if (SUCCEEDED(hr))
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Set last. DeliverOne wants both m_input and m_allocator, so it reports not
                // connected until negotiation is complete.
                m_input = input;
                return S_OK;
            }
        }
    }
    ComPtr<IMemAllocator> mine;
    hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void **>(mine.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = TryAllocator(input.Get(), mine.Get(), mt);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input = input;
    return S_OK;
}

// Swaps the connection into empty locals under the mutex. m_notifyResult is left alone and stays
// readable after a failed connect. Calling this when nothing is connected does no harm.
void TestSource::ClearConnection()
{
    ComPtr<IPin> peer;
    ComPtr<IMemInputPin> input;
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        peer.Swap(m_peer);
        input.Swap(m_input);
        allocator.Swap(m_allocator);
        m_type = PeerMediaType();
        m_actual = ALLOCATOR_PROPERTIES{};
    }
    // Released outside the lock: the last release of a peer may call back.
}

HRESULT TestSource::PinDisconnect()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counts each call, including those refused for the state or answered S_FALSE because no
        // peer is set.
        ++m_disconnectCalls;
        if (m_state != State_Stopped && !m_allowDisconnectWhilePaused)
            return VFW_E_NOT_STOPPED;
        if (!m_peer)
            return S_FALSE;
    }
    ClearConnection();
    return S_OK;
}

HRESULT TestSource::PinConnectedTo(IPin **pPin)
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

HRESULT TestSource::PinConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_peer)
    {
        // Zeroed so that the caller can free the media type without following stray pointers.
        memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return PeerCopyMediaType(pmt, m_type.Get());
}

HRESULT TestSource::PinQueryAccept(const AM_MEDIA_TYPE *pmt)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_queryAcceptHook;
    }
    // Runs before the count and the last type are updated, so a test that holds the asking thread
    // here does not see this call in QueryAcceptCalls yet.
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_queryAcceptCalls;
    // A null type is counted and recorded as an empty one, and gets E_POINTER in place of the
    // configured result.
    m_lastQueryAccept = pmt != nullptr ? PeerMediaType(*pmt) : PeerMediaType();
    if (pmt == nullptr)
        return E_POINTER;
    return m_queryAcceptResult;
}

HRESULT TestSource::PinEnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *ppEnum = PeerEnumMediaTypes::Create(m_offered);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Streaming

void TestSource::EnsurePushThread()
{
    // Called with m_mutex held.
    if (m_thread == nullptr)
        m_thread = CreateThread(nullptr, 0, PushThreadProc, this, 0, nullptr);
}

// Posts one request and waits until the push thread has served it. After a time-out the request
// stays queued, so its frame may still be delivered later and is served before any newer request.
HRESULT TestSource::PushFrame(DWORD boundMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The thread is created on first use, so a source that never pushes has none.
    EnsurePushThread();
    // Requests are numbered and compared with m_singleDone: if 3 are done and this is number 4,
    // the wait ends once m_singleDone reaches 4.
    LONG request = ++m_singleRequested;
    m_changed.notify_all();
    bool done = m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_singleDone >= request; });
    if (!done)
        return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    return m_singleResult;
}

void TestSource::StartPushing(LONG count, DWORD intervalMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EnsurePushThread();
    // Replaces what was left of an earlier run instead of adding to it.
    m_continuousRemaining = count;
    m_interval = intervalMs;
    m_changed.notify_all();
}

// The total runs over the source's whole life, single and continuous frames together, and is not
// reset by StartPushing.
bool TestSource::WaitPushed(LONG count, DWORD boundMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return m_delivered >= count; });
}

bool TestSource::StopPushing(DWORD boundMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_continuousRemaining = 0;
    m_changed.notify_all();
    // Clearing the count does not recall a frame in progress, so this waits for m_busy to drop and
    // for queued single requests to be served as well. False means the thread may still be inside
    // a downstream call.
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return !m_busy && m_singleDone >= m_singleRequested; });
}

DWORD WINAPI TestSource::PushThreadProc(void *pv)
{
    static_cast<TestSource *>(pv)->PushThread();
    return 0;
}

// Serves single requests and the continuous run from one loop, one frame a round. The mutex is
// held except during the waits and DeliverOne.
void TestSource::PushThread()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        // Any nonzero count is work, so -1 runs until StopPushing sets it to 0.
        m_changed.wait(lock, [&] { return m_quit || m_singleDone < m_singleRequested || m_continuousRemaining != 0; });
        if (m_quit)
            break;
        // Decided before unlocking, so a request posted during delivery is not credited with this
        // frame. Single requests go ahead of a continuous run and do not use up its count.
        const bool single = m_singleDone < m_singleRequested;
        const DWORD interval = m_interval;
        m_busy = true;
        // Delivery may block in GetBuffer or Receive; with the mutex held, Stop and the destructor
        // could not get in to decommit the allocator.
        lock.unlock();

        HRESULT hrGetBuffer = S_OK;
        HRESULT hr = DeliverOne(&hrGetBuffer);

        lock.lock();
        m_busy = false;
        m_lastGetBuffer = hrGetBuffer;
        // A round without a buffer is no delivery: it is counted apart and leaves m_delivered
        // unchanged. A failing Receive still counts as delivered.
        if (FAILED(hrGetBuffer))
            ++m_getBufferFailures;
        else
        {
            ++m_delivered;
            m_receiveResults.push_back(hr);
        }
        // A single request is finished even when GetBuffer failed, so that PushFrame gets the
        // error instead of timing out. A continuous run retries that frame, and its count drops
        // only while above 0: -1 stays endless, and a 0 set by StopPushing during delivery does
        // not turn into -1.
        if (single)
        {
            ++m_singleDone;
            m_singleResult = hr;
        }
        else if (SUCCEEDED(hrGetBuffer) && m_continuousRemaining > 0)
            --m_continuousRemaining;
        m_changed.notify_all();

        if (!single && (interval > 0 || FAILED(hrGetBuffer)))
        {
            // Keeps a failing GetBuffer, as after Stop, from spinning the loop: interval 0 or 1
            // becomes 5 ms, while 10 stays 10. The wait ends early on quit, a single request or
            // StopPushing.
            DWORD pause = FAILED(hrGetBuffer) && interval < 5 ? 5 : interval;
            m_changed.wait_for(lock, std::chrono::milliseconds(pause),
                               [&] { return m_quit || m_singleDone < m_singleRequested || m_continuousRemaining == 0; });
        }
    }
}

// Takes one sample through GetBuffer, fill and Receive. GetBuffer's result is reported apart from
// the return value so that the push thread can tell a missing buffer from a refusal downstream.
HRESULT TestSource::DeliverOne(HRESULT *pGetBufferResult)
{
    ComPtr<IMemAllocator> allocator;
    ComPtr<IMemInputPin> input;
    std::function<void(TestFrame &)> fill;
    LONG frameBytes;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted copies keep the allocator and the input pin alive for this frame even if the pin
        // is disconnected meanwhile.
        allocator = m_allocator;
        input = m_input;
        fill = m_fill;
        frameBytes = FrameBytes(m_type.Get());
    }
    if (!allocator || !input)
    {
        *pGetBufferResult = VFW_E_NOT_CONNECTED;
        return VFW_E_NOT_CONNECTED;
    }
    ComPtr<IMediaSample> sample;
    HRESULT hr = allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, 0);
    *pGetBufferResult = hr;
    if (FAILED(hr))
        return hr;

    TestFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Numbered only once a buffer is in hand, so failed GetBuffer calls leave no gaps in the
        // indices.
        frame.index = m_nextIndex++;
    }
    frame.sample = sample.Get();
    sample->GetPointer(&frame.data);
    frame.size = sample->GetSize();
    // The frame size capped to the buffer: 6144 in a buffer of 8192 gives 6144, in one of 4096
    // gives 4096. An unknown size of 0 uses the whole buffer.
    frame.actualLength = frameBytes > 0 && frameBytes < frame.size ? frameBytes : frame.size;
    // Times are in 100 ns units, about 30 frames a second. Frame 3 runs from 999999 to 1333332,
    // and each stop equals the next start.
    frame.start = REFERENCE_TIME(frame.index) * 333333;
    frame.stop = frame.start + 333333;
    if (fill)
        fill(frame);

    // From here on the frame's fields are applied to the sample, so whatever the fill callback
    // changed takes effect.
    sample->SetActualDataLength(frame.actualLength);
    if (frame.setTimes)
        sample->SetTime(&frame.start, &frame.stop);
    else
        sample->SetTime(nullptr, nullptr);
    sample->SetSyncPoint(frame.syncPoint ? TRUE : FALSE);
    sample->SetDiscontinuity(frame.discontinuity ? TRUE : FALSE);
    sample->SetPreroll(frame.preroll ? TRUE : FALSE);
    if (frame.attachType)
        sample->SetMediaType(&frame.type.Get());
    if (frame.lieActualLength)
    {
        ComPtr<IMediaSample2> sample2;
        if (SUCCEEDED(sample.As(&sample2)))
        {
            AM_SAMPLE2_PROPERTIES props{};
            // Read first so that only lActual differs when the structure is written back. This
            // comes after SetActualDataLength, which would otherwise replace the false length. If
            // the sample lacks IMediaSample2, the plain length stays.
            if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props))))
            {
                props.lActual = frame.liedActualLength;
                sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE *>(&props));
            }
        }
    }
    return input->Receive(sample.Get());
}

// Sends the caller's sample on the caller's thread, past the push thread, so frame counters and
// ReceiveResults do not change.
HRESULT TestSource::Deliver(IMediaSample *sample)
{
    ComPtr<IMemInputPin> input;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        input = m_input;
    }
    if (!input)
        return VFW_E_NOT_CONNECTED;
    return input->Receive(sample);
}

HRESULT TestSource::DeliverEndOfStream()
{
    // Needs only the peer, not the transport, and is not ordered against frames the push thread is
    // delivering.
    ComPtr<IPin> peer = PeerPin();
    return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    ComPtr<IPin> peer = PeerPin();
    return peer ? peer->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::DeliverBeginFlush()
{
    ComPtr<IPin> peer = PeerPin();
    return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT TestSource::DeliverEndFlush()
{
    ComPtr<IPin> peer = PeerPin();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

// IUnknown

STDMETHODIMP TestSource::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // These interfaces form one inheritance chain, so a single IBaseFilter pointer serves them
    // all. IPin is not answered here; the pin is a separate object.
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
    {
        *ppv = static_cast<IBaseFilter *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestSource::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) TestSource::Release()
{
    // The count is kept in a local because m_refs is gone after the delete.
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

// IPersist

STDMETHODIMP TestSource::GetClassID(CLSID *pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = CLSID_TestSource;
    return S_OK;
}

// IMediaFilter

STDMETHODIMP TestSource::Stop()
{
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State_Stopped;
        allocator = m_allocator;
    }
    // Decommit makes a blocked GetBuffer return with an error, which frees the push thread. A
    // continuous run is not cancelled: it keeps retrying and resumes after the next commit.
    if (allocator)
        allocator->Decommit();
    return S_OK;
}

STDMETHODIMP TestSource::Pause()
{
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the step out of Stopped needs a commit; coming from Running, the allocator is
        // already committed and the state alone changes.
        if (m_state == State_Stopped)
            allocator = m_allocator;
    }
    if (allocator)
    {
        HRESULT hr = allocator->Commit();
        // The state stays Stopped when the commit fails.
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP TestSource::Run(REFERENCE_TIME)
{
    ComPtr<IMemAllocator> allocator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Run may be called straight from Stopped, so it commits just as Pause does.
        if (m_state == State_Stopped)
            allocator = m_allocator;
    }
    if (allocator)
    {
        HRESULT hr = allocator->Commit();
        if (FAILED(hr))
            return hr;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = State_Running;
    return S_OK;
}

// The time-out is ignored because state changes are complete when Stop, Pause or Run returns, so
// there is no pending state to wait for.
STDMETHODIMP TestSource::GetState(DWORD, FILTER_STATE *State)
{
    if (State == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *State = m_state;
    return S_OK;
}

STDMETHODIMP TestSource::SetSyncSource(IReferenceClock *pClock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = pClock;
    return S_OK;
}

STDMETHODIMP TestSource::GetSyncSource(IReferenceClock **pClock)
{
    if (pClock == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pClock = m_clock.Get();
    // No clock is a valid answer: the caller gets null with S_OK.
    if (*pClock != nullptr)
        (*pClock)->AddRef();
    return S_OK;
}

// IBaseFilter

STDMETHODIMP TestSource::EnumPins(IEnumPins **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = PeerEnumPins::Create({&m_pin});
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP TestSource::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (Id == nullptr || ppPin == nullptr)
        return E_POINTER;
    // The one pin goes by this exact, case-sensitive id; other ids clear the result.
    if (lstrcmpW(Id, L"Output") != 0)
    {
        *ppPin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *ppPin = &m_pin;
    m_pin.AddRef();
    return S_OK;
}

STDMETHODIMP TestSource::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    lstrcpynW(pInfo->achName, m_name, MAX_FILTER_NAME);
    pInfo->pGraph = m_graph;
    // The caller owns this reference, although the source itself holds none on the graph.
    if (m_graph != nullptr)
        m_graph->AddRef();
    return S_OK;
}

STDMETHODIMP TestSource::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A graph passes null when it removes the filter, which drops the pointer before it can
    // dangle. The name is cleared first, so a null name leaves it empty.
    m_graph = pGraph;
    m_name[0] = 0;
    if (pName != nullptr)
        lstrcpynW(m_name, pName, MAX_FILTER_NAME);
    return S_OK;
}

STDMETHODIMP TestSource::QueryVendorInfo(LPWSTR *)
{
    return E_NOTIMPL;
}
