// A long-running capture application builds, streams, snapshots and tears down graphs over and
// over. Every cycle must give back what it took: our objects, kernel handles (events, threads,
// critical sections' semaphores) and private memory, so that such an application stays flat.
#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Counted by probing the handle table, since Wine answers GetProcessHandleCount with 0.
DWORD HandleCount()
{
    DWORD count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x20000; value += 4)
    {
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

// Committed private memory, walked region by region, since Wine reports no private usage.
SIZE_T PrivateBytes()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION info{};
    const BYTE *address = nullptr;
    while (VirtualQuery(address, &info, sizeof(info)) == sizeof(info))
    {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            total += info.RegionSize;
        const BYTE *next = static_cast<const BYTE *>(info.BaseAddress) + info.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return total;
}

// One application session: source -> filter -> Wine's Null Renderer, run, a running snapshot,
// a paused one, stop, release everything.
void OneSession(const PeerMediaType &type)
{
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void **>(graph.GetAddressOf())));
    ComPtr<IMediaControl> control;
    ASSERT_EQ(S_OK, graph.As(&control));
    HRESULT hr = S_OK;
    CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
    ASSERT_NE(nullptr, unk);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, static_cast<INonDelegatingUnknown *>(unk)->NonDelegatingQueryInterface(
                        IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
    ComPtr<ISnapshotControl> snap;
    ASSERT_EQ(S_OK, filter.As(&snap));
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(renderer.GetAddressOf())));
    TestSource *source = TestSource::Create();
    ASSERT_NE(nullptr, source);
    source->SetOfferedTypes({type});

    ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"renderer"));
    ComPtr<IPin> in, out, rendererIn;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", in.GetAddressOf()));
    ASSERT_EQ(S_OK, filter->FindPin(L"Out", out.GetAddressOf()));
    ASSERT_EQ(S_OK, renderer->FindPin(L"In", rendererIn.GetAddressOf()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), in.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), rendererIn.Get(), nullptr));

    hr = control->Run();
    ASSERT_TRUE(hr == S_OK || hr == S_FALSE);
    ASSERT_EQ(S_OK, source->PushFrame(2000)); // the renderer's preroll
    OAFilterState state = State_Stopped;
    for (int i = 0; i < 100 && control->GetState(20, &state) != S_OK; ++i)
    {
    }
    ASSERT_EQ(State_Running, state);

    LONG size = 0;
    ASSERT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
    std::vector<BYTE> image(static_cast<size_t>(size));
    source->StartPushing(-1, 5);
    LONG capacity = size;
    BoundedCall running([&] { return snap->GetSnapshot(&capacity, image.data()); });
    ASSERT_TRUE(running.Wait(2500 + 2000));
    EXPECT_EQ(S_OK, running.Result()) << "running snapshot";
    EXPECT_TRUE(source->StopPushing(2000));
    ASSERT_EQ(S_OK, BoundedCall::Run(3000, [&] { return control->Stop(); }));

    control.Reset();
    graph.Reset();
    in.Reset();
    out.Reset();
    rendererIn.Reset();
    renderer.Reset();
    snap.Reset();
    EXPECT_EQ(0u, filter.Reset());
    EXPECT_EQ(0u, source->Release());
}

// Handles that the same number of bare graph managers keep: Wine's graph manager keeps one
// handle per instance after its release, which is not ours to give back.
DWORD GraphManagerHandleGrowth(int cycles)
{
    const DWORD before = HandleCount();
    for (int i = 0; i < cycles; ++i)
    {
        ComPtr<IGraphBuilder> graph;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void **>(graph.GetAddressOf())));
    }
    const DWORD after = HandleCount();
    return after > before ? after - before : 0;
}

TEST(LifecycleSoak, RepeatedSessionsGiveBackObjectsHandlesAndMemory)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, 320, 240);
    // The runtime's own first-use allocations (DLLs, thread pools, caches) are not ours.
    for (int i = 0; i < 5; ++i)
        OneSession(type);
    const int cycles = 60;
    const DWORD runtimeGrowth = GraphManagerHandleGrowth(cycles);
    const LONG objects = CUnknown::ObjectsActive();
    const DWORD handles = HandleCount();
    const SIZE_T bytes = PrivateBytes();

    for (int i = 0; i < cycles && !HasFatalFailure(); ++i)
        OneSession(type);

    EXPECT_EQ(objects, CUnknown::ObjectsActive());
    // Generous bounds, not a measurement: one handle or one frame buffer kept per session would
    // exceed them (60 handles beyond the graph managers' own; 60 x 150 KB).
    EXPECT_LE(HandleCount(), handles + runtimeGrowth + 40)
        << "handles before " << handles << ", kept by bare graph managers " << runtimeGrowth;
    if (bytes != 0)
    {
        EXPECT_LE(PrivateBytes(), bytes + 6 * 1024 * 1024) << "private bytes before " << bytes;
    }
    CoUninitialize();
}
} // namespace
