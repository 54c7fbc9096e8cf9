// The snapshot hand-off under Wine, in Wine's filter graph: TestSource (frames that carry their
// index) -> the filter -> Wine's Null Renderer or TestSink. Running snapshots must be a frame
// sent after the call began, paused ones the most recent frame as it passed, and no snapshot
// may read or write outside the frame and the caller's image, whatever the stream does.
#include "SnapshotHandoffFixture.h"

#include <memory>
#include <mutex>

namespace
{
// Size, capacity and pointer checks

TEST_F(SnapshotHandoffTest, SizeQueryCapacityAndNullPointer)
{
    // The height is negative for a top-down picture, yet the size asked for must come out
    // positive: 720 x 480 x 3 = 1036800 bytes.
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 720, -480));
    LONG size = 0;
    EXPECT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
    EXPECT_EQ(1036800, size);

    std::vector<BYTE> image(1036800, 0xcc);
    // One byte too few. The call must fail, put the needed size back into the variable and leave
    // the image alone, so a caller can allocate again and retry.
    size = 1036799;
    EXPECT_EQ(E_FAIL, snap->GetSnapshot(&size, image.data()));
    EXPECT_EQ(1036800, size);
    // Looking at every 4099th byte keeps this to 253 checks. 4099 shares no factor with the 2160
    // bytes of a row, so the checks fall at varying places within the rows.
    for (size_t i = 0; i < image.size(); i += 4099)
        ASSERT_EQ(0xcc, image[i]) << i;

    EXPECT_EQ(E_FAIL, snap->GetSnapshot(nullptr, image.data()));
    EXPECT_EQ(E_FAIL, snap->GetSnapshot(nullptr, nullptr));
}

TEST_F(SnapshotHandoffTest, UnconnectedFilterLeavesTheSizeAlone)
{
    // Nothing has been built here, so the filter has no input type to work a size out from. 12345
    // is a marker: a failed query must not overwrite it with zero or a guess.
    LONG size = 12345;
    EXPECT_EQ(E_FAIL, snap->GetSnapshot(&size, nullptr));
    EXPECT_EQ(12345, size);
}

// A running snapshot normally waits for the next frame, but before a first frame has passed it
// must fail without waiting. The three calls differ only in the state of the graph.
TEST_F(SnapshotHandoffTest, NoFrameYetFailsAtOnceInEveryState)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16), Downstream::Sink);
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    DWORD elapsed = 0;
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce, &elapsed)) << "stopped";
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce, &elapsed)) << "paused";
    ASSERT_EQ(S_OK, control->Run());
    // Confirms that the filter has really reached the running state, as otherwise the last call
    // would only repeat the paused case.
    ASSERT_EQ(State_Running, FilterState());
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce, &elapsed)) << "running";
    // The image still holds the 0xcc fill, so the failed call wrote nothing to it.
    EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image);
}

// Running

class SnapshotLayoutTest : public SnapshotHandoffTest, public ::testing::WithParamInterface<GUID>
{
};

// The indices of the source bracket the call: one is read before it and one after it, and the
// picture must match a frame between the two. A frame kept from before the call falls below the
// range and is reported as -1.
TEST_P(SnapshotLayoutTest, RunningGivesAWholeFrameSentAfterTheCallBegan)
{
    const GUID subtype = GetParam();
    const LONG w = 32, h = 16;
    Build(PeerVideoType(subtype, w, h));
    RunWithPreroll();
    const LONG size = ImageSize();
    // The image has three bytes a pixel whatever the layout of the stream, so all the subtypes
    // give 32 x 16 x 3 = 1536.
    ASSERT_EQ(w * h * 3, size);
    source->StartPushing(-1, 5);
    for (int round = 0; round < 3; ++round)
    {
        const LONG first = source->NextIndex() - 1; // a frame already taken may pass after the call began
        std::vector<BYTE> image;
        // The image is 16 bytes larger than needed, 1552 instead of 1536, so that writing too far
        // lands in bytes the test can inspect.
        ASSERT_EQ(S_OK, Snapshot(&image, size + 16)) << round;
        // Read after the call has returned, so that it bounds the index of any frame the call can
        // have used.
        const LONG last = source->NextIndex();
        std::vector<BYTE> picture(image.begin(), image.begin() + size);
        LONG index = IdentifyImage(picture, subtype, w, h, first, last);
        EXPECT_NE(-1, index) << LayoutName(subtype) << " round " << round << ": not a frame sent during the call ["
                             << first << ", " << last << "]";
        // Nothing past the image size is written, even with room to spare.
        EXPECT_EQ(std::vector<BYTE>(16, 0xcc), std::vector<BYTE>(image.begin() + size, image.end()));
    }
}

TEST_P(SnapshotLayoutTest, PausedGivesTheMostRecentFrameConverted)
{
    const GUID subtype = GetParam();
    const LONG w = 32, h = 16;
    Build(PeerVideoType(subtype, w, h), Downstream::Sink);
    ASSERT_EQ(S_OK, control->Pause());
    // The frames are numbered 0, 1 and 2, which is why the expected picture below is made from
    // index 2.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Snapshot(&image, w * h * 3, kAtOnce));
    std::vector<BYTE> frame = TaggedFrame(subtype, w, h, 2);
    // The whole picture is compared with a reference conversion, so a wrong row order, colour or
    // plane offset shows up even where the index would still be readable.
    EXPECT_EQ(ReferenceImage(subtype, w, h, frame.data()), image) << LayoutName(subtype);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SnapshotLayoutTest,
                         ::testing::Values(MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB32,
                                           MEDIASUBTYPE_RGB24),
                         [](const ::testing::TestParamInfo<GUID> &info) { return LayoutName(info.param); });

// A request that has timed out must leave nothing behind. The test checks both directions: the
// frame that comes too late is not saved for the next call, and a later request is still served
// once frames flow.
TEST_F(SnapshotHandoffTest, RunningWithoutFramesTimesOutAndALateFrameAnswersNoLaterRequest)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h));
    RunWithPreroll();
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    DWORD elapsed = 0;
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kSnapshotBound, &elapsed));
    // The lower limit tells a real wait from an immediate failure; the preroll has already passed
    // a frame, so the filter has reason to wait for another.
    EXPECT_GE(elapsed, 2400u);

    // Nobody waits now: this frame must not be kept as the answer to the next request.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kSnapshotBound, &elapsed));
    EXPECT_GE(elapsed, 2400u);
    EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image);

    // And the request path still works afterwards.
    source->StartPushing(-1, 5);
    const LONG first = source->NextIndex() - 1; // a frame already taken may pass after the call began
    ASSERT_EQ(S_OK, Snapshot(&image, size));
    // A lower bound is enough here: a frame left over from the requests that timed out would carry
    // a smaller index.
    EXPECT_GE(ReadSequenceTag(image.data(), size), first);
}

// Paused

class SnapshotBuffersTest : public SnapshotHandoffTest, public ::testing::WithParamInterface<LONG>
{
};

TEST_P(SnapshotBuffersTest, PausedGivesTheFrameAsItPassedAtOnceAndTwice)
{
    const LONG w = 32, h = 16;
    // The parameter is the number of buffers in the source's pool. With one buffer, the second
    // push can succeed only if nothing kept the sample of the first.
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::Sink, GetParam());
    ASSERT_EQ(S_OK, control->Pause());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000)) << "a held sample stalls the source";

    // The frame's buffers go back to the allocator and get new content: a snapshot read from
    // them would show it.
    ComPtr<IMemAllocator> allocator = source->Allocator();
    for (LONG i = 0; i < GetParam(); ++i)
    {
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(S_OK, allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT)) << i;
        BYTE *data = nullptr;
        ASSERT_EQ(S_OK, sample->GetPointer(&data));
        memset(data, 0xee, size_t(sample->GetSize()));
    }

    const LONG size = ImageSize();
    // The second call shows that a paused snapshot does not use up the frame: with no new frame
    // sent, it must give index 2 again.
    for (int call = 0; call < 2; ++call)
    {
        std::vector<BYTE> image;
        ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce)) << call;
        EXPECT_EQ(2, ReadSequenceTag(image.data(), size)) << call;
    }
}

// Counts frames through a whole session: 1 + 20 before the flush and 3 after it. The final index
// and the sink's count rely on these numbers, so changing one push means changing both.
TEST_P(SnapshotBuffersTest, FramesKeepFlowingThroughSnapshotsAndFlushes)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::Sink, GetParam());
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(State_Running, FilterState());
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, source->PushFrame(1000)); // a frame has passed: the request waits
    source->StartPushing(20, 2);
    ASSERT_EQ(S_OK, Snapshot(&image, size));
    // The one frame pushed by hand and the 20 from the pushing thread make 21. Reaching that count
    // shows that the waiting snapshot did not keep a buffer from the source.
    ASSERT_TRUE(source->WaitPushed(21, 3000)) << "a held sample stalls the source";
    EXPECT_TRUE(source->StopPushing(1000));

    // A flush (a seek) in the middle leaves no buffer held either.
    ASSERT_EQ(S_OK, source->DeliverBeginFlush());
    ASSERT_EQ(S_OK, source->DeliverEndFlush());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000)) << i;
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    // Frames 21, 22 and 23 followed the flush, so the last index is 23, and counting from 0 the
    // sink has received 24.
    EXPECT_EQ(23, ReadSequenceTag(image.data(), size));
    EXPECT_EQ(24, sink->ReceiveCount());
}

// Both sizes are too small for the filter to hold on to a sample, so these runs cover the path
// where it copies the frame.
INSTANTIATE_TEST_SUITE_P(Allocators, SnapshotBuffersTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<LONG> &info) {
                             return std::to_string(info.param) + "Buffers";
                         });

// The streaming thread sits inside the renderer's Receive throughout the calls below. Any lock it
// kept across that delivery and that a snapshot also needs would make them run past their time
// limit.
TEST_F(SnapshotHandoffTest, PausedAnswersWhileTheStreamingThreadIsBlockedDownstream)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::NullRenderer, 1);
    // Pause may return S_FALSE, because a renderer completes the change to paused only when its
    // first frame arrives.
    HRESULT hr = control->Pause();
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    // The renderer holds the frame in Receive while paused.
    EXPECT_EQ(HRESULT_FROM_WIN32(WAIT_TIMEOUT), source->PushFrame(300));
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    // The filter must have recorded frame 0 before passing it downstream, since that delivery has
    // not returned yet.
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(0, ReadSequenceTag(image.data(), size));
    LONG width = 0, height = 0;
    EXPECT_EQ(S_OK, BoundedCall::Run(kAtOnce, [&] { return snap->GetVideoSize(&width, &height); }));
    // Stop has to come before StopPushing: it releases the renderer's Receive, and until then the
    // pushing thread cannot finish.
    EXPECT_EQ(S_OK, BoundedCall::Run(kAtOnce, [&] { return control->Stop(); }));
    EXPECT_TRUE(source->StopPushing(1000));
}

TEST_F(SnapshotHandoffTest, StoppedFailsAndARecommitShowsNoStaleMemory)
{
    const LONG w = 32, h = 16;
    // With a single buffer both frames use the same memory, so a sample still held would keep the
    // whole pool from being freed.
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::Sink, 1);
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, control->Stop());
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image);

    // Nobody holds a sample: the decommitted allocator has given its memory back.
    ASSERT_EQ(2, sink->ReceiveCount());
    MEMORY_BASIC_INFORMATION info{};
    // Only the address of the second frame is used here. VirtualQuery reports on the page without
    // reading it, so the check works even when the memory is gone.
    ASSERT_NE(0u, VirtualQuery(sink->Received()[1].data, &info, sizeof(info)));
    EXPECT_EQ(DWORD(MEM_FREE), info.State);

    // Pausing again recommits the allocator, whose memory may come back at the same address
    // with other content; the snapshot is the last frame's true content or a failure.
    ASSERT_EQ(S_OK, control->Pause());
    ComPtr<IMemAllocator> allocator = source->Allocator();
    {
        ComPtr<IMediaSample> sample;
        ASSERT_EQ(S_OK, allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
        BYTE *data = nullptr;
        ASSERT_EQ(S_OK, sample->GetPointer(&data));
        // Fills the recommitted buffer with other content. A snapshot that read through an old
        // pointer would find 0xee bytes here instead of index 1.
        memset(data, 0xee, size_t(sample->GetSize()));
    }
    HRESULT hr = Snapshot(&image, size, kAtOnce);
    if (hr == S_OK)
        EXPECT_EQ(1, ReadSequenceTag(image.data(), size));
    else
        EXPECT_EQ(E_FAIL, hr);
}

// The snapshot is taken from inside the delivery of a frame. It waits for the next frame, which
// the same thread would have to deliver, so only the time-out can end the wait.
TEST_F(SnapshotHandoffTest, ACallOnTheStreamingThreadEndsByItsTimeOut)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::Sink);
    const LONG size = ImageSize();
    // The callback writes these on the streaming thread while the test reads them on its own,
    // hence the atomics. Starting at E_PENDING makes a callback that never ran fail the E_FAIL
    // check below.
    std::atomic<HRESULT> inside{E_PENDING};
    std::atomic<DWORD> took{0};
    std::atomic<bool> once{false};
    sink->SetCallback([&](IMediaSample *) {
        // The second frame also runs this callback. Without the flag it would wait for a time-out
        // too, and the one-second push at the end would fail.
        if (once.exchange(true))
            return;
        std::vector<BYTE> image(static_cast<size_t>(size));
        LONG capacity = size;
        const ULONGLONG t0 = GetTickCount64();
        inside = snap->GetSnapshot(&capacity, image.data());
        took = DWORD(GetTickCount64() - t0);
    });
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(State_Running, FilterState());
    // This push needs the long bound, because it cannot return until the snapshot inside it has
    // timed out.
    EXPECT_EQ(S_OK, source->PushFrame(kSnapshotBound)) << "streaming did not resume";
    EXPECT_EQ(E_FAIL, inside.load());
    EXPECT_GE(took.load(), 2400u);
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(2, sink->ReceiveCount());
}

// What the stream carries

TEST_F(SnapshotHandoffTest, ASampleCarryingANewTypeChangesTheSnapshotAndAProbeDoesNot)
{
    const LONG w = 32, h = 16;
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, w, h);
    const PeerMediaType rgb32 = PeerVideoType(MEDIASUBTYPE_RGB32, w, h);
    const PeerMediaType small = PeerVideoType(MEDIASUBTYPE_RGB32, w / 2, h / 2);
    // The buffers are sized for RGB32 although the connection is YUY2: 32 x 16 x 4 = 2048 bytes
    // against 1024. Otherwise the larger frames sent later would not fit.
    Build(yuy2, Downstream::Sink, 2, PeerFrameSize(MEDIASUBTYPE_RGB32, w, h));
    // Frames 1 and 2 are RGB32 (1 carries the type), 3 carries a smaller RGB32 type, 4 goes
    // back to YUY2.
    source->SetFill([&](TestFrame &frame) {
        const PeerMediaType *type = frame.index == 0 || frame.index >= 4 ? &yuy2 : frame.index == 3 ? &small : &rgb32;
        frame.actualLength = LONG(type->Get().lSampleSize);
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
        // The type travels only with the frame where it changes. Frame 2 carries none and must
        // still be read as RGB32, so the filter has to remember the type from frame 1.
        if (frame.index == 1 || frame.index == 3 || frame.index == 4)
        {
            frame.attachType = true;
            frame.type = *type;
        }
    });
    ASSERT_EQ(S_OK, control->Pause());
    // Taken once while the type is YUY2 and used to the end: YUY2 and RGB32 frames of equal
    // geometry give the same 1536 byte image.
    const LONG size = ImageSize();
    std::vector<BYTE> image;

    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(0, IdentifyImage(image, MEDIASUBTYPE_YUY2, w, h, 0, 0));

    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(2, IdentifyImage(image, MEDIASUBTYPE_RGB32, w, h, 2, 2));

    // Probes, accepted or refused, change nothing a snapshot sees.
    PeerMediaType probes[] = {PeerVideoType(MEDIASUBTYPE_RGB24, 64, 64), PeerVideoType(MEDIASUBTYPE_UYVY, w, h), yuy2};
    for (const PeerMediaType &probe : probes)
        input->QueryAccept(&probe.Get());
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(2, IdentifyImage(image, MEDIASUBTYPE_RGB32, w, h, 2, 2));

    // A frame of another size than the connection cannot fill the caller's image.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image);

    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(4, IdentifyImage(image, MEDIASUBTYPE_YUY2, w, h, 4, 4));
}

TEST_F(SnapshotHandoffTest, ASampleLongerThanItsBufferIsReadOnlyToItsEnd)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, w, h), Downstream::Sink);
    source->SetFill([](TestFrame &frame) {
        WriteSequenceTag(frame.data, frame.size, frame.index);
        frame.lieActualLength = true;
        // Claims 1000000 bytes, while a 32 x 16 RGB24 frame has 1536. The length must be limited
        // to the size of the buffer before anything is copied.
        frame.liedActualLength = 1000000;
    });
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(0, ReadSequenceTag(image.data(), size));

    // The same with the frame flush against a page that faults on any read past it.
    const LONG frameBytes = PeerFrameSize(MEDIASUBTYPE_RGB24, w, h);
    GuardedBlock block{size_t(frameBytes)};
    ASSERT_TRUE(block.Ok());
    // Index 7 sets this frame apart from frame 0, so a snapshot still showing the earlier one is
    // noticed.
    WriteSequenceTag(block.Data(), frameBytes, 7);
    MockSample sample(block.Data(), frameBytes);
    sample.actualLength = 1000000;
    EXPECT_EQ(S_OK, source->Deliver(&sample));
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(7, ReadSequenceTag(image.data(), size));
    // The sample lives on the stack, so a reference kept by the filter would outlive it. One
    // reference left means that the filter has given back what it took.
    EXPECT_EQ(1, sample.Refs());
}

TEST_F(SnapshotHandoffTest, BrokenSamplesNeverFaultAndNeverReplaceTheLastFrame)
{
    const LONG w = 32, h = 16;
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, w, h), Downstream::Sink);
    ASSERT_EQ(S_OK, control->Pause());
    // Passes one good frame first. Each broken sample is then judged by whether frame 0 is still
    // there.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const LONG size = ImageSize();
    std::vector<BYTE> image;

    struct BrokenCase
    {
        const char *name;
        bool nullData;
        HRESULT getPointer;
        LONG actual;
    };
    const BrokenCase cases[] = {
        {"null data, S_OK", true, S_OK, 1024},
        {"null data, E_FAIL", true, E_FAIL, 1024},
        {"negative length", false, S_OK, -5},
        {"zero length", false, S_OK, 0},
    };
    // 1024 bytes are exactly one 32 x 16 YUY2 frame, so in each case the pointer or the length is
    // the only thing wrong.
    GuardedBlock block(1024);
    ASSERT_TRUE(block.Ok());
    // The fill differs from the content of frame 0, so a broken sample taken as a picture would
    // not be identified as index 0.
    memset(block.Data(), 0x55, 1024);
    for (const BrokenCase &c : cases)
    {
        MockSample sample(c.nullData ? nullptr : block.Data(), 1024);
        sample.getPointerResult = c.getPointer;
        sample.actualLength = c.actual;
        HRESULT hr = source->Deliver(&sample);
        EXPECT_TRUE(SUCCEEDED(hr) || hr == E_POINTER) << c.name << std::hex << hr;
        HRESULT snapHr = Snapshot(&image, size, kAtOnce);
        // Failing is allowed and so is giving frame 0, but success with any other picture is not.
        if (snapHr == S_OK)
            EXPECT_EQ(0, IdentifyImage(image, MEDIASUBTYPE_YUY2, w, h, 0, 0)) << c.name;
        else
            EXPECT_EQ(E_FAIL, snapHr) << c.name;
        EXPECT_EQ(1, sample.Refs()) << c.name;
    }

    // A frame shorter than the geometry asks for fails, reading nothing past its end.
    GuardedBlock shortBlock(100);
    ASSERT_TRUE(shortBlock.Ok());
    memset(shortBlock.Data(), 0x66, 100);
    MockSample shortSample(shortBlock.Data(), 100);
    // Delivery succeeds although 100 bytes are far less than the 1024 needed: a frame useless for
    // snapshots must not stop the stream.
    EXPECT_EQ(S_OK, source->Deliver(&shortSample));
    EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(std::vector<BYTE>(size_t(size), 0xcc), image);
}

TEST_F(SnapshotHandoffTest, OddWidthWritesNothingPastTheImage)
{
    // 29 x 7 YUY2: odd width, rows that do not fill a whole macro-pixel.
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 29, 7), Downstream::Sink);
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const LONG size = ImageSize();
    // No padding is counted: 29 x 7 x 3 = 609 bytes, though a DIB row of 29 pixels would take 88
    // bytes instead of 87.
    ASSERT_EQ(29 * 7 * 3, size);
    // The block ends where the image ends, so writing the second pixel of the last YUY2 pair in
    // the bottom row would fault at once.
    GuardedBlock imageBlock{size_t(size)};
    ASSERT_TRUE(imageBlock.Ok());
    LONG capacity = size;
    HRESULT hr = BoundedCall::Run(kAtOnce, [&] { return snap->GetSnapshot(&capacity, imageBlock.Data()); });
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
    EXPECT_EQ(size, capacity);
}

// YUY2 rows of odd length (biWidth 7): a target rectangle 6 wide reads whole macro-pixels inside
// each row and gives the image; the full width reads 2 bytes past the last row, so a frame that
// ends with the row is refused and one that holds the 2 bytes converts. Frames flush against a
// guard page.
class SnapshotOddYuy2Test : public SnapshotHandoffTest
{
protected:
    static const LONG kRowLength = 7, kHeight = 4;

    void BuildOddYuy2(LONG targetRight)
    {
        PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, kRowLength, kHeight);
        type.VideoInfo()->rcTarget = RECT{0, 0, targetRight, targetRight ? kHeight : 0};
        ASSERT_NO_FATAL_FAILURE(Build(type, Downstream::Sink));
        ASSERT_EQ(S_OK, control->Pause());
    }

    // Delivers a frame of cbFrame bytes and takes a snapshot of the connection's size.
    HRESULT DeliverAndSnapshot(LONG cbFrame, LONG width, std::vector<BYTE> *pExpected, std::vector<BYTE> *pImage)
    {
        GuardedBlock frame{size_t(cbFrame)};
        EXPECT_TRUE(frame.Ok());
        for (LONG i = 0; i < cbFrame; ++i)
            frame.Data()[i] = BYTE(i * 37 + 11);
        MockSample sample(frame.Data(), cbFrame);
        EXPECT_EQ(S_OK, source->Deliver(&sample));
        const LONG size = ImageSize();
        EXPECT_EQ(width * kHeight * 3, size);
        const HRESULT hr = Snapshot(pImage, size, kAtOnce);
        // Only a frame that holds every byte the image needs has a reference image.
        pExpected->clear();
        if (hr == S_OK)
            *pExpected = ReferenceYuy2Image(kRowLength, width, kHeight, frame.Data());
        return hr;
    }
};

TEST_F(SnapshotOddYuy2Test, ANarrowerTargetGivesTheImage)
{
    ASSERT_NO_FATAL_FAILURE(BuildOddYuy2(6));
    std::vector<BYTE> expected, image;
    ASSERT_EQ(S_OK, DeliverAndSnapshot(kRowLength * 2 * kHeight, 6, &expected, &image));
    EXPECT_EQ(expected, image);
}

TEST_F(SnapshotOddYuy2Test, TheFullWidthNeedsTheBytesPastTheLastRow)
{
    ASSERT_NO_FATAL_FAILURE(BuildOddYuy2(0));
    std::vector<BYTE> expected, image;
    EXPECT_EQ(E_FAIL, DeliverAndSnapshot(kRowLength * 2 * kHeight, kRowLength, &expected, &image));
    EXPECT_EQ(std::vector<BYTE>(image.size(), 0xcc), image);
    ASSERT_EQ(S_OK, DeliverAndSnapshot(kRowLength * 2 * kHeight + 2, kRowLength, &expected, &image));
    EXPECT_EQ(expected, image);
}

// Geometries where row length, visible width and frame size disagree: frames flush against a
// guard page, the image exactly the size the caller was told, also flush against one.
struct GeometryCase
{
    const char *name;
    GUID subtype;
    LONG width, height;
    // Goes into rcTarget of the media type. All zeros stand for the full picture; {8, 0, 24, 8}
    // shows 16 of 32 columns, so the visible width no longer equals the row length.
    RECT target;
    HRESULT expected; // S_FALSE: either S_OK or E_FAIL will do
};

class SnapshotGeometryTest : public SnapshotHandoffTest, public ::testing::WithParamInterface<GeometryCase>
{
};

// The graph is put together by hand because the target rectangle must be set before connecting and
// because the filter may refuse the connection, which counts as a valid outcome for some cases.
TEST_P(SnapshotGeometryTest, NeverReadsOrWritesOutsideFrameAndImage)
{
    const GeometryCase &c = GetParam();
    PeerMediaType type = PeerVideoType(c.subtype, c.width, c.height);
    type.VideoInfo()->rcTarget = c.target;
    const LONG frameBytes = PeerFrameSize(c.subtype, c.width, c.height);
    source->SetOfferedTypes({type});
    source->SetAllocatorProperties(1, frameBytes);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
    sink = TestSink::Create();
    ASSERT_NE(nullptr, sink);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
    if (graph->ConnectDirect(source->Pin(), input.Get(), nullptr) != S_OK)
    {
        // Only cases that expect E_FAIL may end here. One marked S_OK or S_FALSE must connect, and
        // a refusal makes it fail.
        EXPECT_EQ(E_FAIL, c.expected) << c.name << ": refused at connection, so no snapshot can succeed";
        return;
    }
    ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, control->Pause());

    // The frame comes from a guarded block instead of the source's pool, so that a read past its
    // last byte faults rather than returning neighbouring memory.
    GuardedBlock frame{size_t(frameBytes)};
    ASSERT_TRUE(frame.Ok());
    WriteSequenceTag(frame.Data(), frameBytes, 3);
    MockSample sample(frame.Data(), frameBytes);
    // The delivery must succeed even where the snapshot is expected to fail, so bad geometry shows
    // in the snapshot's result and not as a broken stream.
    ASSERT_EQ(S_OK, source->Deliver(&sample));

    const LONG size = ImageSize();
    GuardedBlock image{size_t(size)};
    ASSERT_TRUE(image.Ok());
    LONG capacity = size;
    const HRESULT hr = BoundedCall::Run(kAtOnce, [&] { return snap->GetSnapshot(&capacity, image.Data()); });
    if (c.expected == S_FALSE)
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << c.name << std::hex << hr;
    else
        EXPECT_EQ(c.expected, hr) << c.name;
    // Whether the snapshot worked or not, the size reported back must stay the one the caller was
    // given earlier.
    EXPECT_EQ(size, capacity);
}

const GeometryCase kGeometryCases[] = {
    {"Yuy2OddWidth", MEDIASUBTYPE_YUY2, 29, 7, {0, 0, 0, 0}, S_FALSE},
    {"Yv12OddSize", MEDIASUBTYPE_YV12, 15, 9, {0, 0, 0, 0}, S_FALSE},
    {"Rgb24PaddedRows", MEDIASUBTYPE_RGB24, 29, 7, {0, 0, 0, 0}, S_OK},
    {"Rgb24TopDown", MEDIASUBTYPE_RGB24, 32, -8, {0, 0, 0, 0}, S_OK},
    {"Yuy2NarrowTarget", MEDIASUBTYPE_YUY2, 32, 8, {8, 0, 24, 8}, S_OK},
    {"Rgb32TargetWiderThanRows", MEDIASUBTYPE_RGB32, 16, 8, {0, 0, 32, 8}, E_FAIL},
    {"Yuy2TargetTallerThanFrame", MEDIASUBTYPE_YUY2, 16, 8, {0, 0, 16, 64}, E_FAIL},
    {"Yv12SingleRow", MEDIASUBTYPE_YV12, 16, 1, {0, 0, 0, 0}, E_FAIL},
    // width x height x 3 wraps in 32 bits.
    {"ImageSizeOverflows", MEDIASUBTYPE_RGB24, 65536, 65536, {0, 0, 0, 0}, E_FAIL},
    {"TargetSizeOverflows", MEDIASUBTYPE_YUY2, 16, 8, {0, 0, 65536, 32768}, E_FAIL},
};

// The case names become part of the test names, so a new row needs a unique name made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Geometries, SnapshotGeometryTest, ::testing::ValuesIn(kGeometryCases),
                         [](const ::testing::TestParamInfo<GeometryCase> &info) { return info.param.name; });

// Streaming thread against several callers

TEST_F(SnapshotHandoffTest, StressCallersProbesAndChangingTypes)
{
    StressCallersProbesAndTypes(2);
}
// Only cheap, non-blocking work under the frame lock: none of the sample's methods runs while
// it is held (a source's sample may block in them). Each method checks, from another thread,
// that a call taking the frame lock (GetCounters) answers.
class LockProbingSample : public MockSample
{
public:
    LockProbingSample(BYTE *data, LONG size, ISnapshotControl2 *ctl) : MockSample(data, size), m_ctl(ctl)
    {
    }
    std::vector<std::string> UnderLock()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_underLock;
    }

    STDMETHODIMP GetPointer(BYTE **ppBuffer) override
    {
        Check("GetPointer");
        return MockSample::GetPointer(ppBuffer);
    }
    STDMETHODIMP_(LONG) GetSize() override
    {
        Check("GetSize");
        return MockSample::GetSize();
    }
    STDMETHODIMP GetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd) override
    {
        Check("GetTime");
        return MockSample::GetTime(pStart, pEnd);
    }
    STDMETHODIMP GetMediaTime(LONGLONG *pStart, LONGLONG *pEnd) override
    {
        Check("GetMediaTime");
        return MockSample::GetMediaTime(pStart, pEnd);
    }
    STDMETHODIMP IsSyncPoint() override
    {
        Check("IsSyncPoint");
        return MockSample::IsSyncPoint();
    }
    STDMETHODIMP IsPreroll() override
    {
        Check("IsPreroll");
        return MockSample::IsPreroll();
    }
    STDMETHODIMP IsDiscontinuity() override
    {
        Check("IsDiscontinuity");
        return MockSample::IsDiscontinuity();
    }
    STDMETHODIMP_(LONG) GetActualDataLength() override
    {
        Check("GetActualDataLength");
        return MockSample::GetActualDataLength();
    }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **ppMediaType) override
    {
        Check("GetMediaType");
        return MockSample::GetMediaType(ppMediaType);
    }

private:
    struct Probe
    {
        ComPtr<ISnapshotControl2> ctl;
        HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ~Probe()
        {
            CloseHandle(done);
        }
    };
    static DWORD WINAPI ProbeProc(void *pv)
    {
        std::unique_ptr<std::shared_ptr<Probe>> probe(static_cast<std::shared_ptr<Probe> *>(pv));
        SNAPSHOT_COUNTERS counters{};
        counters.cbSize = sizeof(counters);
        (*probe)->ctl->GetCounters(&counters);
        SetEvent((*probe)->done);
        return 0;
    }
    // A probe that cannot finish stays with its thread, which ends once the lock is free.
    void Check(const char *method)
    {
        auto probe = std::make_shared<Probe>();
        probe->ctl = m_ctl;
        HANDLE thread = CreateThread(nullptr, 0, ProbeProc, new std::shared_ptr<Probe>(probe), 0, nullptr);
        ASSERT_NE(nullptr, thread);
        CloseHandle(thread);
        if (WaitForSingleObject(probe->done, 1000) == WAIT_OBJECT_0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_underLock.push_back(method);
    }

    ISnapshotControl2 *m_ctl;
    std::mutex m_mutex;
    std::vector<std::string> m_underLock;
};

TEST_F(SnapshotHandoffTest, NoSampleMethodRunsUnderTheFrameLock)
{
    ComPtr<ISnapshotControl2> ctl;
    ASSERT_EQ(S_OK, filter.As(&ctl));
    ASSERT_NO_FATAL_FAILURE(Build(PeerVideoType(MEDIASUBTYPE_RGB24, 32, 8), Downstream::Sink));
    ASSERT_EQ(S_OK, control->Pause());
    const LONG frameBytes = 32 * 8 * 3;
    GuardedBlock frame{size_t(frameBytes)};
    ASSERT_TRUE(frame.Ok());
    for (int i = 0; i < 2; ++i)
    {
        LockProbingSample sample(frame.Data(), frameBytes, ctl.Get());
        sample.hasTimes = true;
        ASSERT_EQ(S_OK, source->Deliver(&sample)) << i;
        std::string names;
        for (const std::string &name : sample.UnderLock())
            names += name + " ";
        EXPECT_EQ("", names) << "called under the frame lock, frame " << i;
        ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
        ASSERT_EQ(S_OK, control->Pause());
    }
}
} // namespace
