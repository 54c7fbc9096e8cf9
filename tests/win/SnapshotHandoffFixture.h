// SnapshotHandoffFixture.h - the hand-off tests' graph under Wine: TestSource (frames that
// carry their index) -> the filter -> Wine's Null Renderer or TestSink, each snapshot taken on a
// bounded worker.
#ifndef QRX_TESTS_WIN_SNAPSHOTHANDOFFFIXTURE_H
#define QRX_TESTS_WIN_SNAPSHOTHANDOFFFIXTURE_H

#include "BoundedCall.h"
#include "GuardedBlock.h"
#include "MockSample.h"
#include "PeerMediaType.h"
#include "SequenceTag.h"
#include "SnapshotReference.h"
#include "TestSink.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// Prepares a DirectShow graph around one CSnapshotFilter for each test and supplies the helpers
// that drive it. SetUp creates the graph, the filter and the source but connects nothing; a test
// then calls Build, and RunWithPreroll if it needs frames flowing. The helpers take snapshots on
// worker threads, so that a call that hangs becomes a test failure. TearDown stops the graph
// before it lets go of anything, because it checks that no reference to the filter, sink or source
// is left.
inline constexpr DWORD kSnapshotBound = 2500 + 2000; // the filter's wait plus slack
inline constexpr DWORD kAtOnce = 1000;               // far below the filter's 2500 ms wait

enum class Downstream
{
    NullRenderer,
    Sink,
};

inline std::string LayoutName(const GUID &subtype)
{
    if (subtype == MEDIASUBTYPE_YUY2)
        return "YUY2";
    if (subtype == MEDIASUBTYPE_YV12)
        return "YV12";
    if (subtype == MEDIASUBTYPE_RGB32)
        return "RGB32";
    if (subtype == MEDIASUBTYPE_RGB24)
        return "RGB24";
    return "other";
}

class SnapshotHandoffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The multithreaded apartment lets worker threads call the same interface pointers without
        // marshalling.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, unk);
        ASSERT_EQ(S_OK, hr);
        // This pointer holds no reference. A CUnknown starts with a count of 0, and the query
        // below takes the first reference for filter, so impl is valid only until filter is reset.
        impl = static_cast<CSnapshotFilter *>(unk);
        INonDelegatingUnknown *nd = unk;
        ASSERT_EQ(S_OK,
                  nd->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        ASSERT_EQ(S_OK, filter.As(&snap));
        source = TestSource::Create();
        ASSERT_NE(nullptr, source);
    }

    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed part-way, hence the null checks. The source
        // is asked to stop both before and after the graph's own Stop.
        if (source != nullptr)
            source->StopPushing(2000);
        if (control)
        {
            EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
        }
        if (source != nullptr)
            source->StopPushing(2000);
        control.Reset();
        snap.Reset();
        input.Reset();
        output.Reset();
        renderer.Reset();
        graph.Reset();
        // Pins share their filter's reference count, and snap and the graph refer to the filter
        // too. All of them must be reset above, or the count left here would not be 0.
        EXPECT_EQ(0u, filter.Reset());
        if (sink != nullptr)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        if (source != nullptr)
        {
            EXPECT_EQ(0u, source->Release());
        }
        // Balances SetUp's CoInitializeEx, and comes last because the interfaces have to be
        // released first.
        CoUninitialize();
    }

    // source -> filter -> downstream, connected in Wine's graph.
    void Build(const PeerMediaType &type, Downstream downstream = Downstream::NullRenderer, LONG cBuffers = 2,
               LONG cbBuffer = 0)
    {
        // The offered type and the buffer properties must be in place before the pins connect,
        // since the connection settles both media type and allocator.
        source->SetOfferedTypes({type});
        source->SetAllocatorProperties(cBuffers, cbBuffer);
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
        ComPtr<IPin> downIn;
        if (downstream == Downstream::NullRenderer)
        {
            ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                                      IID_IBaseFilter,
                                                      reinterpret_cast<void **>(renderer.GetAddressOf())));
            ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(renderer.Get(), L"renderer"));
            ASSERT_HRESULT_SUCCEEDED(renderer->FindPin(L"In", downIn.GetAddressOf()));
        }
        else
        {
            sink = TestSink::Create();
            ASSERT_NE(nullptr, sink);
            ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
            downIn = sink->Pin();
        }
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
        // ConnectDirect puts no converter between the pins, so the filter itself has to accept the
        // source's type. The null type leaves the choice to the pins.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), downIn.Get(), nullptr));
    }

    // Run, with a first frame so that a renderer completes its preroll; returns once the graph
    // reports Running.
    void RunWithPreroll()
    {
        // S_FALSE means that the change to Running is not complete yet, which is normal while a
        // renderer waits for its first sample.
        HRESULT hr = control->Run();
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        ASSERT_EQ(S_OK, source->PushFrame(2000));
        OAFilterState state = State_Stopped;
        // At most 100 waits of 20 ms, about 2 seconds. If the state never settles, hr keeps the
        // last intermediate result and the assertion after the loop fails.
        for (int i = 0; i < 100; ++i)
        {
            hr = control->GetState(20, &state);
            if (hr == S_OK)
                break;
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(State_Running, state);
    }

    FILTER_STATE FilterState()
    {
        FILTER_STATE state = State_Stopped;
        EXPECT_EQ(S_OK, filter->GetState(0, &state));
        return state;
    }

    // GetSnapshot on a worker, bounded: the result, with the image in *image.
    HRESULT Snapshot(std::vector<BYTE> *image, LONG capacity, DWORD bound = kSnapshotBound, DWORD *elapsed = nullptr)
    {
        // The fill makes bytes that GetSnapshot leaves unwritten recognisable. The vector keeps
        // its full capacity, and the size that the call reports is not passed on.
        image->assign(size_t(capacity), 0xcc);
        LONG size = capacity;
        BYTE *data = image->data();
        BoundedCall call([&] { return snap->GetSnapshot(&size, data); });
        // On a time-out the test is marked as failed but goes on, with an error code as the result
        // and *elapsed left unset.
        if (!call.Wait(bound))
        {
            ADD_FAILURE() << "GetSnapshot did not return within " << bound << " ms";
            return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
        }
        if (elapsed != nullptr)
            *elapsed = call.ElapsedMs();
        return call.Result();
    }

    LONG ImageSize()
    {
        // A null buffer asks for the size alone.
        LONG size = 0;
        EXPECT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
        return size;
    }

    // Frames changing between YUY2 and RGB32 flow into Wine's Null Renderer from a pool of
    // cBuffers while three callers take running snapshots and a fourth probes types: every
    // snapshot is one whole frame sent during its call, and nothing fails or tears.
    void StressCallersProbesAndTypes(LONG cBuffers)
    {
        const LONG w = 16, h = 8;
        const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, w, h);
        const PeerMediaType rgb32 = PeerVideoType(MEDIASUBTYPE_RGB32, w, h);
        // Buffers are sized for the larger layout: a 16 by 8 frame takes 512 bytes in RGB32 and
        // 256 in YUY2, so either fits when the type changes.
        Build(yuy2, Downstream::NullRenderer, cBuffers, PeerFrameSize(MEDIASUBTYPE_RGB32, w, h));
        // Segments of 7 frames alternate between YUY2 and RGB32; the first of each carries its type.
        auto layoutOf = [](LONG index) { return (index / 7) % 2 == 0 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB32; };
        // The callback uses yuy2, rgb32 and layoutOf by reference, so it must not run after this
        // function has returned.
        source->SetFill([&](TestFrame &frame) {
            const GUID subtype = layoutOf(frame.index);
            const PeerMediaType &type = subtype == MEDIASUBTYPE_YUY2 ? yuy2 : rgb32;
            frame.actualLength = LONG(type.Get().lSampleSize);
            WriteSequenceTag(frame.data, frame.actualLength, frame.index);
            frame.setTimes = false; // the renderer then shows each frame at once
            // Frame 0 needs no type, as the pins were connected with YUY2. Frame 7 announces
            // RGB32, frame 14 YUY2 again, and so on.
            if (frame.index % 7 == 0 && frame.index > 0)
            {
                frame.attachType = true;
                frame.type = type;
            }
        });
        RunWithPreroll();
        const LONG size = ImageSize();
        source->StartPushing(-1, 1);

        std::atomic<bool> stop{false};
        std::atomic<LONG> ok{0}, failed{0}, wrong{0}, torn{0};
        auto caller = [&]() -> HRESULT {
            std::vector<BYTE> image(static_cast<size_t>(size));
            while (!stop)
            {
                const LONG first = source->NextIndex() - 1; // a frame already taken may pass after the call began
                LONG capacity = size;
                HRESULT hr = snap->GetSnapshot(&capacity, image.data());
                const LONG last = source->NextIndex();
                // E_FAIL is tolerated: it is counted for the test's record, whereas any other
                // result but S_OK fails the test through wrong.
                if (hr == E_FAIL)
                {
                    ++failed;
                    continue;
                }
                if (hr != S_OK)
                {
                    ++wrong;
                    continue;
                }
                ++ok;
                bool found = false;
                // If NextIndex gave 20 before the call and 22 after it, frames 19 to 22 are tried.
                // The layout is worked out for each index, because 19 and 20 are YUY2 while 21 and
                // 22 are RGB32.
                for (LONG i = first; i <= last && !found; ++i)
                {
                    std::vector<BYTE> frame = TaggedFrame(layoutOf(i), w, h, i);
                    found = ReferenceImage(layoutOf(i), w, h, frame.data()) == image;
                }
                if (!found)
                    ++torn;
            }
            return S_OK;
        };
        auto prober = [&]() -> HRESULT {
            PeerMediaType probes[] = {PeerVideoType(MEDIASUBTYPE_RGB24, 64, 64), PeerVideoType(MEDIASUBTYPE_UYVY, w, h),
                                      rgb32, yuy2};
            // The answers are ignored; the probes are there to run alongside the snapshots and
            // type changes, with types that differ from the current one in size or layout.
            for (LONG n = 0; !stop; ++n)
                input->QueryAccept(&probes[n % 4].Get());
            return S_OK;
        };
        {
            BoundedCall a(caller), b(caller), c(caller), p(prober);
            Sleep(3000);
            // Must be set before the waits, since the workers loop until they see it.
            stop = true;
            EXPECT_TRUE(a.Wait(kSnapshotBound));
            EXPECT_TRUE(b.Wait(kSnapshotBound));
            EXPECT_TRUE(c.Wait(kSnapshotBound));
            EXPECT_TRUE(p.Wait(kSnapshotBound));
        }
        EXPECT_TRUE(source->StopPushing(2000));
        RecordProperty("snapshots", ok.load());
        RecordProperty("failures", failed.load());
        RecordProperty("frames", source->FramesDelivered());
        // Without at least one good snapshot, the zero counts below would prove nothing.
        EXPECT_GT(ok.load(), 0);
        EXPECT_EQ(0, wrong.load());
        EXPECT_EQ(0, torn.load()) << "images that are not one whole frame sent during the call";
        for (HRESULT r : source->ReceiveResults())
            ASSERT_TRUE(SUCCEEDED(r)) << std::hex << r;
    }

    // Until a snapshot call waits for the next frame (its request is set), at most boundMs.
    bool WaitRequestPending(DWORD boundMs = 2000)
    {
        const ULONGLONG end = GetTickCount64() + boundMs;
        // Polled every millisecond through impl. Once this returns true, a test can push a frame
        // knowing that a caller is already waiting for it.
        while (!impl->SnapshotRequestPending())
        {
            if (GetTickCount64() > end)
                return false;
            Sleep(1);
        }
        return true;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    CSnapshotFilter *impl = nullptr; // the object behind filter
    ComPtr<ISnapshotControl> snap;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> input, output;
    // Source and sink are raw pointers, each owning the reference from its Create, which TearDown
    // releases by hand.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

// The same graph with the extended interface at hand, and a fresh filter and graph on request.
class SnapshotExtendedTest : public SnapshotHandoffTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it is in, so this check is needed to stop
        // here before an empty filter is used.
        ASSERT_NO_FATAL_FAILURE(SnapshotHandoffTest::SetUp());
        ASSERT_EQ(S_OK, filter.As(&snap2));
    }

    void TearDown() override
    {
        // snap2 holds a reference to the filter, so it has to go before the base class checks that
        // none is left.
        snap2.Reset();
        SnapshotHandoffTest::TearDown();
        // The base class releases the sink but leaves the pointer set. After Fresh, a Build with
        // the Null Renderer does not assign it, and the next TearDown would release the old sink
        // again.
        sink = nullptr;
    }

    // Afterwards nothing is connected and the earlier source, sink and impl pointers are dead, so
    // the test has to call Build again.
    void Fresh()
    {
        TearDown();
        SetUp();
    }

    ComPtr<ISnapshotControl2> snap2;
};

#endif // QRX_TESTS_WIN_SNAPSHOTHANDOFFFIXTURE_H
