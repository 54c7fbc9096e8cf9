// TestSource - a hand-written source filter (plain COM) with one output pin and a push thread.
//
// Connection knobs (set before connecting):
//   SetOfferedTypes      what EnumMediaTypes lists and what Connect tries, in order
//   SetConnectType       Connect proposes exactly this type, whatever it is asked for
//   SetQueryAcceptResult QueryAccept's answer (calls and the last type are recorded)
//   SetQueryAcceptHook   runs inside QueryAccept, on the asking thread, before it answers
//   SetAllocatorProperties cBuffers and cbBuffer (0: the connected type's sample size)
//   SetReadOnly          the flag passed to NotifyAllocator
//   SetUseOwnAllocator   own CLSID_MemoryAllocator instead of the input pin's GetAllocator
//   SetAllowDisconnectWhilePaused  Disconnect outside Stopped succeeds instead of VFW_E_NOT_STOPPED
//   SetConnectHook       runs between ReceiveConnection and NotifyAllocator
//   Seeking()            the pin's optional IMediaSeeking (off by default; TestSourceSeeking.h)
//   SetPinInterface      the pin also answers this IID with the given object's (e.g. a recorder
//                        of IQualityControl or IMediaPosition calls); GUID_NULL answers none
// Pause/Run from Stopped commit the allocator, Stop decommits it.
//
// Streaming: frames are taken from the allocator (GetBuffer), filled by the fill callback
// (default: WriteSequenceTag(index) over the actual length) and delivered with Receive on the
// source's own push thread.
//   TestSource *source = TestSource::Create();          // one reference, release it
//   source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48)});
//   graph->AddFilter(source, L"source");
//   graph->ConnectDirect(source->Pin(), filterInput, nullptr);
//   control->Pause();
//   EXPECT_EQ(S_OK, source->PushFrame(1000));          // frame 0, waits until Receive returned
//   source->StartPushing(20, 1);                        // 20 frames, 1 ms apart
//   EXPECT_TRUE(source->WaitPushed(21, 2000));
//   source->StopPushing();
// The fill callback sees a TestFrame and may change the actual length, lie about it through
// IMediaSample2::SetProperties, attach a media type, set times and flags, or write slowly.
// Deliver* send a sample (e.g. a MockSample), EndOfStream, NewSegment or a flush from the
// calling thread.
#ifndef QRX_TEST_SOURCE_H
#define QRX_TEST_SOURCE_H

#include "PeerMediaType.h"
#include "TestSourcePin.h"
#include "TestSourceSeeking.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// {8E2B5C31-7D4A-4F1E-A6C3-2B9E0D5F7A11}
static const CLSID CLSID_TestSource = {0x8e2b5c31, 0x7d4a, 0x4f1e, {0xa6, 0xc3, 0x2b, 0x9e, 0x0d, 0x5f, 0x7a, 0x11}};

struct TestFrame
{
    LONG index = 0;
    IMediaSample *sample = nullptr;
    BYTE *data = nullptr;
    LONG size = 0;               // the buffer's size
    LONG actualLength = 0;       // set with SetActualDataLength (default: frame size, capped)
    bool lieActualLength = false; // then lActual = liedActualLength through IMediaSample2
    LONG liedActualLength = 0;
    bool attachType = false;     // then IMediaSample::SetMediaType(type)
    PeerMediaType type;
    bool setTimes = true;        // default: index * 333333 .. +333333
    REFERENCE_TIME start = 0, stop = 0;
    bool syncPoint = true, discontinuity = false, preroll = false;
};

class TestSource final : public IBaseFilter
{
public:
    static TestSource *Create();
    IPin *Pin() { return &m_pin; }
    TestSourceSeeking &Seeking() { return m_seeking; }

    // Connection knobs.
    void SetOfferedTypes(const std::vector<PeerMediaType> &types);
    void SetConnectType(const AM_MEDIA_TYPE *pmt);
    void SetQueryAcceptResult(HRESULT hr);
    void SetQueryAcceptHook(std::function<void()> hook);
    void SetAllocatorProperties(LONG cBuffers, LONG cbBuffer);
    void SetReadOnly(bool readOnly);
    void SetUseOwnAllocator(bool own);
    void SetAllowDisconnectWhilePaused(bool allow);
    void SetConnectHook(std::function<void(IPin *receiver)> hook);
    void SetPinInterface(const IID &iid, IUnknown *object);

    // What happened.
    LONG ConnectCalls();
    LONG DisconnectCalls();
    LONG QueryAcceptCalls();
    PeerMediaType LastQueryAcceptType();
    bool IsConnected();
    PeerMediaType ConnectedType();
    ComPtr<IPin> Peer();
    ComPtr<IMemAllocator> Allocator();
    ALLOCATOR_PROPERTIES ActualAllocatorProperties();
    HRESULT NotifyAllocatorResult();
    FILTER_STATE State();

    // Streaming.
    void SetFill(std::function<void(TestFrame &)> fill);
    // One frame on the push thread; Receive's result, GetBuffer's failure, or
    // HRESULT_FROM_WIN32(WAIT_TIMEOUT) when it did not complete within boundMs.
    HRESULT PushFrame(DWORD boundMs = 1000);
    // count frames (-1: until StopPushing), intervalMs apart.
    void StartPushing(LONG count, DWORD intervalMs);
    // Until at least count frames were delivered (Receive returned) in total.
    bool WaitPushed(LONG count, DWORD boundMs);
    // Ends continuous pushing; true when the push thread is idle within boundMs.
    bool StopPushing(DWORD boundMs = 2000);
    LONG FramesDelivered();
    LONG NextIndex();
    std::vector<HRESULT> ReceiveResults();
    HRESULT LastGetBufferResult();
    LONG GetBufferFailures();

    HRESULT Deliver(IMediaSample *sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClassID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

private:
    friend class TestSourcePin;

    // The object SetPinInterface named for riid, with a reference, or null.
    ComPtr<IUnknown> PinInterface(REFIID riid);

    TestSource();
    ~TestSource();

    // Called by the pin.
    HRESULT PinConnect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt);
    HRESULT PinDisconnect();
    HRESULT PinConnectedTo(IPin **pPin);
    HRESULT PinConnectionMediaType(AM_MEDIA_TYPE *pmt);
    HRESULT PinQueryAccept(const AM_MEDIA_TYPE *pmt);
    HRESULT PinEnumMediaTypes(IEnumMediaTypes **ppEnum);

    HRESULT DecideAllocator(IPin *pReceivePin, const AM_MEDIA_TYPE &mt);
    HRESULT TryAllocator(IMemInputPin *input, IMemAllocator *allocator, const AM_MEDIA_TYPE &mt);
    void ClearConnection();
    ComPtr<IPin> PeerPin();
    void EnsurePushThread();
    static DWORD WINAPI PushThreadProc(void *pv);
    void PushThread();
    HRESULT DeliverOne(HRESULT *pGetBufferResult);

    volatile LONG m_refs = 1;
    TestSourcePin m_pin;
    TestSourceSeeking m_seeking;

    std::mutex m_mutex;
    std::condition_variable m_changed;

    // Knobs.
    std::vector<PeerMediaType> m_offered;
    bool m_hasConnectType = false;
    PeerMediaType m_connectType;
    HRESULT m_queryAcceptResult = S_OK;
    std::function<void()> m_queryAcceptHook;
    LONG m_cBuffers = 2;
    LONG m_cbBuffer = 0;
    bool m_readOnly = false;
    bool m_ownAllocator = false;
    bool m_allowDisconnectWhilePaused = false;
    std::function<void(IPin *)> m_connectHook;
    IID m_pinIid = GUID_NULL;
    ComPtr<IUnknown> m_pinObject;
    std::function<void(TestFrame &)> m_fill;

    // Counters.
    LONG m_connectCalls = 0;
    LONG m_disconnectCalls = 0;
    LONG m_queryAcceptCalls = 0;
    PeerMediaType m_lastQueryAccept;

    // Connection.
    ComPtr<IPin> m_peer;
    ComPtr<IMemInputPin> m_input;
    PeerMediaType m_type;
    ComPtr<IMemAllocator> m_allocator;
    ALLOCATOR_PROPERTIES m_actual{};
    HRESULT m_notifyResult = S_OK;

    // Filter.
    FILTER_STATE m_state = State_Stopped;
    ComPtr<IReferenceClock> m_clock;
    IFilterGraph *m_graph = nullptr; // not referenced: the graph holds us
    WCHAR m_name[MAX_FILTER_NAME] = {};

    // Push thread.
    HANDLE m_thread = nullptr;
    bool m_quit = false;
    bool m_busy = false;
    LONG m_singleRequested = 0;
    LONG m_singleDone = 0;
    HRESULT m_singleResult = S_OK;
    LONG m_continuousRemaining = 0;
    DWORD m_interval = 0;
    LONG m_delivered = 0;
    LONG m_nextIndex = 0;
    std::vector<HRESULT> m_receiveResults;
    HRESULT m_lastGetBuffer = S_OK;
    LONG m_getBufferFailures = 0;
};

#endif // QRX_TEST_SOURCE_H
