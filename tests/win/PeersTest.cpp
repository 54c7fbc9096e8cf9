// The hand-written test peers against Wine's real objects: TestSource feeding Wine's Sample
// Grabber and Null Renderer, TestSource feeding TestSink, through Wine's filter graph manager.
// If these fail, every test built on the peers is suspect.
#include "BoundedCall.h"
#include "CountingClock.h"
#include "CountingUnknown.h"
#include "GrabberObserver.h"
#include "GuardedBlock.h"
#include "MockSample.h"
#include "PeerMediaType.h"
#include "SequenceTag.h"
#include "TestSink.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Release returns the count that remains, so after the matching AddRef this is the count before
// the call. The pointer must not be null.
LONG RefCount(IUnknown *p)
{
    p->AddRef();
    return LONG(p->Release());
}

// Gives each test a fresh filter graph, one source and one sink. The test owns a single reference
// on each peer, and TearDown checks that nobody else still holds one.
class PeersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        source = TestSource::Create();
        sink = TestSink::Create();
        ASSERT_NE(nullptr, source);
        ASSERT_NE(nullptr, sink);
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB24, 29, 7)});
    }

    // The order matters: the graph is stopped first, then the graph pointers go, since the graph
    // holds references on its filters. Only then can the peers' last Release return 0, and COM is
    // closed after all of them.
    void TearDown() override
    {
        // Null when SetUp failed early or when the test released the graph itself.
        if (control)
        {
            EXPECT_EQ(S_OK, BoundedCall::Run(2000, WaitStopped()));
        }
        control.Reset();
        grabber.Reset();
        graph.Reset();
        if (source != nullptr)
        {
            EXPECT_EQ(0u, source->Release());
        }
        if (sink != nullptr)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        CoUninitialize();
    }

    // Stops nothing by itself: it returns the call, so that BoundedCall can run it under a time
    // limit and a hanging Stop fails the test instead of blocking it.
    std::function<HRESULT()> WaitStopped()
    {
        return [this] { return control->Stop(); };
    }

    // Waits (bounded) until the graph reports a settled state.
    HRESULT SettledState(OAFilterState *state)
    {
        // Polls up to 100 times, 20 ms each, so about two seconds. If the state never settles the
        // result is VFW_S_STATE_INTERMEDIATE, which is a success code, so callers must compare
        // with S_OK.
        HRESULT hr = E_FAIL;
        for (int i = 0; i < 100; ++i)
        {
            hr = control->GetState(20, state);
            if (hr != VFW_S_STATE_INTERMEDIATE)
                return hr;
        }
        return hr;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> grabber;
    // Raw pointers that carry the test's own reference, given back in TearDown.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

TEST_F(PeersTest, SourceFeedsWineGrabberAndNullRenderer)
{
    const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48);
    source->SetOfferedTypes({type});
    ComPtr<IBaseFilter> renderer;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void **>(grabber.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void **>(renderer.GetAddressOf())));
    ComPtr<ISampleGrabber> grab;
    ASSERT_HRESULT_SUCCEEDED(grabber.As(&grab));
    GrabberObserver observer;
    // Method 0 selects SampleCB, which hands over the sample itself rather than a copied buffer.
    ASSERT_HRESULT_SUCCEEDED(grab->SetCallback(&observer, 0));

    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(grabber.Get(), L"grabber"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"renderer"));
    ComPtr<IPin> grabIn, grabOut, rendIn;
    ASSERT_HRESULT_SUCCEEDED(grabber->FindPin(L"In", grabIn.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(grabber->FindPin(L"Out", grabOut.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(renderer->FindPin(L"In", rendIn.GetAddressOf()));
    // ConnectDirect inserts no further filters, so a refused type fails here instead of being
    // hidden by a converter.
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), grabIn.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(grabOut.Get(), rendIn.Get(), nullptr));
    EXPECT_TRUE(source->IsConnected());
    EXPECT_TRUE(PeerSameMediaType(type.Get(), source->ConnectedType().Get()));
    ASSERT_NE(nullptr, source->Allocator().Get());

    // Run from stopped: the graph runs once the first frame reaches the renderer.
    HRESULT hr = control->Run();
    // S_FALSE is fine too: the change of state may still be under way until a frame arrives.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    ASSERT_EQ(S_OK, source->PushFrame(2000));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, SettledState(&state));
    EXPECT_EQ(State_Running, state);
    // Together with the frame pushed by hand this makes 5, so the tags should run from 0 to 4.
    source->StartPushing(4, 1);
    ASSERT_TRUE(source->WaitPushed(5, 2000));
    ASSERT_TRUE(observer.WaitSamples(5, 2000));
    EXPECT_TRUE(source->StopPushing());

    std::vector<GrabbedSample> samples = observer.Samples();
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // A YUY2 pixel takes 2 bytes, so a 64 by 48 frame is 64 * 48 * 2 = 6144 bytes.
        ASSERT_EQ(size_t(type.Get().lSampleSize), samples[i].bytes.size()) << i;
        // A tag equal to its position shows that no frame was lost, repeated or reordered.
        EXPECT_EQ(LONG(i), ReadSequenceTag(samples[i].bytes.data(), LONG(samples[i].bytes.size()))) << i;
    }
    for (HRESULT r : source->ReceiveResults())
        EXPECT_EQ(S_OK, r);

    ASSERT_EQ(S_OK, BoundedCall::Run(2000, WaitStopped()));
    // Decommitted at Stop: no more buffers.
    EXPECT_EQ(VFW_E_NOT_COMMITTED, source->PushFrame(1000));
    // The grabber outlives this function and the observer does not, so the callback has to be
    // cleared here. A count of 1 then shows the grabber let go of it.
    EXPECT_EQ(S_OK, grab->SetCallback(nullptr, 0));
    EXPECT_EQ(1, observer.Refs());
}

TEST_F(PeersTest, SourceFeedsSinkWithItsAllocator)
{
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
    source->SetReadOnly(true);
    // Asks for a single buffer, which the comparison of the first and last data pointers relies
    // on.
    source->SetAllocatorProperties(1, 0);
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), sink->Pin(), nullptr));
    EXPECT_EQ(1, source->ConnectCalls());
    EXPECT_EQ(1, sink->ReceiveConnectionCalls());
    // Three views of one object: the sink's own allocator, the one it was notified of and the one
    // the source uses.
    EXPECT_EQ(sink->OwnAllocator().Get(), sink->NotifiedAllocator().Get());
    EXPECT_EQ(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    EXPECT_TRUE(sink->NotifiedReadOnly());
    EXPECT_EQ(1, source->ActualAllocatorProperties().cBuffers);
    // A 24-bit row of 29 pixels is 87 bytes, padded to 88 in a DIB, so 7 rows need 616 bytes.
    EXPECT_EQ(LONG(PeerFrameSize(MEDIASUBTYPE_RGB24, 29, 7)), source->ActualAllocatorProperties().cbBuffer);

    ASSERT_EQ(S_OK, control->Pause());
    // Sent ahead of the frames; the sink's record of it is compared further down, after the flush.
    ASSERT_EQ(S_OK, source->DeliverNewSegment(10000, 20000, 1.0));
    source->StartPushing(20, 0);
    ASSERT_TRUE(source->WaitPushed(20, 3000));
    ASSERT_TRUE(sink->WaitReceived(20, 1000));
    std::vector<ReceivedSample> got = sink->Received();
    ASSERT_EQ(20u, got.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(LONG(i), ReadSequenceTag(got[i].bytes.data(), LONG(got[i].bytes.size()))) << i;
        EXPECT_EQ(S_OK, got[i].timeResult) << i;
        // Times are in 100 ns units, so frames are about 33 ms apart; frame 3 starts at 999999.
        EXPECT_EQ(REFERENCE_TIME(i) * 333333, got[i].start) << i;
        // StartPushing delivers from a thread of its own, not from the test's.
        EXPECT_NE(GetCurrentThreadId(), got[i].threadId);
    }
    // One buffer: every frame came through the same memory.
    EXPECT_EQ(got[0].data, got[19].data);

    ASSERT_EQ(S_OK, source->DeliverEndOfStream());
    ASSERT_EQ(S_OK, source->DeliverBeginFlush());
    // While flushing, the sink turns the frame away with S_FALSE and counts it as dropped; that is
    // the 1 expected from DroppedCount below. After the end of the flush frames pass again.
    EXPECT_EQ(S_FALSE, source->PushFrame(1000));
    ASSERT_EQ(S_OK, source->DeliverEndFlush());
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(1, sink->NewSegmentCount());
    REFERENCE_TIME s, e;
    double rate;
    sink->LastNewSegment(&s, &e, &rate);
    EXPECT_EQ(10000, s);
    EXPECT_EQ(20000, e);
    EXPECT_EQ(1.0, rate);
    EXPECT_EQ(1, sink->EndOfStreamCount());
    EXPECT_EQ(1, sink->BeginFlushCount());
    EXPECT_EQ(1, sink->EndFlushCount());
    EXPECT_EQ(1, sink->DroppedCount());

    // Pins refuse to disconnect outside Stopped.
    EXPECT_EQ(VFW_E_NOT_STOPPED, source->Pin()->Disconnect());
    EXPECT_EQ(VFW_E_NOT_STOPPED, sink->Pin()->Disconnect());

    ASSERT_EQ(S_OK, control->Stop());
    EXPECT_EQ(VFW_E_NOT_COMMITTED, source->PushFrame(1000));
    std::vector<BYTE> bytes(64);
    MockSample mock(bytes.data(), LONG(bytes.size()));
    // Deliver is given a finished sample and needs no buffer from the allocator, so this error
    // comes from the stopped state and not from the decommitted allocator.
    EXPECT_EQ(VFW_E_WRONG_STATE, source->Deliver(&mock));
    // The refused sample must not be kept: only the mock's own reference is left.
    EXPECT_EQ(1, mock.Refs());
}

TEST_F(PeersTest, GraphReleaseLeavesPeersWithOnlyOurReferences)
{
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    // This pointer belongs to the same graph object, so it has to go first for the next Reset to
    // reach 0. It also makes TearDown skip its Stop.
    control.Reset();
    // The graph is released while still paused and connected, so its own teardown has to
    // disconnect the pins and drop the filters.
    EXPECT_EQ(0u, graph.Reset());
    EXPECT_FALSE(source->IsConnected());
    EXPECT_FALSE(sink->IsConnected());
    EXPECT_EQ(1, RefCount(source));
    EXPECT_EQ(1, RefCount(sink));
}

TEST_F(PeersTest, RendererModeBlocksReceiveWhilePaused)
{
    sink->SetRendererMode(true);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), sink->Pin(), nullptr));
    // A renderer completes its pause only when a first sample has arrived, hence S_FALSE and the
    // intermediate state.
    EXPECT_EQ(S_FALSE, control->Pause());
    OAFilterState state;
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control->GetState(0, &state));

    // The paused sink holds this frame inside Receive, so the push runs out of its 200 ms while
    // the delivery itself stays pending.
    EXPECT_EQ(HRESULT_FROM_WIN32(WAIT_TIMEOUT), source->PushFrame(200));
    ASSERT_TRUE(sink->WaitBlocked(1000));
    // The held frame is what completes the pause, so the state now settles without further data.
    EXPECT_EQ(S_OK, SettledState(&state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, control->Run());
    // Waits for the pending delivery, which Run has released; the count of 1 below is that same
    // frame.
    EXPECT_TRUE(source->StopPushing(1000));
    EXPECT_FALSE(sink->IsBlocked());
    EXPECT_EQ(1, sink->ReceiveCount());

    // A flush also releases a blocked Receive.
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(HRESULT_FROM_WIN32(WAIT_TIMEOUT), source->PushFrame(200));
    ASSERT_TRUE(sink->WaitBlocked(1000));
    ASSERT_EQ(S_OK, source->DeliverBeginFlush());
    EXPECT_TRUE(source->StopPushing(1000));
    // PushFrame had already given up with a timeout, so the late result of Receive can only be
    // read from the recorded ones.
    EXPECT_EQ(S_FALSE, source->ReceiveResults().back());
    ASSERT_EQ(S_OK, source->DeliverEndFlush());
}

// Allocator choices and sample properties, through TestSink directly (no graph needed: the
// pins connect by themselves).
struct AllocatorCase
{
    // Used as the suffix of the test's name, so it must be unique and made of characters that
    // googletest accepts.
    const char *name;
    bool sourceOwnAllocator;
    TestSink::AllocatorMode sinkMode;
    bool expectSinkAllocator;
};

class PeersAllocatorTest : public PeersTest, public ::testing::WithParamInterface<AllocatorCase>
{
};

// No graph takes part, so the test itself does what a graph would: it pauses and stops both
// filters and disconnects each pin.
TEST_P(PeersAllocatorTest, ConnectsStreamsAndDisconnects)
{
    const AllocatorCase &c = GetParam();
    source->SetUseOwnAllocator(c.sourceOwnAllocator);
    sink->SetAllocatorMode(c.sinkMode);
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    ComPtr<IMemAllocator> notified = sink->NotifiedAllocator();
    ASSERT_NE(nullptr, notified.Get());
    EXPECT_EQ(source->Allocator().Get(), notified.Get());
    EXPECT_EQ(c.expectSinkAllocator, notified.Get() == sink->OwnAllocator().Get());
    // The sink goes first so that it is ready to receive before the source can deliver; stopping
    // runs the other way round.
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, source->Pause());
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(1, sink->ReceiveCount());
    ASSERT_EQ(S_OK, source->Stop());
    ASSERT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(S_OK, sink->Pin()->Disconnect());
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    // A pin that is no longer connected answers S_FALSE, not an error.
    EXPECT_EQ(S_FALSE, source->Pin()->Disconnect());
    notified.Reset();
    EXPECT_EQ(nullptr, source->Allocator().Get());
}

// The sink's allocator is used only when it offers one and the source does not insist on its own;
// in the other two cases the source's is used.
const AllocatorCase kAllocatorCases[] = {
    {"SinksAllocator", false, TestSink::AllocatorMode::Own, true},
    {"SourcesOwnAllocator", true, TestSink::AllocatorMode::Own, false},
    {"SinkWithoutAllocator", false, TestSink::AllocatorMode::NoAllocator, false},
};

INSTANTIATE_TEST_SUITE_P(Peers, PeersAllocatorTest, ::testing::ValuesIn(kAllocatorCases),
                         [](const ::testing::TestParamInfo<AllocatorCase> &info) { return info.param.name; });

TEST_F(PeersTest, FillCallbackShapesTheSample)
{
    CountingUnknown unk;
    PeerMediaType attached = PeerVideoType(MEDIASUBTYPE_RGB32, 16, 16);
    attached.SetUnknown(&unk);
    // Called for each frame before delivery. It captures locals by reference, so it must not be
    // called once they are gone. Frame 0 keeps its defaults, frame 1 carries a type, frame 2
    // claims a false length, and frame 3 is short, untimed and marked as a discontinuity.
    source->SetFill([&](TestFrame &frame) {
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
        if (frame.index == 1)
        {
            frame.attachType = true;
            frame.type = attached;
        }
        if (frame.index == 2)
        {
            frame.lieActualLength = true;
            frame.liedActualLength = 1000000;
        }
        if (frame.index == 3)
        {
            frame.actualLength = 10;
            frame.setTimes = false;
            frame.discontinuity = true;
        }
    });
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, source->Pause());
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000)) << i;
    std::vector<ReceivedSample> got = sink->Received();
    ASSERT_EQ(4u, got.size());
    EXPECT_FALSE(got[0].hasType);
    ASSERT_TRUE(got[1].hasType);
    EXPECT_TRUE(PeerSameMediaType(attached.Get(), got[1].type.Get()));
    EXPECT_FALSE(got[2].hasType);
    // Wine's sample keeps any lActual given through IMediaSample2.
    EXPECT_EQ(1000000, got[2].actualLength);
    // The copied bytes follow the buffer's real size and not the claimed 1000000, so the sink did
    // not read past the buffer.
    EXPECT_EQ(size_t(got[2].size), got[2].bytes.size());
    EXPECT_EQ(10, got[3].actualLength);
    // Follows from setTimes being false: GetTime reports that no time was set.
    EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, got[3].timeResult);
    EXPECT_TRUE(got[3].discontinuity);
    ASSERT_EQ(S_OK, source->Stop());
    ASSERT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(S_OK, sink->Pin()->Disconnect());
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    // Each copy of the attached type holds a reference on unk: those in got, in the sink's records
    // and in attached. All must go before the count can fall back to unk's own 1.
    got.clear();
    sink->ClearReceived();
    source->SetFill(nullptr);
    attached = PeerMediaType();
    EXPECT_EQ(1, unk.Refs());
}

TEST_F(PeersTest, SourceKnobsForConnection)
{
    PeerMediaType rgb = PeerVideoType(MEDIASUBTYPE_RGB24, 8, 8);
    PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 8, 8);
    source->SetOfferedTypes({rgb, yuy2});
    sink->SetAccept([](const AM_MEDIA_TYPE &mt) { return mt.subtype == MEDIASUBTYPE_YUY2; });
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), nullptr));
    // Two attempts: RGB24 was offered first and refused, then YUY2 was accepted.
    EXPECT_EQ(2, sink->ReceiveConnectionCalls());
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, source->Pin()->Connect(sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, sink->Pin()->Disconnect());
    ASSERT_EQ(S_OK, source->Pin()->Disconnect());

    source->SetConnectType(&rgb.Get());
    // The type set by SetConnectType overrides the one passed in, so the sink is offered RGB24 and
    // refuses it although YUY2 was asked for.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, source->Pin()->Connect(sink->Pin(), &yuy2.Get()));
    EXPECT_FALSE(source->IsConnected());

    // Forces the answer whatever the type; the call is still counted and its type recorded.
    source->SetQueryAcceptResult(S_FALSE);
    EXPECT_EQ(S_FALSE, source->Pin()->QueryAccept(&yuy2.Get()));
    EXPECT_EQ(1, source->QueryAcceptCalls());
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), source->LastQueryAcceptType().Get()));

    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, source->Pin()->EnumMediaTypes(types.GetAddressOf()));
    AM_MEDIA_TYPE *got[3] = {};
    ULONG fetched = 0;
    // Three types are asked for and two exist, so Next returns S_FALSE with fetched at 2. Those
    // two belong to the caller, who frees them below.
    EXPECT_EQ(S_FALSE, types->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_TRUE(PeerSameMediaType(rgb.Get(), *got[0]));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), *got[1]));
    PeerDeleteMediaType(got[0]);
    PeerDeleteMediaType(got[1]);

    // The hook runs while the connection is half made: the receiver is connected, no
    // allocator has been notified yet.
    source->SetConnectType(nullptr);
    // No count can be -1, so the value shows if the hook never ran.
    LONG notifiesInHook = -1;
    source->SetConnectHook([&](IPin *receiver) {
        EXPECT_EQ(sink->Pin(), receiver);
        notifiesInHook = sink->NotifyAllocatorCalls();
    });
    // The counter runs on from the earlier connection, so only the difference means anything.
    LONG before = sink->NotifyAllocatorCalls();
    ASSERT_EQ(S_OK, source->Pin()->Connect(sink->Pin(), &yuy2.Get()));
    EXPECT_EQ(before, notifiesInHook);
    EXPECT_EQ(before + 1, sink->NotifyAllocatorCalls());

    // Lifts the rule, seen in the allocator test above, that a pin refuses to disconnect unless
    // stopped.
    source->SetAllowDisconnectWhilePaused(true);
    ASSERT_EQ(S_OK, source->Pause());
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    ASSERT_EQ(S_OK, source->Stop());
    ASSERT_EQ(S_OK, sink->Pin()->Disconnect());
}

TEST_F(PeersTest, CountingClockShowsTheReferencesAFilterKeeps)
{
    CountingClock clock;
    ASSERT_EQ(S_OK, source->SetSyncSource(&clock));
    // One reference is the clock's own and one the source's; GetSyncSource adds a third for its
    // caller.
    EXPECT_EQ(2, clock.Refs());
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(S_OK, source->GetSyncSource(got.GetAddressOf()));
    EXPECT_EQ(&clock, got.Get());
    EXPECT_EQ(3, clock.Refs());
    got.Reset();
    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(S_OK, clock.GetTime(&t0));
    Sleep(20);
    EXPECT_EQ(S_OK, clock.GetTime(&t1));
    EXPECT_GT(t1, t0);
    // The clock is a local object, so the source must drop it before the test returns.
    ASSERT_EQ(S_OK, source->SetSyncSource(nullptr));
    EXPECT_EQ(1, clock.Refs());
}

TEST(PeerHelpers, GuardedBlockEndsAtANoAccessPage)
{
    // The sizes cover an empty block, a single byte, exactly one 4096-byte page and a block that
    // spans two. With 5000 bytes the data has to start 3192 bytes into the first page to end on
    // the page boundary.
    for (size_t size : {size_t(0), size_t(1), size_t(88), size_t(4096), size_t(5000)})
    {
        GuardedBlock block(size);
        ASSERT_TRUE(block.Ok()) << size;
        EXPECT_EQ(block.Data() + size, block.End());
        if (size > 0)
        {
            memset(block.Data(), 0xab, size);
            EXPECT_EQ(0xab, block.Data()[size - 1]);
        }
        MEMORY_BASIC_INFORMATION info{};
        // VirtualQuery reads the protection without touching the page, which would fault.
        ASSERT_NE(0u, VirtualQuery(block.End(), &info, sizeof(info)));
        EXPECT_EQ(DWORD(PAGE_NOACCESS), info.Protect) << size;
    }
}

TEST(PeerHelpers, MockSampleReportsWhatItIsTold)
{
    CountingUnknown unk;
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_RGB32, 640, 480);
    type.SetUnknown(&unk);
    MockSample sample(nullptr, 100);
    sample.actualLength = -5;
    sample.getPointerResult = E_FAIL;
    sample.AttachType(type.Get());
    // Starts non-null so that the check for null proves GetPointer cleared it on failure.
    BYTE *p = reinterpret_cast<BYTE *>(1);
    EXPECT_EQ(E_FAIL, sample.GetPointer(&p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(-5, sample.GetActualDataLength());
    // One byte more than the sample's size of 100. The -5 set directly in the field above bypasses
    // this check.
    EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample.SetActualDataLength(101));
    AM_MEDIA_TYPE *pmt = nullptr;
    ASSERT_EQ(S_OK, sample.GetMediaType(&pmt));
    EXPECT_TRUE(PeerSameMediaType(type.Get(), *pmt));
    // Four holders: unk itself, type, the sample's attached copy and pmt. Freeing pmt and
    // detaching the type leaves 2.
    EXPECT_EQ(4, unk.Refs());
    PeerDeleteMediaType(pmt);
    sample.DetachType();
    EXPECT_EQ(S_FALSE, sample.GetMediaType(&pmt));
    EXPECT_EQ(nullptr, pmt);
    EXPECT_EQ(2, unk.Refs());
    ComPtr<IMediaSample2> sample2;
    ASSERT_EQ(S_OK, sample.QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(sample2.GetAddressOf())));
    EXPECT_EQ(2, sample.Refs());
    sample2.Reset();
    EXPECT_EQ(1, sample.Refs());
}

TEST(PeerHelpers, SequenceTagsDetectTornFrames)
{
    std::vector<BYTE> a(300), b(300);
    WriteSequenceTag(a.data(), 300, 41);
    WriteSequenceTag(b.data(), 300, 42);
    EXPECT_EQ(41, ReadSequenceTag(a.data(), 300));
    EXPECT_EQ(42, ReadSequenceTag(b.data(), 300));
    // Keeps the first half of frame 41 and takes the second from frame 42, as when a buffer is
    // overwritten during a read; the reader finds the disagreement and answers -1.
    memcpy(a.data() + 150, b.data() + 150, 150);
    EXPECT_EQ(-1, ReadSequenceTag(a.data(), 300));
    EXPECT_EQ(-1, ReadSequenceTag(a.data(), 7));
}

TEST(PeerHelpers, BoundedCallReportsBlockingWithoutHanging)
{
    // Manual reset and initially unset, so the call below blocks until SetEvent.
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, gate);
    {
        // The wait has its own 5000 ms limit, so the worker ends even if the gate is never opened.
        // The inner scope destroys the call before the handle it waits on is closed.
        BoundedCall call([gate] { return WaitForSingleObject(gate, 5000) == WAIT_OBJECT_0 ? S_OK : E_FAIL; });
        EXPECT_FALSE(call.Wait(100));
        EXPECT_EQ(E_PENDING, call.Result());
        SetEvent(gate);
        EXPECT_TRUE(call.Wait(1000));
        EXPECT_EQ(S_OK, call.Result());
    }
    EXPECT_EQ(S_FALSE, BoundedCall::Run(1000, [] { return S_FALSE; }));
    CloseHandle(gate);
}
} // namespace
