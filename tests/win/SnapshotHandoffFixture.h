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
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, unk);
        ASSERT_EQ(S_OK, hr);
        INonDelegatingUnknown *nd = unk;
        ASSERT_EQ(S_OK,
                  nd->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        ASSERT_EQ(S_OK, filter.As(&snap));
        source = TestSource::Create();
        ASSERT_NE(nullptr, source);
    }

    void TearDown() override
    {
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
        EXPECT_EQ(0u, filter.Reset());
        if (sink != nullptr)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        if (source != nullptr)
        {
            EXPECT_EQ(0u, source->Release());
        }
        CoUninitialize();
    }

    // source -> filter -> downstream, connected in Wine's graph.
    void Build(const PeerMediaType &type, Downstream downstream = Downstream::NullRenderer, LONG cBuffers = 2,
               LONG cbBuffer = 0)
    {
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
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), downIn.Get(), nullptr));
    }

    // Run, with a first frame so that a renderer completes its preroll; returns once the graph
    // reports Running.
    void RunWithPreroll()
    {
        HRESULT hr = control->Run();
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        ASSERT_EQ(S_OK, source->PushFrame(2000));
        OAFilterState state = State_Stopped;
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
        image->assign(size_t(capacity), 0xcc);
        LONG size = capacity;
        BYTE *data = image->data();
        BoundedCall call([&] { return snap->GetSnapshot(&size, data); });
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
        LONG size = 0;
        EXPECT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
        return size;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl> snap;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> input, output;
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

#endif // QRX_TESTS_WIN_SNAPSHOTHANDOFFFIXTURE_H
