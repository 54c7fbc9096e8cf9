// TestSink - a hand-written sink filter (plain COM) with one input pin (IPin + IMemInputPin)
// that records everything that arrives.
//
// Knobs (set before connecting or streaming):
//   SetAccept            which types ReceiveConnection/QueryAccept accept (default: any)
//   SetPreferredTypes    what EnumMediaTypes lists
//   SetAllocatorMode     Own: GetAllocator hands out the sink's CLSID_MemoryAllocator;
//                        NoAllocator: VFW_E_NO_ALLOCATOR until one is notified (Wine's Null Renderer)
//   SetNotifyAllocatorResult / SetRefuseForeignAllocator   make NotifyAllocator fail
//   SetReceiveResult     what Receive answers after recording
//   SetRendererMode      Receive blocks while paused until Run, Stop or BeginFlush; Pause from
//                        Stopped answers S_FALSE and GetState VFW_S_STATE_INTERMEDIATE until a
//                        sample (or EndOfStream) arrived
//   SetCallback          runs on the streaming thread inside Receive, after recording
//   SetCopyLimit         how many bytes of each sample are copied (default: all)
// Receive while stopped answers VFW_E_WRONG_STATE, while flushing S_FALSE (neither recorded,
// both counted as dropped). Stop decommits the notified allocator, as the documented input pin
// does (SetDecommitOnStop(false) to leave it alone, as Wine's Null Renderer does).
//
//   TestSink *sink = TestSink::Create();
//   graph->AddFilter(sink, L"sink");
//   graph->ConnectDirect(filterOutput, sink->Pin(), nullptr);
//   ... run, push ...
//   ASSERT_TRUE(sink->WaitReceived(3, 1000));
//   ReceivedSample s = sink->Received()[2];
//   EXPECT_EQ(2, ReadSequenceTag(s.bytes.data(), LONG(s.bytes.size())));
#ifndef QRX_TEST_SINK_H
#define QRX_TEST_SINK_H

#include "PeerMediaType.h"
#include "TestSinkPin.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// {8E2B5C32-7D4A-4F1E-A6C3-2B9E0D5F7A11}
static const CLSID CLSID_TestSink = {0x8e2b5c32, 0x7d4a, 0x4f1e, {0xa6, 0xc3, 0x2b, 0x9e, 0x0d, 0x5f, 0x7a, 0x11}};

struct ReceivedSample
{
    IMediaSample *sample = nullptr; // identity only: not referenced
    BYTE *data = nullptr;
    HRESULT getPointerResult = S_OK;
    LONG size = 0;
    LONG actualLength = 0;
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = S_OK;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool syncPoint = false, preroll = false, discontinuity = false;
    bool hasType = false;
    PeerMediaType type;
    std::vector<BYTE> bytes;        // the first min(actual length, size, copy limit) bytes
    DWORD threadId = 0;
};

class TestSink final : public IBaseFilter
{
public:
    enum class AllocatorMode
    {
        Own,
        NoAllocator,
    };

    static TestSink *Create();
    IPin *Pin() { return &m_pin; }
    IMemInputPin *MemInput() { return &m_pin; }

    // Knobs.
    void SetAccept(std::function<bool(const AM_MEDIA_TYPE &)> accept);
    void SetPreferredTypes(const std::vector<PeerMediaType> &types);
    void SetAllocatorMode(AllocatorMode mode);
    void SetNotifyAllocatorResult(HRESULT hr);
    void SetRefuseForeignAllocator(bool refuse);
    void SetReceiveResult(HRESULT hr);
    void SetRendererMode(bool renderer);
    void SetDecommitOnStop(bool decommit);
    void SetCallback(std::function<void(IMediaSample *)> callback);
    void SetCopyLimit(LONG bytes);

    // What happened.
    bool IsConnected();
    PeerMediaType ConnectedType();
    ComPtr<IPin> Peer();
    LONG ReceiveConnectionCalls();
    LONG DisconnectCalls();
    LONG QueryAcceptCalls();
    LONG NotifyAllocatorCalls();
    ComPtr<IMemAllocator> NotifiedAllocator();
    bool NotifiedReadOnly();
    ComPtr<IMemAllocator> OwnAllocator();
    LONG ReceiveCount();
    LONG DroppedCount();
    std::vector<ReceivedSample> Received();
    void ClearReceived();
    LONG NewSegmentCount();
    void LastNewSegment(REFERENCE_TIME *start, REFERENCE_TIME *stop, double *rate);
    LONG EndOfStreamCount();
    LONG BeginFlushCount();
    LONG EndFlushCount();
    bool IsBlocked();
    FILTER_STATE State();

    // Bounded waits for totals.
    bool WaitReceived(LONG count, DWORD boundMs);
    bool WaitEndOfStream(LONG count, DWORD boundMs);
    bool WaitNewSegment(LONG count, DWORD boundMs);
    bool WaitBeginFlush(LONG count, DWORD boundMs);
    bool WaitEndFlush(LONG count, DWORD boundMs);
    bool WaitBlocked(DWORD boundMs);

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
    friend class TestSinkPin;

    TestSink();
    ~TestSink() = default;

    // Called by the pin.
    HRESULT PinReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt);
    HRESULT PinDisconnect();
    HRESULT PinConnectedTo(IPin **pPin);
    HRESULT PinConnectionMediaType(AM_MEDIA_TYPE *pmt);
    HRESULT PinQueryAccept(const AM_MEDIA_TYPE *pmt);
    HRESULT PinEnumMediaTypes(IEnumMediaTypes **ppEnum);
    HRESULT PinEndOfStream();
    HRESULT PinBeginFlush();
    HRESULT PinEndFlush();
    HRESULT PinNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    HRESULT PinGetAllocator(IMemAllocator **ppAllocator);
    HRESULT PinNotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly);
    HRESULT PinReceive(IMediaSample *pSample);
    HRESULT PinReceiveCanBlock();

    bool WaitCount(const LONG &counter, LONG count, DWORD boundMs);
    ComPtr<IMemAllocator> EnsureOwnAllocator();
    ReceivedSample Record(IMediaSample *pSample, LONG copyLimit);

    volatile LONG m_refs = 1;
    TestSinkPin m_pin;

    std::mutex m_mutex;
    std::condition_variable m_changed;

    // Knobs.
    std::function<bool(const AM_MEDIA_TYPE &)> m_accept;
    std::vector<PeerMediaType> m_preferred;
    AllocatorMode m_allocatorMode = AllocatorMode::Own;
    HRESULT m_notifyResult = S_OK;
    bool m_refuseForeign = false;
    HRESULT m_receiveResult = S_OK;
    bool m_renderer = false;
    bool m_decommitOnStop = true;
    std::function<void(IMediaSample *)> m_callback;
    LONG m_copyLimit = 0x7fffffff;

    // Connection.
    ComPtr<IPin> m_peer;
    PeerMediaType m_type;
    ComPtr<IMemAllocator> m_own;
    ComPtr<IMemAllocator> m_notified;
    bool m_notifiedReadOnly = false;

    // Counters.
    LONG m_receiveConnectionCalls = 0;
    LONG m_disconnectCalls = 0;
    LONG m_queryAcceptCalls = 0;
    LONG m_notifyCalls = 0;
    LONG m_receives = 0;
    LONG m_dropped = 0;
    std::vector<ReceivedSample> m_received;
    LONG m_newSegments = 0;
    REFERENCE_TIME m_segStart = 0, m_segStop = 0;
    double m_segRate = 0;
    LONG m_endOfStreams = 0;
    LONG m_beginFlushes = 0;
    LONG m_endFlushes = 0;

    // Filter and streaming state.
    FILTER_STATE m_state = State_Stopped;
    bool m_flushing = false;
    bool m_haveSample = false;
    LONG m_blocked = 0;
    ComPtr<IReferenceClock> m_clock;
    IFilterGraph *m_graph = nullptr;
    WCHAR m_name[MAX_FILTER_NAME] = {};
};

#endif // QRX_TEST_SINK_H
