// Keeping the most recent frame without copying it: with a buffer to spare in the pool the
// filter holds the sample itself, tells downstream the allocator is read-only, and lets go of
// the sample at every event after which its buffer must go back; read-only upstream samples
// pass in place. Smaller pools keep the copy, and nothing ever stalls the source.
#include "SnapshotHandoffFixture.h"

#include "BasePin.h"
#include "TransInPlaceFilter.h"

#include "GrabberObserver.h"

#include <new>

namespace
{
const CLSID CLSID_DrawingFilter = {0x1b7e3c21, 0x59a1, 0x4d0e, {0x9b, 0x44, 0x3e, 0x21, 0x7a, 0x60, 0xc5, 0x12}};

// An in-place filter that draws over every frame it passes, as an overlay would.
class CDrawingFilter : public CTransInPlaceFilter
{
public:
    explicit CDrawingFilter(HRESULT *phr)
        : CTransInPlaceFilter(TEXT("drawing"), nullptr, CLSID_DrawingFilter, phr, true)
    {
    }

    HRESULT CheckInputType(const CMediaType *pmt) override
    {
        return pmt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL;
    }

    HRESULT Transform(IMediaSample *pSample) override
    {
        BYTE *data = nullptr;
        if (SUCCEEDED(pSample->GetPointer(&data)) && data)
            memset(data, 0x77, size_t(pSample->GetActualDataLength()));
        return S_OK;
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
};

class SnapshotHoldTest : public SnapshotHandoffTest
{
protected:
    // The buffers of the source's pool that can be taken now, without waiting.
    LONG FreeBuffers(LONG poolSize)
    {
        ComPtr<IMemAllocator> allocator = source->Allocator();
        std::vector<ComPtr<IMediaSample>> taken;
        for (LONG i = 0; i < poolSize; ++i)
        {
            ComPtr<IMediaSample> sample;
            if (allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK)
                break;
            taken.push_back(sample);
        }
        return LONG(taken.size());
    }

    // Paused, three frames (0, 1, 2) passed into TestSink.
    void PauseWithFrames(LONG cBuffers)
    {
        Build(PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight), Downstream::Sink, cBuffers);
        ASSERT_EQ(S_OK, control->Pause());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(S_OK, source->PushFrame(1000)) << "a held sample stalls the source";
    }

    static const LONG kWidth = 32, kHeight = 16;
};

// What the pool size and the upstream's read-only flag make of the allocator downstream sees
// and of the samples it gets.
struct PoolCase
{
    const char *name;
    LONG cBuffers;
    bool upstreamReadOnly;
    bool holds; // the most recent sample is kept: one buffer stays out of the pool
};

class SnapshotPoolTest : public SnapshotHoldTest, public ::testing::WithParamInterface<PoolCase>
{
};

TEST_P(SnapshotPoolTest, SamplesPassInPlaceAndOnlyASparePoolIsHeldFrom)
{
    const PoolCase &c = GetParam();
    source->SetReadOnly(c.upstreamReadOnly);
    std::vector<BYTE *> sent;
    source->SetFill([&](TestFrame &frame) {
        sent.push_back(frame.data);
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
    });
    PauseWithFrames(c.cBuffers);
    EXPECT_EQ(source->Allocator(), sink->NotifiedAllocator()) << c.name << ": downstream got another allocator";
    EXPECT_EQ(c.upstreamReadOnly || c.holds, sink->NotifiedReadOnly()) << c.name;
    // In place: every sample reaches the sink as the buffer the source filled, no copy made.
    const std::vector<ReceivedSample> received = sink->Received();
    ASSERT_EQ(3u, received.size());
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(sent[i], received[i].data) << c.name << " frame " << i;
    EXPECT_EQ(c.holds ? c.cBuffers - 1 : c.cBuffers, FreeBuffers(c.cBuffers)) << c.name;

    // The paused snapshot is the frame as it passed, however the free buffers are rewritten.
    ComPtr<IMemAllocator> allocator = source->Allocator();
    for (LONG i = 0; i < c.cBuffers; ++i)
    {
        ComPtr<IMediaSample> sample;
        if (allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK)
            break;
        BYTE *data = nullptr;
        ASSERT_EQ(S_OK, sample->GetPointer(&data));
        memset(data, 0xee, size_t(sample->GetSize()));
    }
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(2, ReadSequenceTag(image.data(), size)) << c.name;
}

const PoolCase kPoolCases[] = {
    {"OneBufferCopies", 1, false, false},        {"TwoBuffersCopy", 2, false, false},
    {"ThreeBuffersHold", 3, false, true},        {"FourBuffersHold", 4, false, true},
    {"ReadOnlyTwoBuffersCopy", 2, true, false},  {"ReadOnlyThreeBuffersHold", 3, true, true},
    {"ReadOnlyOneBufferCopies", 1, true, false},
};

INSTANTIATE_TEST_SUITE_P(Pools, SnapshotPoolTest, ::testing::ValuesIn(kPoolCases),
                         [](const ::testing::TestParamInfo<PoolCase> &info) { return info.param.name; });

TEST_F(SnapshotHoldTest, TheInputAsksForABufferToSpare)
{
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight), Downstream::Sink);
    ComPtr<IMemInputPin> memInput;
    ASSERT_EQ(S_OK, input.As(&memInput));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, memInput->GetAllocatorRequirements(&props));
    EXPECT_EQ(3, props.cBuffers);
    EXPECT_GE(props.cbAlign, 1);
    EXPECT_EQ(E_POINTER, memInput->GetAllocatorRequirements(nullptr));
}

// Each event after which a held buffer must be back in its pool.
enum class ReleaseEvent
{
    Stop,
    Flush,
    NewType,
    GraphReleased,
};

struct ReleaseCase
{
    const char *name;
    ReleaseEvent event;
};

class SnapshotReleaseTest : public SnapshotHoldTest, public ::testing::WithParamInterface<ReleaseCase>
{
};

TEST_P(SnapshotReleaseTest, TheHeldSampleGoesBackToItsPool)
{
    const ReleaseCase &c = GetParam();
    const LONG cBuffers = 3;
    const PeerMediaType rgb24 = PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight);
    const PeerMediaType rgb32 = PeerVideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight);
    // With NewType frame 3 carries RGB32 and is empty: it changes the type without becoming a
    // frame itself.
    source->SetFill([&](TestFrame &frame) {
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
        if (c.event == ReleaseEvent::NewType && frame.index == 3)
        {
            frame.attachType = true;
            frame.type = rgb32;
            frame.actualLength = 0;
        }
    });
    Build(rgb24, Downstream::Sink, cBuffers, PeerFrameSize(MEDIASUBTYPE_RGB32, kWidth, kHeight));
    ASSERT_EQ(S_OK, control->Pause());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(cBuffers - 1, FreeBuffers(cBuffers)) << "the most recent sample is not held";
    BYTE *frameMemory = sink->Received()[2].data;
    const LONG size = ImageSize();
    std::vector<BYTE> image;

    switch (c.event)
    {
    case ReleaseEvent::Stop: {
        ASSERT_EQ(S_OK, control->Stop());
        // The decommitted pool has given its memory back: nothing holds a buffer of it.
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(0u, VirtualQuery(frameMemory, &info, sizeof(info)));
        EXPECT_EQ(DWORD(MEM_FREE), info.State);
        // The frame itself stays the most recent one, as it does when copied.
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
        EXPECT_EQ(2, ReadSequenceTag(image.data(), size));
        break;
    }
    case ReleaseEvent::Flush:
        ASSERT_EQ(S_OK, source->DeliverBeginFlush());
        EXPECT_EQ(cBuffers, FreeBuffers(cBuffers));
        ASSERT_EQ(S_OK, source->DeliverEndFlush());
        ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
        EXPECT_EQ(2, ReadSequenceTag(image.data(), size)) << "a flush forgot the most recent frame";
        // Holding starts again with the next frame.
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        EXPECT_EQ(cBuffers - 1, FreeBuffers(cBuffers));
        break;
    case ReleaseEvent::NewType:
        // The frame in the old type is dropped with it.
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        EXPECT_EQ(cBuffers, FreeBuffers(cBuffers));
        EXPECT_EQ(E_FAIL, Snapshot(&image, size, kAtOnce));
        break;
    case ReleaseEvent::GraphReleased: {
        ComPtr<IMemAllocator> allocator = source->Allocator();
        control.Reset();
        graph.Reset();
        filter.Reset();
        snap.Reset();
        input.Reset();
        output.Reset();
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(0u, VirtualQuery(frameMemory, &info, sizeof(info)));
        EXPECT_EQ(DWORD(MEM_FREE), info.State);
        break;
    }
    }
}

const ReleaseCase kReleaseCases[] = {
    {"Stop", ReleaseEvent::Stop},
    {"Flush", ReleaseEvent::Flush},
    {"NewType", ReleaseEvent::NewType},
    {"GraphReleased", ReleaseEvent::GraphReleased},
};

INSTANTIATE_TEST_SUITE_P(Events, SnapshotReleaseTest, ::testing::ValuesIn(kReleaseCases),
                         [](const ::testing::TestParamInfo<ReleaseCase> &info) { return info.param.name; });

TEST_F(SnapshotHoldTest, ADownstreamFilterDrawingOnFramesLeavesThePausedSnapshotAlone)
{
    // source -> snapshot filter -> a filter drawing on every frame -> sink
    HRESULT hr = S_OK;
    CDrawingFilter *drawing = new (std::nothrow) CDrawingFilter(&hr);
    ASSERT_NE(nullptr, drawing);
    drawing->NonDelegatingAddRef();
    sink = TestSink::Create();
    ASSERT_NE(nullptr, sink);
    source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight)});
    source->SetAllocatorProperties(3, 0);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(drawing->Filter(), L"drawing"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), drawing->In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(drawing->Out(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, control->Pause());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(3u, sink->Received().size());
    EXPECT_EQ(0x77, sink->Received()[2].bytes[0]) << "the drawing filter did not draw";

    const LONG size = ImageSize();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(2, ReadSequenceTag(image.data(), size)) << "the paused snapshot shows what was drawn downstream";
    EXPECT_EQ(S_OK, control->Stop());
    control.Reset();
    graph.Reset();
    EXPECT_EQ(0u, drawing->NonDelegatingRelease());
}

TEST_F(SnapshotHoldTest, HeldFramesAnswerRunningSnapshotsWhileFramesFlow)
{
    Build(PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight), Downstream::Sink, 3);
    ASSERT_EQ(S_OK, control->Run());
    ASSERT_EQ(State_Running, FilterState());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const LONG size = ImageSize();
    source->StartPushing(-1, 2);
    for (int round = 0; round < 5; ++round)
    {
        const LONG first = source->NextIndex() - 1;
        std::vector<BYTE> image;
        ASSERT_EQ(S_OK, Snapshot(&image, size)) << round;
        EXPECT_GE(ReadSequenceTag(image.data(), size), first) << round;
        ASSERT_EQ(S_OK, source->DeliverBeginFlush());
        ASSERT_EQ(S_OK, source->DeliverEndFlush());
    }
    EXPECT_TRUE(source->StopPushing(1000));
    for (HRESULT r : source->ReceiveResults())
        ASSERT_TRUE(SUCCEEDED(r)) << std::hex << r;
}
TEST_F(SnapshotHoldTest, StressCallersProbesAndChangingTypesWhileHolding)
{
    StressCallersProbesAndTypes(3);
}
class SnapshotGrabberDownstreamTest : public SnapshotHoldTest, public ::testing::WithParamInterface<LONG>
{
};

TEST_P(SnapshotGrabberDownstreamTest, WinesSampleGrabberDownstreamSeesEveryFrameWhetherHeldOrCopied)
{
    // source -> snapshot filter -> Wine's Sample Grabber -> Null Renderer: downstream is told the
    // allocator is read-only while the filter holds samples; the graph must stream as before.
    const LONG cBuffers = GetParam();
    std::vector<BYTE *> sent;
    source->SetFill([&](TestFrame &frame) {
        sent.push_back(frame.data);
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
    });
    source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight)});
    source->SetAllocatorProperties(cBuffers, 0);
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void **>(grabberFilter.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(grabberFilter.As(&grabber));
    GrabberObserver observer;
    ASSERT_HRESULT_SUCCEEDED(grabber->SetCallback(&observer, 0));
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void **>(renderer.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(grabberFilter.Get(), L"grabber"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"renderer"));
    ComPtr<IPin> grabberIn, grabberOut, rendererIn;
    ASSERT_HRESULT_SUCCEEDED(grabberFilter->FindPin(L"In", grabberIn.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(grabberFilter->FindPin(L"Out", grabberOut.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(renderer->FindPin(L"In", rendererIn.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
    ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), grabberIn.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr));

    RunWithPreroll();
    source->StartPushing(10, 1);
    ASSERT_TRUE(source->WaitPushed(11, 3000)) << "the source stalled";
    ASSERT_TRUE(observer.WaitSamples(11, 1000));
    const std::vector<GrabbedSample> grabbed = observer.Samples();
    LONG inPlace = 0;
    for (size_t i = 0; i < grabbed.size(); ++i)
    {
        EXPECT_EQ(LONG(i), ReadSequenceTag(grabbed[i].bytes.data(), LONG(grabbed[i].bytes.size()))) << i;
        inPlace += grabbed[i].data == sent[i] ? 1 : 0;
    }
    // Whether the grabber took the source's buffers as they are: Wine's choice, recorded only.
    RecordProperty("samples_in_the_sources_buffers", inPlace);
    ASSERT_EQ(S_OK, control->Pause());
    const LONG size = ImageSize();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Snapshot(&image, size, kAtOnce));
    EXPECT_EQ(10, ReadSequenceTag(image.data(), size));
    EXPECT_EQ(S_OK, control->Stop());
    grabber->SetCallback(nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Pools, SnapshotGrabberDownstreamTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<LONG> &info) {
                             return std::to_string(info.param) + "Buffers";
                         });
} // namespace
