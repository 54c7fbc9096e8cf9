// BenchGraph.h - the steps the Wine graph benchmarks share: a middle filter connected between a
// source and a renderer, and a graph run until its source streams.
#ifndef QRX_BENCH_BENCHGRAPH_H
#define QRX_BENCH_BENCHGRAPH_H

#include "TestSource.h"

#include <dshow.h>
#include <wrl/client.h>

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

#endif // QRX_BENCH_BENCHGRAPH_H
