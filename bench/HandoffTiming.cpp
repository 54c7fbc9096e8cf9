// Frames per second through source -> filter -> Null Renderer against source -> Null Renderer,
// in the same run under Wine, with an unthrottled source (no time stamps, so the renderer does
// not wait for a clock); and the time from a GetSnapshot call to its return while frames arrive
// at a fixed rate. Plain timing, not a test: the figures that matter are the ratios it prints.
//
//   wine build/win32/bench/handoff_timing.exe [seconds per run, default 2]
#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct Chain
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl> snap;
    TestSource *source = nullptr;

    ~Chain()
    {
        if (source)
            source->StopPushing(5000);
        if (control)
            BoundedCall::Run(5000, [this] { return control->Stop(); });
        if (source)
            source->StopPushing(5000);
        control.Reset();
        snap.Reset();
        graph.Reset();
        filter.Reset();
        if (source)
            source->Release();
    }

    bool Build(LONG width, LONG height, bool throughFilter, bool fillFrames = false)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void **>(graph.GetAddressOf()))) ||
            FAILED(graph.As(&control)))
            return false;
        // No clock: nobody waits for presentation times.
        ComPtr<IMediaFilter> mediaFilter;
        if (SUCCEEDED(graph.As(&mediaFilter)))
            mediaFilter->SetSyncSource(nullptr);
        source = TestSource::Create();
        if (!source)
            return false;
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_YUY2, width, -height)});
        source->SetAllocatorProperties(3, 0);
        // A real source writes every byte of its frames; the cheapest one touches one.
        source->SetFill([fillFrames](TestFrame &frame) {
            frame.setTimes = false;
            if (fillFrames)
                memset(frame.data, BYTE(frame.index), size_t(frame.actualLength));
            else
                frame.data[0] = BYTE(frame.index);
        });
        ComPtr<IBaseFilter> renderer;
        if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void **>(renderer.GetAddressOf()))))
            return false;
        graph->AddFilter(source, L"source");
        graph->AddFilter(renderer.Get(), L"renderer");
        ComPtr<IPin> rendererIn;
        renderer->FindPin(L"In", rendererIn.GetAddressOf());
        if (!throughFilter)
            return graph->ConnectDirect(source->Pin(), rendererIn.Get(), nullptr) == S_OK;

        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        if (!unk)
            return false;
        INonDelegatingUnknown *nd = unk;
        if (FAILED(nd->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()))) ||
            FAILED(filter.As(&snap)))
            return false;
        graph->AddFilter(filter.Get(), L"snapshot");
        ComPtr<IPin> in, out;
        filter->FindPin(L"In", in.GetAddressOf());
        filter->FindPin(L"Out", out.GetAddressOf());
        return graph->ConnectDirect(source->Pin(), in.Get(), nullptr) == S_OK &&
               graph->ConnectDirect(out.Get(), rendererIn.Get(), nullptr) == S_OK;
    }

    bool Run()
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
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// Frames per second over `seconds` of unthrottled streaming; negative on failure.
double MeasureFps(LONG width, LONG height, bool throughFilter, bool fillFrames, double seconds)
{
    Chain chain;
    if (!chain.Build(width, height, throughFilter, fillFrames) || !chain.Run())
        return -1;
    chain.source->StartPushing(-1, 0);
    Sleep(200); // settle
    LONG n0 = chain.source->FramesDelivered();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    Sleep(DWORD(seconds * 1000));
    LONG n1 = chain.source->FramesDelivered();
    QueryPerformanceCounter(&t1);
    return double(n1 - n0) / Seconds(t0, t1);
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    struct Size
    {
        LONG w, h;
    };
    const Size sizes[] = {{640, 480}, {1920, 1080}};
    printf("unthrottled YUY2, frames per second (3 alternating runs of %.1f s each, median)\n", seconds);
    for (bool fill : {false, true})
    {
        printf(" source %s:\n", fill ? "writing every byte of each frame" : "touching one byte of each frame");
        for (const Size &s : sizes)
        {
            std::vector<double> direct, through;
            for (int r = 0; r < 3; ++r)
            {
                direct.push_back(MeasureFps(s.w, s.h, false, fill, seconds));
                through.push_back(MeasureFps(s.w, s.h, true, fill, seconds));
            }
            const double d = Median(direct), t = Median(through);
            printf("  %4ldx%-4ld  source->renderer %8.1f   source->filter->renderer %8.1f   ratio %.3f\n", s.w, s.h,
                   d, t, d > 0 ? t / d : 0.0);
        }
    }

    // GetSnapshot while running at a fixed frame rate.
    const DWORD interval = 33;
    for (const Size &s : sizes)
    {
        Chain chain;
        if (!chain.Build(s.w, s.h, true) || !chain.Run())
        {
            printf("snapshot latency %ldx%ld: graph failed\n", s.w, s.h);
            continue;
        }
        chain.source->StartPushing(-1, interval);
        LONG size = 0;
        chain.snap->GetSnapshot(&size, nullptr);
        std::vector<BYTE> image(static_cast<size_t>(size));
        std::vector<double> ms;
        int failures = 0;
        for (int i = 0; i < 30; ++i)
        {
            LONG cb = size;
            LARGE_INTEGER t0, t1;
            QueryPerformanceCounter(&t0);
            HRESULT hr = chain.snap->GetSnapshot(&cb, image.data());
            QueryPerformanceCounter(&t1);
            if (hr == S_OK)
                ms.push_back(Seconds(t0, t1) * 1000);
            else
                ++failures;
            Sleep(7 * (i % 5)); // call at varying phases of the frame interval
        }
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        printf("snapshot latency %4ldx%-4ld at %lu ms/frame: median %.1f ms, max %.1f ms, median/interval %.2f, %d "
               "failed\n",
               s.w, s.h, interval, Median(ms), sorted.empty() ? 0.0 : sorted.back(), Median(ms) / interval, failures);
    }
    CoUninitialize();
    return 0;
}
