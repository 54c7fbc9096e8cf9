// BenchGraph.h - the steps the Wine graph benchmarks share: a middle filter connected between a
// source and a renderer, a graph run until its source streams, and the clocks they read.
#ifndef QRX_BENCH_BENCHGRAPH_H
#define QRX_BENCH_BENCHGRAPH_H

#include "SnapshotFilter.h"
#include "TestSource.h"

#include <dshow.h>
#include <wrl/client.h>

// A filter graph and its control, without a clock: nobody waits for presentation times.
inline bool CreateClocklessGraph(Microsoft::WRL::ComPtr<IGraphBuilder> *pGraph,
                                 Microsoft::WRL::ComPtr<IMediaControl> *pControl)
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void **>(pGraph->ReleaseAndGetAddressOf()))) ||
        FAILED(pGraph->As(pControl)))
        return false;
    Microsoft::WRL::ComPtr<IMediaFilter> mediaFilter;
    if (SUCCEEDED(pGraph->As(&mediaFilter)))
        mediaFilter->SetSyncSource(nullptr);
    return true;
}

// A snapshot filter made in this process (not through COM), and the interface the benchmark
// drives it by.
template <class Control>
bool CreateSnapshotFilter(Microsoft::WRL::ComPtr<IBaseFilter> &filter, Microsoft::WRL::ComPtr<Control> &control)
{
    HRESULT hr = S_OK;
    CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
    if (!unk)
        return false;
    INonDelegatingUnknown *nd = unk;
    return SUCCEEDED(nd->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                     reinterpret_cast<void **>(filter.ReleaseAndGetAddressOf()))) &&
           SUCCEEDED(filter.As(&control));
}

// Wine's Null Renderer and its input pin (not yet in a graph).
inline bool CreateNullRenderer(Microsoft::WRL::ComPtr<IBaseFilter> &renderer, Microsoft::WRL::ComPtr<IPin> &in)
{
    return SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void **>(renderer.ReleaseAndGetAddressOf()))) &&
           SUCCEEDED(renderer->FindPin(L"In", in.ReleaseAndGetAddressOf()));
}

// Connects the source pin to the middle filter's "In" and its "Out" to the renderer's input.
inline bool ConnectThrough(IGraphBuilder *graph, IPin *pSourcePin, IBaseFilter *middle, IPin *pRendererIn)
{
    Microsoft::WRL::ComPtr<IPin> in, out;
    middle->FindPin(L"In", in.GetAddressOf());
    middle->FindPin(L"Out", out.GetAddressOf());
    return in && out && graph->ConnectDirect(pSourcePin, in.Get(), nullptr) == S_OK &&
           graph->ConnectDirect(out.Get(), pRendererIn, nullptr) == S_OK;
}

// Runs the graph: true once the source has delivered a frame and the graph says it runs.
inline bool RunStreaming(IMediaControl *control, TestSource *source)
{
    control->Run();
    if (source->PushFrame(5000) != S_OK)
        return false;
    OAFilterState state;
    for (int i = 0; i < 200; ++i)
    {
        if (control->GetState(20, &state) == S_OK && state == State_Running)
            return true;
    }
    return false;
}

// Seconds between two performance counter readings.
inline double Seconds(const LARGE_INTEGER &a, const LARGE_INTEGER &b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// CPU seconds the process has used, all threads, user and kernel.
inline double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    const auto seconds = [](const FILETIME &t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

struct StreamRate
{
    double fps = 0;
    double cpuPerFrame = 0; // seconds
};

// Starts the idle source of a running graph, counts frames and the process's CPU over ms, and
// stops the source again; false when no frame passed or the source did not stop. The first
// 20 ms are not counted: a graph that was idle meanwhile brings its buffers back into the caches.
inline bool StreamFor(TestSource *source, DWORD ms, StreamRate *pRate)
{
    source->StartPushing(-1, 0);
    Sleep(20);
    const LONG n0 = source->FramesDelivered();
    const double cpu0 = ProcessCpuSeconds();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    Sleep(ms);
    const LONG n1 = source->FramesDelivered();
    const double cpu1 = ProcessCpuSeconds();
    QueryPerformanceCounter(&t1);
    if (!source->StopPushing(5000) || n1 <= n0)
        return false;
    pRate->fps = double(n1 - n0) / Seconds(t0, t1);
    pRate->cpuPerFrame = (cpu1 - cpu0) / double(n1 - n0);
    return true;
}

#endif // QRX_BENCH_BENCHGRAPH_H
