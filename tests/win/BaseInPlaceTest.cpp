// The in-place transform base under Wine, on a pass-through filter of its own: allocator rules
// with writable and read-only upstream allocators, reconnection of the other pin on a type
// mismatch in both connection orders, and the state, flush and Receive checks of its pins; and
// where the base answers as the system's own transform filters do: quality control on both pins
// (upstream peers with and without IQualityControl), enumerators skipping past their end, and a
// proposed type whose empty format type leaves the format open whatever block it carries.
#include "TransInPlaceFilter.h"
#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"
#include "TransformFilter.h"

#include "BoundedCall.h"
#include "MockSample.h"
#include "PeerMediaType.h"
#include "QualityRecorder.h"
#include "SequenceTag.h"
#include "TestSink.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace
{
// Neither identity is handed to CoCreateInstance in these tests: both filters are made through
// their own Create, and the value just goes to the base constructor.
const CLSID CLSID_PassFilter = {0x1b7e3c20, 0x59a1, 0x4d0e, {0x9b, 0x44, 0x3e, 0x21, 0x7a, 0x60, 0xc5, 0x11}};
const CLSID CLSID_TwoTypeFilter = {0x1b7e3c23, 0x59a1, 0x4d0e, {0x9b, 0x44, 0x3e, 0x21, 0x7a, 0x60, 0xc5, 0x14}};

// Takes video of any subtype, records every sample Transform sees.
class CPassFilter : public CTransInPlaceFilter
{
public:
    // Returns the filter with one reference that belongs to the caller, or null when the
    // allocation fails. The fixture gives that reference back in TearDown and expects Release to
    // return 0.
    static CPassFilter *Create()
    {
        HRESULT hr = S_OK;
        CPassFilter *p = new (std::nothrow) CPassFilter(&hr);
        if (p)
            p->NonDelegatingAddRef();
        return p;
    }

    // The subtype is left open on purpose of the tests: YUY2 and RGB24 both pass here, so a
    // mismatch between the two pins can be settled by reconnecting with either type.
    HRESULT CheckInputType(const CMediaType *pmt) override
    {
        return pmt->majortype == MEDIATYPE_Video && pmt->formattype == FORMAT_VideoInfo ? S_OK : E_FAIL;
    }

    // Leaves the data as it is and notes the pointer without taking a reference. The entries serve
    // for comparing identity and must not be dereferenced, since the sample may already be back in
    // its allocator.
    HRESULT Transform(IMediaSample *pSample) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(pSample);
        return S_OK;
    }

    // Returns a copy made under the lock, so a caller can walk the list while Transform may still
    // be appending to it.
    std::vector<IMediaSample *> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

    IBaseFilter *Filter() { return this; }
    // Position 0 is the input pin and position 1 the output pin. The tests use both pointers
    // without releasing them, so these calls hand out no reference.
    IPin *In() { return static_cast<IPin *>(GetPin(0)); }
    IPin *Out() { return static_cast<IPin *>(GetPin(1)); }
    // GetPin is called for its side effect, its result being dropped: DirectShow's base classes
    // create the pins on the first GetPin call, and before that there would be no input pin to
    // return.
    IMemInputPin *MemIn()
    {
        GetPin(0);
        return InPlaceInputPin();
    }

private:
    // The final true tells the base that Transform may change the data, though this one does not.
    // That is what obliges the base to copy out of a read-only upstream allocator; with false,
    // such buffers could be passed straight on. Private, so that Create remains the way to make
    // one.
    explicit CPassFilter(HRESULT *phr) : CTransInPlaceFilter(TEXT("pass"), nullptr, CLSID_PassFilter, phr, true) {}

    std::mutex m_mutex;
    std::vector<IMediaSample *> m_seen;
};

// A copying transform whose output offers two types of its own (RGB24, then RGB32), so that
// its output pin's enumerator is the base's.
class CTwoTypeFilter : public CTransformFilter
{
public:
    static CTwoTypeFilter *Create()
    {
        CTwoTypeFilter *p = new (std::nothrow) CTwoTypeFilter();
        if (p)
            p->NonDelegatingAddRef();
        return p;
    }
    // Looks at the major type alone, so any video source will do to connect the input.
    HRESULT CheckInputType(const CMediaType *pmt) override
    {
        return pmt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL;
    }
    HRESULT CheckTransform(const CMediaType *, const CMediaType *) override
    {
        return S_OK;
    }
    // The test that uses this filter connects just the input, so no allocator has to be sized
    // here.
    HRESULT DecideBufferSize(IMemAllocator *, ALLOCATOR_PROPERTIES *) override
    {
        return S_OK;
    }
    // The enumerator learns the end of the list from this answer: 0 gives RGB24, 1 gives RGB32, 2
    // and above report no more items, and a negative position is an error instead of an end. Set
    // has to copy the format block, because t is gone once the method returns.
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override
    {
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 1)
            return VFW_S_NO_MORE_ITEMS;
        const PeerMediaType t = PeerVideoType(iPosition == 0 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, 16, 8);
        return pmt->Set(t.Get());
    }
    IBaseFilter *Filter()
    {
        return this;
    }
    IPin *In()
    {
        return static_cast<IPin *>(GetPin(0));
    }
    IPin *Out()
    {
        return static_cast<IPin *>(GetPin(1));
    }

private:
    CTwoTypeFilter() : CTransformFilter(TEXT("two types"), nullptr, CLSID_TwoTypeFilter)
    {
    }
};

// Drops the HRESULT: a pin without the interface yields an empty pointer, which callers test
// before use. A successful query holds a reference for as long as the result lives.
ComPtr<IQualityControl> QualityOf(IPin *pPin)
{
    ComPtr<IQualityControl> quality;
    pPin->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(quality.GetAddressOf()));
    return quality;
}

// Reads the count by adding a reference and returning what Release reports, which leaves the count
// as it was. The number is meaningful only while no other thread is taking or dropping references.
LONG RefCount(IUnknown *p)
{
    p->AddRef();
    return LONG(p->Release());
}

// Names which of the filter's pins is connected first. The one connected second is where the base
// must reconcile types and allocators with a connection that already exists.
enum class Order
{
    InputFirst,
    OutputFirst
};

// Puts source, pass-through filter and sink into a real filter graph but leaves them unconnected,
// so that each test picks the order and the types. The three raw pointers own a reference apart
// from the graph's, which lets a test inspect the filters and lets TearDown check for leaks.
class BaseInPlaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        filter = CPassFilter::Create();
        source = TestSource::Create();
        sink = TestSink::Create();
        // One offered type by default, the same one that Connect falls back on, so ordinary tests
        // connect without any reconnection. Tests about mismatches replace the list.
        source->SetOfferedTypes({yuy2});
        // Tags each frame with its index so Stream can check order and loss, and marks frame 0
        // alone as a discontinuity. The sample pointer is kept to tell later whether the sink got
        // the same sample or a copy.
        source->SetFill([this](TestFrame &f) {
            WriteSequenceTag(f.data, f.actualLength, f.index);
            f.discontinuity = f.index == 0;
            std::lock_guard<std::mutex> lock(m_mutex);
            pushed.push_back(f.sample);
        });
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter->Filter(), L"pass"));
        ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    }

    // The order matters: streaming stops first, then the graph goes and gives up its references to
    // the filters, and only then can each Release be expected to reach 0. A higher count means
    // that a pin, enumerator or sample leaked a reference. COM is closed last, once its objects
    // are gone.
    void TearDown() override
    {
        EXPECT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
        control.Reset();
        graph.Reset();
        EXPECT_EQ(0u, filter->Release());
        EXPECT_EQ(0u, source->Release());
        EXPECT_EQ(0u, sink->Release());
        CoUninitialize();
    }

    // With the output first there is no upstream type to draw on, so a type must be named; without
    // pmtOut it is yuy2, which the source offers too, and the input then joins without a mismatch.
    // With the input first, a null pmtOut lets the pins agree on the source's type.
    void Connect(Order order, const AM_MEDIA_TYPE *pmtOut = nullptr)
    {
        if (order == Order::InputFirst)
        {
            ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
            ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), pmtOut));
        }
        else
        {
            ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), pmtOut ? pmtOut : &yuy2.Get()));
            ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
        }
    }

    // Pauses, pushes n frames through, and checks every one arrived once with its tag.
    void Stream(LONG n)
    {
        // Pausing is enough for samples to flow, so the graph is not run. The totals count from
        // the start of the test, as the filter's list is not cleared: with n = 3, a second
        // Stream(3) would find 6 entries in Seen and fail.
        EXPECT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
        for (LONG i = 0; i < n; i++)
            ASSERT_EQ(S_OK, source->PushFrame(1000)) << i;
        ASSERT_TRUE(sink->WaitReceived(n, 1000));
        const std::vector<ReceivedSample> got = sink->Received();
        ASSERT_EQ(size_t(n), got.size());
        for (LONG i = 0; i < n; i++)
            EXPECT_EQ(i, ReadSequenceTag(got[i].bytes.data(), LONG(got[i].bytes.size()))) << i;
        // Together with the sink's count this shows that Transform ran once for each frame,
        // neither skipped nor repeated.
        EXPECT_EQ(size_t(n), filter->Seen().size());
    }

    std::vector<IMediaSample *> Pushed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return pushed;
    }

    // Both types pass CheckInputType and differ in subtype, so the filter itself has no reason to
    // prefer one; which type wins is up to the connection logic under test.
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 29, 8);
    const PeerMediaType rgb24 = PeerVideoType(MEDIASUBTYPE_RGB24, 29, 8);
    // In order: type, proportion, lateness and time stamp. The proportion is in thousandths, so
    // 700 asks for 70 percent of the rate; 250000 units of 100 ns are 25 ms late, at stream time
    // 33.3333 ms. The numbers all differ, so a mixed-up field would show.
    const Quality late = {Famine, 700, 250000, 333333};
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    CPassFilter *filter = nullptr;
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
    // Guards pushed, which the fill callback writes and Pushed copies.
    std::mutex m_mutex;
    std::vector<IMediaSample *> pushed;
};

// --- allocators ------------------------------------------------------------------------------

TEST_F(BaseInPlaceTest, WritableUpstreamAllocatorIsSharedAndSamplesPassAsTheyCame)
{
    // A writable upstream allocator allows true in-place work: the sink is told of the source's
    // own allocator, and one sample object travels the whole way without a copy.
    Connect(Order::InputFirst);
    EXPECT_EQ(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    EXPECT_FALSE(sink->NotifiedReadOnly());
    Stream(3);
    const std::vector<ReceivedSample> got = sink->Received();
    const std::vector<IMediaSample *> sent = Pushed();
    ASSERT_EQ(3u, sent.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        SCOPED_TRACE(i);
        // The same pointer at the source, in Transform and at the sink proves that nothing was
        // copied in between.
        EXPECT_EQ(sent[i], got[i].sample);
        EXPECT_EQ(sent[i], filter->Seen()[i]);
        // GetTime answers S_OK when a sample has both a start and a stop time. Frame 2, for
        // example, starts at 2 * 333333 = 666666.
        EXPECT_EQ(S_OK, got[i].timeResult);
        EXPECT_EQ(LONGLONG(i) * 333333, got[i].start);
        EXPECT_TRUE(got[i].syncPoint);
        EXPECT_EQ(i == 0, got[i].discontinuity);
    }
}

// When the output connects there is no source yet, so no upstream allocator to offer. Once the
// input connects, the output's earlier choice has to give way to the source's allocator, or
// samples would be copied for nothing.
TEST_F(BaseInPlaceTest, WritableUpstreamAllocatorSharedWhenOutputConnectsFirst)
{
    sink->SetAllocatorMode(TestSink::AllocatorMode::NoAllocator); // as Wine's Null Renderer
    Connect(Order::OutputFirst);
    EXPECT_EQ(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    Stream(3);
    const std::vector<ReceivedSample> got = sink->Received();
    const std::vector<IMediaSample *> sent = Pushed();
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(sent[i], got[i].sample);
}

// Covers both connection orders, each with and without an allocator offered by the sink. Every
// case builds its own graph and filters, because it ends by checking that all their references are
// gone; of the fixture it borrows just the type.
TEST_F(BaseInPlaceTest, ReadOnlyUpstreamAllocatorIsNeverHandedDownstream)
{
    struct Case
    {
        const char *name;
        Order order;
        TestSink::AllocatorMode mode;
    };
    static const Case cases[] = {
        {"input first, sink allocator", Order::InputFirst, TestSink::AllocatorMode::Own},
        {"input first, no sink allocator", Order::InputFirst, TestSink::AllocatorMode::NoAllocator},
        {"output first, sink allocator", Order::OutputFirst, TestSink::AllocatorMode::Own},
        {"output first, no sink allocator", Order::OutputFirst, TestSink::AllocatorMode::NoAllocator},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        CPassFilter *f = CPassFilter::Create();
        TestSource *src = TestSource::Create();
        TestSink *snk = TestSink::Create();
        src->SetOfferedTypes({yuy2});
        src->SetReadOnly(true);
        snk->SetAllocatorMode(c.mode);
        // The sink leaves the allocator committed on stop, so the VFW_E_NOT_COMMITTED expected
        // after the stop has to come from the filter's own output pin.
        snk->SetDecommitOnStop(false);
        std::vector<std::vector<BYTE>> sentBytes;
        std::vector<IMediaSample *> sent;
        // Frame 1 alone is a preroll, and each frame is cut by 5 bytes after tagging, so a copy
        // that lost the flag or took the full buffer size as length would be noticed. The bytes
        // are saved because the buffer may be reused for a later frame.
        src->SetFill([&](TestFrame &fr) {
            WriteSequenceTag(fr.data, fr.actualLength, fr.index);
            fr.preroll = fr.index == 1;
            fr.actualLength -= 5;
            sent.push_back(fr.sample);
            sentBytes.emplace_back(fr.data, fr.data + fr.actualLength);
        });
        ComPtr<IGraphBuilder> g;
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(g.GetAddressOf())));
        ComPtr<IMediaControl> mc;
        ASSERT_HRESULT_SUCCEEDED(g.As(&mc));
        g->AddFilter(src, L"source");
        g->AddFilter(f->Filter(), L"pass");
        g->AddFilter(snk, L"sink");
        if (c.order == Order::InputFirst)
        {
            ASSERT_EQ(S_OK, g->ConnectDirect(src->Pin(), f->In(), nullptr));
            ASSERT_EQ(S_OK, g->ConnectDirect(f->Out(), snk->Pin(), nullptr));
        }
        else
        {
            ASSERT_EQ(S_OK, g->ConnectDirect(f->Out(), snk->Pin(), &yuy2.Get()));
            ASSERT_EQ(S_OK, g->ConnectDirect(src->Pin(), f->In(), nullptr));
        }
        ComPtr<IMemAllocator> upstream = src->Allocator();
        ComPtr<IMemAllocator> downstream = snk->NotifiedAllocator();
        ASSERT_TRUE(upstream);
        ASSERT_TRUE(downstream);
        // Two allocators are needed here: Transform may write, so it has to work in buffers of the
        // downstream one, which the sink is told are writable.
        EXPECT_NE(upstream.Get(), downstream.Get());
        EXPECT_FALSE(snk->NotifiedReadOnly());

        ASSERT_EQ(S_OK, BoundedCall::Run(1000, [&] { return mc->Pause(); }));
        // Both allocators committed by the pause, without anyone calling Commit by hand.
        for (IMemAllocator *a : {upstream.Get(), downstream.Get()})
        {
            // With AM_GBF_NOWAIT, a committed allocator that has a free buffer answers at once and
            // an uncommitted one fails instead of blocking. The sample goes back at the end of
            // each turn, before frames are pushed, so no buffer is missing from the stream.
            ComPtr<IMediaSample> s;
            EXPECT_EQ(S_OK, a->GetBuffer(s.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
        }
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(S_OK, src->PushFrame(1000));
        ASSERT_TRUE(snk->WaitReceived(3, 1000));
        const std::vector<ReceivedSample> got = snk->Received();
        const std::vector<IMediaSample *> seen = f->Seen();
        ASSERT_EQ(3u, got.size());
        ASSERT_EQ(3u, seen.size());
        for (size_t i = 0; i < 3; i++)
        {
            SCOPED_TRACE(i);
            // A different sample from the source's, yet the same one that Transform saw: the copy
            // is made before Transform, so the read-only original is not touched.
            EXPECT_NE(sent[i], got[i].sample);
            EXPECT_EQ(got[i].sample, seen[i]); // Transform sees the copy
            EXPECT_EQ(sentBytes[i], got[i].bytes);
            // The copy must carry the shortened length, times and flags as well as the bytes.
            // Frame 1, for example, runs from 333333 to 666666 and is the one marked as preroll.
            EXPECT_EQ(LONG(sentBytes[i].size()), got[i].actualLength);
            EXPECT_EQ(S_OK, got[i].timeResult);
            EXPECT_EQ(LONGLONG(i) * 333333, got[i].start);
            EXPECT_EQ(LONGLONG(i + 1) * 333333, got[i].stop);
            EXPECT_TRUE(got[i].syncPoint);
            EXPECT_EQ(i == 1, got[i].preroll);
        }
        ASSERT_EQ(S_OK, BoundedCall::Run(1000, [&] { return mc->Stop(); }));
        for (IMemAllocator *a : {upstream.Get(), downstream.Get()})
        {
            ComPtr<IMediaSample> s;
            EXPECT_EQ(VFW_E_NOT_COMMITTED, a->GetBuffer(s.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
        }
        // The graph lets go of the filters before their counts are checked. The two allocators
        // outlive the filters in the test's own pointers, so a count of 1 then shows that neither
        // pins nor samples still hold them.
        mc.Reset();
        g.Reset();
        EXPECT_EQ(0u, f->Release());
        EXPECT_EQ(0u, src->Release());
        EXPECT_EQ(0u, snk->Release());
        EXPECT_EQ(1, RefCount(upstream.Get()));
        EXPECT_EQ(1, RefCount(downstream.Get()));
    }
}

TEST_F(BaseInPlaceTest, DownstreamRefusingTheUpstreamAllocatorGetsCopies)
{
    // The sink turns down any allocator but its own, so the shared one cannot be used even though
    // it is writable. The filter must fall back on the sink's allocator and copy instead of
    // failing the connection.
    sink->SetRefuseForeignAllocator(true);
    Connect(Order::InputFirst);
    EXPECT_EQ(sink->OwnAllocator().Get(), sink->NotifiedAllocator().Get());
    EXPECT_NE(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    Stream(3);
    EXPECT_NE(Pushed()[0], sink->Received()[0].sample);
}

TEST_F(BaseInPlaceTest, NullRendererLikeSinkWithoutAllocatorConnectsInputFirst)
{
    // The source's allocator is already known when the output connects, so a sink that offers none
    // can simply be given that one.
    sink->SetAllocatorMode(TestSink::AllocatorMode::NoAllocator);
    Connect(Order::InputFirst);
    EXPECT_EQ(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    Stream(2);
}

TEST_F(BaseInPlaceTest, OutputAllocatorCommittedOnPauseAndDecommittedOnStop)
{
    // Keeps the sink out of it, so that the decommit seen at the end is the filter's doing.
    sink->SetDecommitOnStop(false);
    Connect(Order::InputFirst);
    ComPtr<IMemAllocator> a = sink->NotifiedAllocator();
    ComPtr<IMediaSample> s;
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a->GetBuffer(s.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
    // The allocator is the source's, shared, but the source stays stopped and the graph is not
    // involved. A commit seen now can therefore come from nowhere but this filter.
    ASSERT_EQ(S_OK, filter->Filter()->Pause()); // only our filter: its output commits
    EXPECT_EQ(S_OK, a->GetBuffer(s.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
    // The buffer goes back before the stop, because a DirectShow allocator can free its memory
    // only after its outstanding samples have returned.
    s.Reset();
    ASSERT_EQ(S_OK, filter->Filter()->Stop());
    EXPECT_EQ(VFW_E_NOT_COMMITTED, a->GetBuffer(s.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
}

// --- reconnection on a type mismatch ------------------------------------------------------------

TEST_F(BaseInPlaceTest, InputCompletingReconnectsTheOutputWithItsType)
{
    // The output is first fixed to RGB24, which this source does not offer. When the input
    // completes with YUY2, the output has to be reconnected: the sink sees a second
    // ReceiveConnection, while the source's single Connect stands.
    source->SetOfferedTypes({yuy2});
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), &rgb24.Get()));
    ASSERT_EQ(1, sink->ReceiveConnectionCalls());
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
    EXPECT_EQ(1, source->ConnectCalls());
    EXPECT_EQ(2, sink->ReceiveConnectionCalls()); // one reconnection, no ping-pong
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, filter->Out()->ConnectionMediaType(&mt));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), mt));
    // ConnectionMediaType allocates the format block for the caller, so it must be freed before mt
    // is filled again.
    PeerFreeMediaType(mt);
    ASSERT_EQ(S_OK, filter->In()->ConnectionMediaType(&mt));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), mt));
    PeerFreeMediaType(mt);
    Stream(2);
}

TEST_F(BaseInPlaceTest, OutputCompletingReconnectsTheInputWithItsType)
{
    // The mirror case. The source must offer RGB24 too, or it could not follow: the input starts
    // with YUY2, the first type offered, and completing the output as RGB24 makes the source
    // connect a second time while the sink is asked once.
    source->SetOfferedTypes({yuy2, rgb24});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
    ASSERT_TRUE(PeerSameMediaType(yuy2.Get(), source->ConnectedType().Get()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), &rgb24.Get()));
    EXPECT_EQ(2, source->ConnectCalls()); // one reconnection, no ping-pong
    EXPECT_EQ(1, sink->ReceiveConnectionCalls());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), source->ConnectedType().Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), sink->ConnectedType().Get()));
    FILTER_STATE state;
    // S_OK, and not an intermediate state, shows that the reconnection left the filter settled.
    EXPECT_EQ(S_OK, filter->Filter()->GetState(0, &state));
    Stream(2);
}

TEST_F(BaseInPlaceTest, ReconnectionOutsideAGraphFailsCleanly)
{
    // These filters join no graph. The output is RGB24 and the source offers YUY2, so completing
    // the input calls for a reconnection, which only a graph can carry out; the input connection
    // must then fail as a whole.
    CPassFilter *f = CPassFilter::Create();
    TestSource *src = TestSource::Create();
    TestSink *snk = TestSink::Create();
    src->SetOfferedTypes({yuy2});
    ASSERT_EQ(S_OK, f->Out()->Connect(snk->Pin(), &rgb24.Get()));
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, src->Pin()->Connect(f->In(), nullptr));
    // Starts from a bogus non-null pointer, so that the null expected afterwards proves
    // ConnectedTo cleared it on failure.
    IPin *peer = reinterpret_cast<IPin *>(INT_PTR(1));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, f->In()->ConnectedTo(&peer));
    EXPECT_EQ(nullptr, peer);
    EXPECT_FALSE(src->IsConnected());
    // The failure undoes the new input connection alone; the output connection made earlier stays.
    // Each end is then disconnected by itself, as Disconnect acts on one pin.
    EXPECT_TRUE(snk->IsConnected());
    EXPECT_EQ(S_OK, f->Out()->Disconnect());
    EXPECT_EQ(S_OK, snk->Pin()->Disconnect());
    EXPECT_EQ(0u, f->Release());
    EXPECT_EQ(0u, src->Release());
    EXPECT_EQ(0u, snk->Release());
}

// --- connection rules ------------------------------------------------------------------------------

TEST_F(BaseInPlaceTest, ConnectionRules)
{
    // Connect is for output pins, ReceiveConnection for input pins.
    EXPECT_EQ(E_UNEXPECTED, filter->In()->Connect(sink->Pin(), &yuy2.Get()));
    // The filter's pins are called directly here, since the graph would sort out the direction and
    // the wrong call would not reach them.
    EXPECT_EQ(E_UNEXPECTED, filter->Out()->ReceiveConnection(source->Pin(), &yuy2.Get()));
    // Each pin enumerates its peer's types, and nothing while the other pin is unconnected.
    IEnumMediaTypes *types = reinterpret_cast<IEnumMediaTypes *>(INT_PTR(1));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->In()->EnumMediaTypes(&types));
    EXPECT_EQ(nullptr, types);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->Out()->EnumMediaTypes(&types));
    IPin *peer = reinterpret_cast<IPin *>(INT_PTR(1));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->In()->ConnectedTo(&peer));
    EXPECT_EQ(nullptr, peer);
    AM_MEDIA_TYPE mt;
    // Fills the structure with a pattern first, so the empty major type and null format pointer
    // expected below must have been written by the failing call.
    std::memset(&mt, 0xcc, sizeof(mt));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->In()->ConnectionMediaType(&mt));
    EXPECT_EQ(GUID_NULL, mt.majortype);
    EXPECT_EQ(nullptr, mt.pbFormat);

    source->SetOfferedTypes({yuy2, rgb24});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
    ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(S_OK, filter->Out()->EnumMediaTypes(e.GetAddressOf()));
    AM_MEDIA_TYPE *got[3] = {};
    ULONG fetched = 0;
    // Asks for three types where the source offers two: Next hands over both in the source's order
    // and says S_FALSE because it fell short.
    EXPECT_EQ(S_FALSE, e->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), *got[0]));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), *got[1]));
    // Each type returned by Next is an allocation of its own that the caller frees.
    PeerDeleteMediaType(got[0]);
    PeerDeleteMediaType(got[1]);
    ASSERT_EQ(S_OK, filter->In()->ConnectedTo(&peer));
    EXPECT_EQ(source->Pin(), peer);
    // ConnectedTo returned the peer with a reference added, so it is given back here.
    peer->Release();

    // The output asks the upstream about types: its refusal is the pin's.
    source->SetQueryAcceptResult(S_FALSE);
    EXPECT_EQ(S_FALSE, filter->Out()->QueryAccept(&rgb24.Get()));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, graph->ConnectDirect(filter->Out(), sink->Pin(), &rgb24.Get()));
    EXPECT_FALSE(sink->IsConnected());
    source->SetQueryAcceptResult(S_OK);
    // Partial types match against the upstream's list.
    PeerMediaType partial;
    // The format type stays empty, which makes the type partial. The output goes through the
    // source's list, passes over YUY2 and finds RGB24 second; the input, connected as YUY2 so far,
    // has to reconnect to match.
    partial.Get().majortype = MEDIATYPE_Video;
    partial.Get().subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), &partial.Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), sink->ConnectedType().Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), source->ConnectedType().Get())); // input followed

    // No connection changes while paused.
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    EXPECT_EQ(VFW_E_NOT_STOPPED, filter->In()->Disconnect());
    EXPECT_EQ(VFW_E_NOT_STOPPED, filter->Out()->Disconnect());
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Stop(); }));
    EXPECT_EQ(S_OK, filter->Out()->Disconnect());
    // The first Disconnect succeeds, and a second on a pin already free is no error but S_FALSE.
    EXPECT_EQ(S_FALSE, filter->Out()->Disconnect());
    EXPECT_TRUE(sink->IsConnected()); // disconnecting never disconnects the peer
    EXPECT_EQ(S_OK, sink->Pin()->Disconnect());
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    // The refusal comes from the state alone: both pins are free and the type was accepted a
    // moment ago.
    EXPECT_EQ(VFW_E_NOT_STOPPED, filter->Out()->Connect(sink->Pin(), &rgb24.Get()));
}

// --- streaming checks ------------------------------------------------------------------------------

TEST_F(BaseInPlaceTest, ReceiveFlushAndEndOfStreamChecks)
{
    Connect(Order::InputFirst);
    IMemInputPin *in = filter->MemIn();
    BYTE data[64] = {};
    MockSample sample(data, sizeof(data));
    // The null check comes before the state check: the filter is still stopped, yet the answer is
    // E_POINTER and not VFW_E_WRONG_STATE.
    EXPECT_EQ(E_POINTER, in->Receive(nullptr));
    EXPECT_EQ(VFW_E_WRONG_STATE, in->Receive(&sample));
    EXPECT_EQ(VFW_E_WRONG_STATE, filter->In()->EndOfStream());
    // S_OK means yes here: a Receive on this pin may block.
    EXPECT_EQ(S_OK, in->ReceiveCanBlock());
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(E_NOTIMPL, in->GetAllocatorRequirements(&props));
    EXPECT_EQ(E_POINTER, in->NotifyAllocator(nullptr, FALSE));

    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    EXPECT_EQ(S_OK, in->Receive(&sample));
    EXPECT_EQ(1, sink->ReceiveCount());
    EXPECT_EQ(S_OK, filter->In()->BeginFlush());
    EXPECT_EQ(1, sink->BeginFlushCount());
    // Between BeginFlush and EndFlush, samples and the end of stream are turned away with S_FALSE
    // and go no further, so the sink's counts stay at 1 and 0. After EndFlush samples pass again.
    EXPECT_EQ(S_FALSE, in->Receive(&sample));
    EXPECT_EQ(S_FALSE, filter->In()->EndOfStream());
    EXPECT_EQ(1, sink->ReceiveCount());
    EXPECT_EQ(0, sink->EndOfStreamCount());
    EXPECT_EQ(S_OK, filter->In()->EndFlush());
    EXPECT_EQ(1, sink->EndFlushCount());
    EXPECT_EQ(S_OK, in->Receive(&sample));
    EXPECT_EQ(2, sink->ReceiveCount());
    EXPECT_EQ(S_OK, filter->In()->NewSegment(10000, 20000, 1.0));
    EXPECT_EQ(1, sink->NewSegmentCount());
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 0;
    sink->LastNewSegment(&start, &stop, &rate);
    EXPECT_EQ(10000, start);
    EXPECT_EQ(20000, stop);
    EXPECT_EQ(1.0, rate);

    MockSample second(data, sizeof(data));
    // The same sample may occur twice in a batch. Three more deliveries take the sink's count from
    // 2 to 5.
    IMediaSample *batch[3] = {&sample, &second, &sample};
    long processed = 0;
    EXPECT_EQ(S_OK, in->ReceiveMultiple(batch, 3, &processed));
    EXPECT_EQ(3, processed);
    EXPECT_EQ(5, sink->ReceiveCount());
    sink->SetReceiveResult(S_FALSE);
    // The sink refuses the first sample, so the batch ends there with the sink's own answer. The
    // refused sample is not counted as processed, hence 0.
    EXPECT_EQ(S_FALSE, in->ReceiveMultiple(batch, 3, &processed));
    EXPECT_EQ(0, processed);
    EXPECT_EQ(S_OK, filter->In()->EndOfStream());
    EXPECT_EQ(1, sink->EndOfStreamCount());
    EXPECT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Stop(); }));
    EXPECT_EQ(VFW_E_WRONG_STATE, in->Receive(&sample));
    // Back at the one reference the test holds: neither the filter nor the sink kept a sample,
    // including those refused or sent during the flush.
    EXPECT_EQ(1, sample.Refs());
    EXPECT_EQ(1, second.Refs());
}

TEST_F(BaseInPlaceTest, ReceiveWithTheOutputUnconnected)
{
    // The filter is paused directly, so the state is right and the missing downstream peer is the
    // one reason left for Receive and BeginFlush to fail.
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
    ASSERT_EQ(S_OK, filter->Filter()->Pause());
    BYTE data[16] = {};
    MockSample sample(data, sizeof(data));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->MemIn()->Receive(&sample));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, filter->In()->BeginFlush());
    EXPECT_EQ(S_OK, filter->Filter()->Stop());
}

TEST_F(BaseInPlaceTest, PausingWithTheInputUnconnectedEndsTheStreamDownstream)
{
    // An unconnected input gets no end of stream from upstream, so the filter sends one itself
    // when it pauses; a renderer downstream would otherwise wait without end. Returning to paused
    // from running must not send it again.
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), &yuy2.Get()));
    ASSERT_EQ(S_OK, filter->Filter()->Pause());
    EXPECT_EQ(1, sink->EndOfStreamCount());
    ASSERT_EQ(S_OK, filter->Filter()->Run(0));
    ASSERT_EQ(S_OK, filter->Filter()->Pause());
    EXPECT_EQ(1, sink->EndOfStreamCount()); // once per run
    ASSERT_EQ(S_OK, filter->Filter()->Stop());
}

TEST_F(BaseInPlaceTest, StopsDirectlyFromRunning)
{
    Connect(Order::InputFirst);
    // Drives the filter without the graph, which would take it through paused in both directions.
    // Run has to do the missing pause itself, and Stop must cope with a filter that is still
    // running.
    ASSERT_EQ(S_OK, filter->Filter()->Run(12345));
    FILTER_STATE state;
    EXPECT_EQ(S_OK, filter->Filter()->GetState(0, &state));
    EXPECT_EQ(State_Running, state);
    ASSERT_EQ(S_OK, filter->Filter()->Stop());
    EXPECT_EQ(S_OK, filter->Filter()->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
}

TEST_F(BaseInPlaceTest, ClockAndGraphMembership)
{
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     reinterpret_cast<void **>(clock.GetAddressOf())));
    // Counts are compared with this starting value because the system clock may hold references of
    // its own. Setting the clock adds one, GetSyncSource adds another for its caller, and setting
    // null gives the filter's back.
    const LONG start = RefCount(clock.Get());
    ASSERT_EQ(S_OK, filter->Filter()->SetSyncSource(clock.Get()));
    EXPECT_EQ(start + 1, RefCount(clock.Get()));
    IReferenceClock *got = nullptr;
    ASSERT_EQ(S_OK, filter->Filter()->GetSyncSource(&got));
    EXPECT_EQ(clock.Get(), got);
    got->Release();
    ASSERT_EQ(S_OK, filter->Filter()->SetSyncSource(nullptr));
    EXPECT_EQ(start, RefCount(clock.Get()));
    // Having no clock is a valid answer: the call succeeds and returns null.
    EXPECT_EQ(S_OK, filter->Filter()->GetSyncSource(&got));
    EXPECT_EQ(nullptr, got);

    FILTER_INFO info{};
    // Taken when the filter is already in the graph, so the one extra reference seen below is what
    // QueryFilterInfo gives its caller, who must release it.
    const LONG graphRefs = RefCount(graph.Get());
    ASSERT_EQ(S_OK, filter->Filter()->QueryFilterInfo(&info));
    EXPECT_EQ(std::wstring(L"pass"), info.achName);
    ASSERT_NE(nullptr, info.pGraph);
    EXPECT_EQ(graphRefs + 1, RefCount(graph.Get()));
    info.pGraph->Release();
    EXPECT_EQ(graphRefs, RefCount(graph.Get())); // joining keeps no reference
}
} // namespace

// --- quality control ----------------------------------------------------------------------------

TEST_F(BaseInPlaceTest, BothPinsAnswerQualityControlWithTheirOwnIdentity)
{
    for (IPin *pin : {filter->In(), filter->Out()})
    {
        // A pin counts its references on its filter, so the interface obtained from it must raise
        // the filter's count by one. Querying back for IPin must lead to the very same pin.
        const LONG before = RefCount(filter->Filter());
        ComPtr<IQualityControl> quality = QualityOf(pin);
        ASSERT_TRUE(quality) << (pin == filter->In() ? "input" : "output");
        EXPECT_EQ(before + 1, RefCount(filter->Filter()));
        ComPtr<IPin> back;
        EXPECT_EQ(S_OK, quality.As(&back));
        EXPECT_EQ(pin, back.Get());
    }
    // Messages travel upstream: one sent to the input pin is taken and goes nowhere.
    Connect(Order::InputFirst);
    // Lives on the stack while the source hands it out for IQualityControl queries, so it is
    // withdrawn again at the end of the test, before it goes out of scope.
    QualityRecorder upstream;
    source->SetPinInterface(IID_IQualityControl, &upstream);
    ComPtr<IQualityControl> in = QualityOf(filter->In());
    ASSERT_TRUE(in);
    EXPECT_EQ(S_OK, in->Notify(sink, late));
    EXPECT_TRUE(upstream.messages.empty());
    source->SetPinInterface(GUID_NULL, nullptr);
}

TEST_F(BaseInPlaceTest, WithNowhereToSendAMessageTheOutputAnswersNotFound)
{
    ComPtr<IQualityControl> quality = QualityOf(filter->Out());
    ASSERT_TRUE(quality);
    // The same answer has two causes: at first there is no upstream pin, and later there is one
    // that does not offer IQualityControl.
    EXPECT_EQ(VFW_E_NOT_FOUND, quality->Notify(sink, late)) << "input unconnected";
    Connect(Order::InputFirst);
    EXPECT_EQ(VFW_E_NOT_FOUND, quality->Notify(sink, late)) << "the source takes no quality messages";
}

TEST_F(BaseInPlaceTest, TheOutputSendsMessagesToTheInputsSinkElseUpstream)
{
    Connect(Order::InputFirst);
    QualityRecorder upstream;
    // Differs from the S_OK the other recorders return, so the result of Notify tells which of
    // them was asked.
    upstream.answer = S_FALSE;
    source->SetPinInterface(IID_IQualityControl, &upstream);
    ComPtr<IQualityControl> out = QualityOf(filter->Out());
    ComPtr<IQualityControl> in = QualityOf(filter->In());
    ASSERT_TRUE(out && in);

    EXPECT_EQ(S_FALSE, out->Notify(sink, late)) << "the upstream pin's answer";
    ASSERT_EQ(1u, upstream.messages.size());
    // The message is passed on unchanged, but the sender becomes this filter: the upstream pin
    // hears from its direct neighbour and not from the sink that complained.
    EXPECT_EQ(filter->Filter(), upstream.senders[0]) << "sent on by this filter";
    EXPECT_EQ(Famine, upstream.messages[0].Type);
    EXPECT_EQ(700, upstream.messages[0].Proportion);
    EXPECT_EQ(250000, upstream.messages[0].Late);
    EXPECT_EQ(333333, upstream.messages[0].TimeStamp);

    // A sink named on the output pin is not where the output sends messages.
    QualityRecorder outputSink;
    EXPECT_EQ(S_OK, out->SetSink(&outputSink));
    EXPECT_EQ(S_FALSE, out->Notify(sink, late));
    EXPECT_TRUE(outputSink.messages.empty());
    EXPECT_EQ(2u, upstream.messages.size());

    // One named on the input pin is, in place of the upstream pin.
    QualityRecorder inputSink;
    EXPECT_EQ(S_OK, in->SetSink(&inputSink));
    // The input's sink answers S_OK and the upstream count stays at 2, so the message went to one
    // receiver and not to both.
    EXPECT_EQ(S_OK, out->Notify(sink, late));
    ASSERT_EQ(1u, inputSink.messages.size());
    EXPECT_EQ(filter->Filter(), inputSink.senders[0]);
    EXPECT_EQ(2u, upstream.messages.size());
    EXPECT_EQ(S_OK, in->SetSink(nullptr));
    EXPECT_EQ(S_FALSE, out->Notify(sink, late));
    EXPECT_EQ(3u, upstream.messages.size());
    // Both sinks are cleared before the recorders go out of scope. As the pins keep them without a
    // reference, a pointer left behind would dangle.
    EXPECT_EQ(S_OK, out->SetSink(nullptr));
    EXPECT_EQ(1, outputSink.refs) << "sinks are kept without a reference";
    EXPECT_EQ(1, inputSink.refs);
    source->SetPinInterface(GUID_NULL, nullptr);
}

TEST_F(BaseInPlaceTest, AnInputSinkTakesMessagesAlsoWhileUnconnected)
{
    // The sink is consulted before the connection, so a message finds its receiver even though no
    // pin is connected.
    ComPtr<IQualityControl> out = QualityOf(filter->Out());
    ComPtr<IQualityControl> in = QualityOf(filter->In());
    ASSERT_TRUE(out && in);
    QualityRecorder inputSink;
    ASSERT_EQ(S_OK, in->SetSink(&inputSink));
    EXPECT_EQ(S_OK, out->Notify(sink, late));
    EXPECT_EQ(1u, inputSink.messages.size());
    EXPECT_EQ(S_OK, in->SetSink(nullptr));
}

// --- enumerators past their end -----------------------------------------------------------------

TEST_F(BaseInPlaceTest, SkippingPinsPastTheEndLeavesThePosition)
{
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.GetAddressOf()));
    // The filter has two pins, so 3 is one too many. A failed skip has to leave the position at 0,
    // or the Skip(2) that follows could not succeed.
    EXPECT_EQ(S_FALSE, pins->Skip(3));
    EXPECT_EQ(S_OK, pins->Skip(2)) << "the failed skip moved nothing";
    EXPECT_EQ(S_FALSE, pins->Skip(1));
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(S_OK, pins->Skip(1));
    // From position 1, two more would need a third pin; the position stays at 1 and Next returns
    // the output pin.
    EXPECT_EQ(S_FALSE, pins->Skip(2));
    IPin *got = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(S_OK, pins->Next(1, &got, &fetched));
    EXPECT_EQ(filter->Out(), got) << "still after the first pin";
    got->Release();
    EXPECT_EQ(S_OK, pins->Skip(0));
    // The position is 2 by now, and 2 + 4294967295 wraps round to 1 in 32 bits, which looks like a
    // valid position. The count has to be compared with the pins that remain, not added first.
    EXPECT_EQ(S_FALSE, pins->Skip(ULONG(-1)));
}

TEST(BaseEnumMediaTypes, SkippingTypesPastTheEndLeavesThePosition)
{
    // Works without the fixture, so it opens and closes COM itself. The inner block makes sure the
    // graph pointer is gone before CoUninitialize.
    ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
        ComPtr<IGraphBuilder> graph;
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        CTwoTypeFilter *filter = CTwoTypeFilter::Create();
        ASSERT_NE(nullptr, filter);
        TestSource *source = TestSource::Create();
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_YUY2, 16, 8)});
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter->Filter(), L"two"));
        // In DirectShow's base classes a transform's output lists its types only once the input is
        // connected, so this comes before the enumerator.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
        {
            // Kept in a block of its own: the enumerator holds a reference on the pin, and so on
            // the filter, which would spoil the count of 0 expected further down.
            ComPtr<IEnumMediaTypes> types;
            ASSERT_EQ(S_OK, filter->Out()->EnumMediaTypes(types.GetAddressOf()));
            EXPECT_EQ(S_FALSE, types->Skip(3));
            EXPECT_EQ(S_OK, types->Skip(1)) << "the failed skip moved nothing";
            AM_MEDIA_TYPE *pmt = nullptr;
            ULONG fetched = 0;
            ASSERT_EQ(S_OK, types->Next(1, &pmt, &fetched));
            EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, pmt->subtype)) << "the second type";
            PeerDeleteMediaType(pmt);
            EXPECT_EQ(S_OK, types->Reset());
            // Taken as a signed position this count is -1, which GetMediaType answers with
            // E_INVALIDARG and not with the end of the list. The skip must still come out as
            // S_FALSE and leave the position at 0.
            EXPECT_EQ(S_FALSE, types->Skip(ULONG(-1)));
            // Landing exactly on the end is a full success; one step further is not, while a skip
            // of nothing succeeds even there.
            EXPECT_EQ(S_OK, types->Skip(2));
            EXPECT_EQ(S_FALSE, types->Skip(1));
            EXPECT_EQ(S_OK, types->Skip(0));
        }
        graph.Reset();
        EXPECT_EQ(0u, filter->Release());
        EXPECT_EQ(0u, source->Release());
    }
    CoUninitialize();
}

// --- a proposed type with an empty format type ----------------------------------------------------

TEST_F(BaseInPlaceTest, AnEmptyFormatTypeWithABlockIsAWildcard)
{
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
    // The source's own type, its format type emptied: the block it still carries decides nothing.
    PeerMediaType proposed = yuy2;
    proposed.Get().formattype = GUID_NULL;
    ASSERT_NE(0u, proposed.Get().cbFormat);
    ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), proposed.Ptr()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get())) << "the source's type was picked";
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, filter->Out()->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
    PeerFreeMediaType(mt);
    // Disconnecting one pin leaves its peer connected, so both ends are freed before the next
    // attempt.
    ASSERT_EQ(S_OK, graph->Disconnect(filter->Out()));
    ASSERT_EQ(S_OK, graph->Disconnect(sink->Pin()));

    // A block of any other size, or of other bytes, is ignored as well; a subtype that differs
    // still refuses.
    PeerMediaType odd = yuy2;
    // Seven bytes are far fewer than a VIDEOINFOHEADER, so code that read the block as one in
    // spite of the empty format type would run past its end.
    const BYTE junk[7] = {1, 2, 3, 4, 5, 6, 7};
    odd.SetFormat(GUID_NULL, junk, sizeof junk);
    EXPECT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), odd.Ptr()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
    ASSERT_EQ(S_OK, graph->Disconnect(filter->Out()));
    ASSERT_EQ(S_OK, graph->Disconnect(sink->Pin()));
    PeerMediaType other = odd;
    other.Get().subtype = MEDIASUBTYPE_RGB24;
    // The source offers YUY2 alone, so its list holds nothing with this subtype. A partial type
    // that matches nothing gives VFW_E_NO_ACCEPTABLE_TYPES, unlike a complete type the source
    // refuses, which gives VFW_E_TYPE_NOT_ACCEPTED.
    EXPECT_EQ(VFW_E_NO_ACCEPTABLE_TYPES, graph->ConnectDirect(filter->Out(), sink->Pin(), other.Ptr()));
    EXPECT_FALSE(sink->IsConnected());

    // Fully specified, the type is still taken as it is.
    EXPECT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), yuy2.Ptr()));
}
