// What the snapshot hand-off costs the stream, in Wine's graph: frames per second and CPU per
// frame through source -> filter -> Null Renderer against source -> Null Renderer, and against
// source -> Wine's Sample Grabber (buffering samples) -> Null Renderer, all in the same run with
// an unthrottled source (no time stamps, so the renderer does not wait for a clock); and the
// time from a GetSnapshot call to its return while frames arrive at a fixed rate. Plain timing,
// not a test: the figures that matter are the ratios it prints.
//
//   wine build/win32/bench/handoff_timing.exe [seconds per run, default 1]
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
enum class Middle
{
    Nothing,
    Filter,
    Grabber,
};

struct Setup
{
    GUID subtype;
    LONG width, height;
    bool fillFrames; // the source writes every byte of a frame, else one byte
    LONG cBuffers;
    bool readOnly; // the source's allocator is notified read-only
};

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

    bool Build(const Setup &setup, Middle middle)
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
        source->SetOfferedTypes({PeerVideoType(setup.subtype, setup.width, -setup.height)});
        source->SetAllocatorProperties(setup.cBuffers, 0);
        source->SetReadOnly(setup.readOnly);
        // A real source writes every byte of its frames; the cheapest one touches one.
        const bool fill = setup.fillFrames;
        source->SetFill([fill](TestFrame &frame) {
            frame.setTimes = false;
            if (fill)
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
        if (middle == Middle::Nothing)
            return graph->ConnectDirect(source->Pin(), rendererIn.Get(), nullptr) == S_OK;

        if (middle == Middle::Filter)
        {
            HRESULT hr = S_OK;
            CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
            if (!unk)
                return false;
            INonDelegatingUnknown *nd = unk;
            if (FAILED(nd->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                       reinterpret_cast<void **>(filter.GetAddressOf()))) ||
                FAILED(filter.As(&snap)))
                return false;
        }
        else
        {
            ComPtr<ISampleGrabber> grabber;
            if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void **>(filter.GetAddressOf()))) ||
                FAILED(filter.As(&grabber)) || FAILED(grabber->SetBufferSamples(TRUE)))
                return false;
        }
        graph->AddFilter(filter.Get(), L"middle");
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

// User and kernel time of the whole process, in seconds.
double ProcessCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto seconds = [](const FILETIME &t) {
        return double((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

struct Rate
{
    double fps = -1;
    double cpuPerFrame = 0; // seconds
};

// Frames per second and CPU per frame over `seconds` of unthrottled streaming; fps < 0 on failure.
Rate Measure(const Setup &setup, Middle middle, double seconds)
{
    Chain chain;
    if (!chain.Build(setup, middle) || !chain.Run())
        return Rate();
    chain.source->StartPushing(-1, 0);
    Sleep(200); // settle
    const LONG n0 = chain.source->FramesDelivered();
    const double cpu0 = ProcessCpuSeconds();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    Sleep(DWORD(seconds * 1000));
    const LONG n1 = chain.source->FramesDelivered();
    const double cpu1 = ProcessCpuSeconds();
    QueryPerformanceCounter(&t1);
    Rate rate;
    if (n1 > n0)
    {
        rate.fps = double(n1 - n0) / Seconds(t0, t1);
        rate.cpuPerFrame = (cpu1 - cpu0) / double(n1 - n0);
    }
    return rate;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The best of kRuns runs of each middle, the middles alternating so that drift hits all alike:
// other load on the machine only ever slows a run down or adds to its CPU time, so the fastest
// run and the least CPU are the closest to what the chain itself costs.
const int kRuns = 5;

struct Compared
{
    Rate rates[3];
};

Compared Compare(const Setup &setup, const std::vector<Middle> &middles, double seconds)
{
    Compared c;
    for (Middle m : middles)
        c.rates[int(m)].cpuPerFrame = 1e9;
    for (int r = 0; r < kRuns; ++r)
    {
        for (Middle m : middles)
        {
            const Rate rate = Measure(setup, m, seconds);
            Rate &best = c.rates[int(m)];
            if (rate.fps <= 0)
                continue;
            best.fps = std::max(best.fps, rate.fps);
            best.cpuPerFrame = std::min(best.cpuPerFrame, rate.cpuPerFrame);
        }
    }
    return c;
}

LONG FrameBytes(const Setup &setup)
{
    const LONG bitsPerPixel = setup.subtype == MEDIASUBTYPE_RGB24 ? 24 : 16;
    return (setup.width * bitsPerPixel / 8 + 3) / 4 * 4 * setup.height;
}

// Seconds one memcpy of cb bytes takes, between buffers that stay apart from one run to the next.
double MemcpySeconds(LONG cb)
{
    std::vector<BYTE> a(static_cast<size_t>(cb), 1), b(static_cast<size_t>(cb), 2);
    std::vector<double> times;
    for (int i = 0; i < 30; ++i)
    {
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        memcpy(i % 2 ? a.data() : b.data(), i % 2 ? b.data() : a.data(), a.size());
        QueryPerformanceCounter(&t1);
        times.push_back(Seconds(t0, t1));
    }
    return Median(times);
}

const char *LayoutName(const GUID &subtype)
{
    return subtype == MEDIASUBTYPE_RGB24 ? "RGB24" : "YUY2";
}

void SnapshotLatency(const Setup &setup)
{
    Chain chain;
    if (!chain.Build(setup, Middle::Filter) || !chain.Run())
    {
        printf("  %-5s %4ldx%-4ld graph failed\n", LayoutName(setup.subtype), setup.width, setup.height);
        return;
    }
    const DWORD interval = 33;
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
        const HRESULT hr = chain.snap->GetSnapshot(&cb, image.data());
        QueryPerformanceCounter(&t1);
        if (hr == S_OK)
            ms.push_back(Seconds(t0, t1) * 1000);
        else
            ++failures;
        Sleep(7 * (i % 5)); // call at varying phases of the frame interval
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    printf("  %-5s %4ldx%-4ld %ld buffers at %lu ms/frame: median %.1f ms, max %.1f ms, median/interval %.2f, %d "
           "failed\n",
           LayoutName(setup.subtype), setup.width, setup.height, setup.cBuffers, interval, Median(ms),
           sorted.empty() ? 0.0 : sorted.back(), Median(ms) / interval, failures);
}
} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 1.0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const Setup sizes[] = {
        {MEDIASUBTYPE_YUY2, 640, 480, false, 3, false},
        {MEDIASUBTYPE_YUY2, 1920, 1080, false, 3, false},
        {MEDIASUBTYPE_RGB24, 1920, 1080, false, 3, false},
    };

    printf("unthrottled, 3-buffer writable pool (a buffer to spare); best of %d alternating runs of %.1f s\n", kRuns,
           seconds);
    printf("  fps: frames per second; /none, /grabber: through the filter against no filter and against Wine's\n"
           "  Sample Grabber buffering samples; CPU: extra CPU per frame over no filter, in memcpys of the frame\n");
    printf("  %-15s %-6s %9s %9s %9s %7s %9s %8s %8s\n", "layout", "source", "none", "filter", "grabber", "/none",
           "/grabber", "CPU", "CPU grab");
    for (bool fill : {false, true})
    {
        for (Setup setup : sizes)
        {
            setup.fillFrames = fill;
            const Compared c = Compare(setup, {Middle::Nothing, Middle::Filter, Middle::Grabber}, seconds);
            const Rate &none = c.rates[int(Middle::Nothing)], &ours = c.rates[int(Middle::Filter)],
                       &grab = c.rates[int(Middle::Grabber)];
            const double copy = MemcpySeconds(FrameBytes(setup));
            char layout[32];
            snprintf(layout, sizeof(layout), "%s %ldx%ld", LayoutName(setup.subtype), setup.width, setup.height);
            printf("  %-15s %-6s %9.1f %9.1f %9.1f %7.3f %9.3f %8.3f %8.3f\n", layout, fill ? "writes" : "1 byte",
                   none.fps, ours.fps, grab.fps, none.fps > 0 ? ours.fps / none.fps : 0.0,
                   grab.fps > 0 ? ours.fps / grab.fps : 0.0, (ours.cpuPerFrame - none.cpuPerFrame) / copy,
                   (grab.cpuPerFrame - none.cpuPerFrame) / copy);
        }
    }

    printf("\npools: YUY2 1920x1080, source touching one byte; 1 and 2 buffers leave none to spare (the filter "
           "copies)\n");
    printf("  %-7s %-9s %9s %9s %7s %8s\n", "buffers", "upstream", "none", "filter", "/none", "CPU");
    for (bool readOnly : {false, true})
    {
        for (LONG cBuffers : {1L, 2L, 3L})
        {
            const Setup setup = {MEDIASUBTYPE_YUY2, 1920, 1080, false, cBuffers, readOnly};
            const Compared c = Compare(setup, {Middle::Nothing, Middle::Filter}, seconds);
            const Rate &none = c.rates[int(Middle::Nothing)], &ours = c.rates[int(Middle::Filter)];
            const double copy = MemcpySeconds(FrameBytes(setup));
            printf("  %-7ld %-9s %9.1f %9.1f %7.3f %8.3f\n", cBuffers, readOnly ? "read-only" : "writable", none.fps,
                   ours.fps, none.fps > 0 ? ours.fps / none.fps : 0.0, (ours.cpuPerFrame - none.cpuPerFrame) / copy);
        }
    }

    printf("\nsnapshot latency while running (GetSnapshot waits for the next frame)\n");
    for (const Setup &setup : sizes)
        SnapshotLatency(setup);
    SnapshotLatency({MEDIASUBTYPE_YUY2, 1920, 1080, false, 2, false});
    CoUninitialize();
    return 0;
}
