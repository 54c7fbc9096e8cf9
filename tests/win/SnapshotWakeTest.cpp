// A running snapshot waits for the next frame; whatever makes that frame never come ends the
// wait at once (within a second, far below the 2500 ms wait), and a pause answers it with the
// most recent frame.
#include "SnapshotHandoffFixture.h"

#include <memory>
#include <vector>

namespace
{
enum class Event
{
    FilterStop,
    GraphStop,
    StopBehindABlockedDownstream,
    Flush,
    EndOfStream,
    Pause,
    GraphReleased,
};

struct WakeCase
{
    const char *name;
    Event event;
    // S_FALSE: Wine's graph pauses a running filter before it stops it, so either the most
    // recent frame or E_FAIL will do, as long as the wait ends at once.
    HRESULT expected;
};

// A running graph into TestSink, one frame (0) passed: a snapshot request now waits.
class SnapshotWaitingTest : public SnapshotHandoffTest
{
protected:
    void RunWithAFrame()
    {
        Build(PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight), Downstream::Sink);
        ASSERT_EQ(S_OK, control->Run());
        ASSERT_EQ(State_Running, FilterState());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    }

    static const LONG kWidth = 32, kHeight = 16;
};

class SnapshotWakeTest : public SnapshotWaitingTest, public ::testing::WithParamInterface<WakeCase>
{
protected:
    // Fires the event on its own thread, so that an event that blocks cannot hide a waiter that
    // stays asleep; returns once the event was issued.
    void Fire(Event event, std::unique_ptr<BoundedCall> *pending)
    {
        switch (event)
        {
        case Event::FilterStop:
            ASSERT_EQ(S_OK, filter->Stop());
            break;
        case Event::GraphStop:
            ASSERT_EQ(S_OK, control->Stop());
            break;
        case Event::StopBehindABlockedDownstream:
            // The streaming thread sleeps in the sink's Receive: Stop waits for it.
            pending->reset(new BoundedCall([this] { return control->Stop(); }));
            break;
        case Event::Flush:
            ASSERT_EQ(S_OK, source->DeliverBeginFlush());
            break;
        case Event::EndOfStream:
            ASSERT_EQ(S_OK, source->DeliverEndOfStream());
            break;
        case Event::Pause:
            ASSERT_EQ(S_OK, control->Pause());
            break;
        case Event::GraphReleased:
            control.Reset();
            graph.Reset();
            break;
        }
    }
};

TEST_P(SnapshotWakeTest, TheEventEndsTheWaitAtOnce)
{
    const WakeCase &c = GetParam();
    RunWithAFrame();
    LONG lastFrame = 0;
    if (c.event == Event::StopBehindABlockedDownstream)
    {
        lastFrame = 1;
        sink->SetCallback([](IMediaSample *) { Sleep(2000); });
        source->StartPushing(1, 0);
        ASSERT_TRUE(sink->WaitReceived(2, 1000));
    }
    const LONG size = ImageSize();
    std::vector<BYTE> image(size_t(size), 0xcc);
    LONG capacity = size;
    BoundedCall call([&] { return snap->GetSnapshot(&capacity, image.data()); });
    ASSERT_TRUE(WaitRequestPending()) << c.name << ": the snapshot did not wait";

    std::unique_ptr<BoundedCall> pending;
    Fire(c.event, &pending);
    ASSERT_TRUE(call.Wait(kAtOnce)) << c.name << ": the wait went on after the event";
    const HRESULT hr = call.Result();
    if (c.expected == S_FALSE)
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << c.name << std::hex << hr;
    else
        EXPECT_EQ(c.expected, hr) << c.name << std::hex << hr;
    if (hr == S_OK)
    {
        EXPECT_EQ(lastFrame, ReadSequenceTag(image.data(), size)) << c.name << ": not the most recent frame";
    }
    else
    {
        EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image) << c.name;
    }
    if (pending)
    {
        EXPECT_TRUE(pending->Wait(kSnapshotBound));
        EXPECT_TRUE(source->StopPushing(1000));
    }
    if (c.event == Event::Flush)
    {
        EXPECT_EQ(S_OK, source->DeliverEndFlush());
    }
}

const WakeCase kWakeCases[] = {
    {"FilterStop", Event::FilterStop, E_FAIL},
    {"GraphStop", Event::GraphStop, S_FALSE},
    {"StopBehindABlockedDownstream", Event::StopBehindABlockedDownstream, S_FALSE},
    {"Flush", Event::Flush, E_FAIL},
    {"EndOfStream", Event::EndOfStream, E_FAIL},
    {"Pause", Event::Pause, S_OK},
    {"GraphReleased", Event::GraphReleased, S_FALSE},
};

INSTANTIATE_TEST_SUITE_P(Events, SnapshotWakeTest, ::testing::ValuesIn(kWakeCases),
                         [](const ::testing::TestParamInfo<WakeCase> &info) { return info.param.name; });

class SnapshotAfterEventTest : public SnapshotWaitingTest
{
};

TEST_F(SnapshotAfterEventTest, TheFilterLockedOutByAWaitAnswersOnceAStopEndsIt)
{
    RunWithAFrame();
    const LONG size = ImageSize();
    std::vector<BYTE> image(static_cast<size_t>(size));
    LONG capacity = size;
    BoundedCall call([&] { return snap->GetSnapshot(&capacity, image.data()); });
    ASSERT_FALSE(call.Wait(300));
    // GetFilterState serialises with the waiting call; it answers once the Stop ended the wait.
    ASSERT_EQ(S_OK, filter->Stop());
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, BoundedCall::Run(kAtOnce, [&] { return snap->GetFilterState(&state); }));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_TRUE(call.Wait(kAtOnce));
    EXPECT_EQ(E_FAIL, call.Result());
}
TEST_F(SnapshotAfterEventTest, AStopEndsWhileTheStreamingThreadAsksDownstreamForThePosition)
{
    // A renderer asks upstream for the stop position on its streaming thread (at the end of the
    // stream), inside our Receive or EndOfStream; a Stop meanwhile waits for that thread.
    RunWithAFrame();
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, output.As(&seeking));
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, inside);
    std::atomic<HRESULT> asked{E_PENDING};
    // The Stop decommits the input's allocator under the filter lock before it waits for this
    // thread; a GetBuffer waiting on the emptied pool returns then (failing), so the question is
    // asked once the Stop holds the filter lock.
    ComPtr<IMemAllocator> allocator = source->Allocator();
    ASSERT_TRUE(allocator);
    std::atomic<HRESULT> decommitted{E_PENDING};
    std::atomic<bool> stopping{false}, stoppedFirst{false};
    sink->SetCallback([&](IMediaSample *) {
        std::vector<ComPtr<IMediaSample>> taken;
        for (;;)
        {
            ComPtr<IMediaSample> free;
            if (allocator->GetBuffer(free.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK)
                break;
            taken.push_back(free);
        }
        SetEvent(inside);
        ComPtr<IMediaSample> none;
        decommitted = allocator->GetBuffer(none.GetAddressOf(), nullptr, nullptr, 0);
        stoppedFirst = stopping.load();
        taken.clear();
        LONGLONG stop = 0;
        asked = seeking->GetStopPosition(&stop);
    });
    source->StartPushing(1, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 1000));
    stopping = true;
    EXPECT_EQ(S_OK, BoundedCall::Run(3000, [&] { return filter->Stop(); })) << "Stop and the streaming thread deadlock";
    EXPECT_TRUE(source->StopPushing(1000));
    // Wine's allocator answers a GetBuffer woken by a decommit with VFW_E_TIMEOUT.
    EXPECT_TRUE(FAILED(decommitted.load())) << "the pool was not empty";
    EXPECT_TRUE(stoppedFirst.load()) << "the question came before the Stop";
    EXPECT_NE(E_PENDING, asked.load());
    sink->SetCallback(nullptr);
    CloseHandle(inside);
}
} // namespace
