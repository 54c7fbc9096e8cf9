// Frames pushed to the application, timed in Wine's graph: source -> filter -> Null Renderer,
// unthrottled, with no callback against a callback that sleeps 100 ms on every call, in windows
// that alternate on one running graph (the stream must not notice: the ratio of frames per
// second should stay at 1), and the time from BeginImage to its event while frames arrive every
// 33 ms. Plain timing, not a test.
//
//   wine build/win32/bench/push_timing.exe [seconds per run, default 2]
#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "BenchGraph.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Sleeps on every call, as a slow application would.
class SleepingCallback : public ISnapshotCallback
{
public:
    explicit SleepingCallback(DWORD ms) : m_ms(ms)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // Both interfaces are answered with the same pointer, and the reference taken below
        // belongs to the caller.
        if (riid != IID_IUnknown && riid != IID_ISnapshotCallback)
            return E_NOINTERFACE;
        *ppv = static_cast<ISnapshotCallback *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&m_refs));
    }
    // Only counts and never deletes: the one instance is a local variable in main, so its lifetime
    // does not depend on this count.
    STDMETHODIMP_(ULONG) Release() override
    {
        return ULONG(InterlockedDecrement(&m_refs));
    }
    STDMETHODIMP OnFrame(const BITMAPINFOHEADER *, const BYTE *, const SNAPSHOT_FRAME_INFO *) override
    {
        Sleep(m_ms);
        return S_OK;
    }

private:
    // Starts at 1 for the owner, so balanced AddRef and Release calls never bring it to zero.
    volatile LONG m_refs = 1;
    DWORD m_ms;
};

// source -> filter -> Null Renderer, no clock.
struct PushChain
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotPush> push;
    TestSource *source = nullptr;

    // Also runs after a Build that failed halfway, hence the null checks. Frames stop first, then
    // the graph, then the callback is unregistered, and only after that are the interfaces let go.
    // The source is a raw pointer, so its reference is released by hand, last of all.
    ~PushChain()
    {
        if (source)
            source->StopPushing(5000);
        if (control)
            BoundedCall::Run(5000, [this] { return control->Stop(); });
        if (push)
            push->UnregisterCallback();
        control.Reset();
        push.Reset();
        graph.Reset();
        filter.Reset();
        if (source)
            source->Release();
    }

    bool Build(const GUID &subtype, LONG width, LONG height)
    {
        if (!CreateClocklessGraph(&graph, &control))
            return false;
        source = TestSource::Create();
        if (!source || !CreateSnapshotFilter(filter, push))
            return false;
        source->SetOfferedTypes({PeerVideoType(subtype, width, height)});
        source->SetAllocatorProperties(3, 0);
        source->SetFill([](TestFrame &frame) {
            frame.setTimes = false;
            frame.data[0] = BYTE(frame.index);
        });
        ComPtr<IBaseFilter> renderer;
        ComPtr<IPin> rendererIn;
        if (!CreateNullRenderer(renderer, rendererIn))
            return false;
        graph->AddFilter(source, L"source");
        graph->AddFilter(filter.Get(), L"snapshot");
        graph->AddFilter(renderer.Get(), L"renderer");
        return ConnectThrough(graph.Get(), source->Pin(), filter.Get(), rendererIn.Get());
    }

    bool Run()
    {
        return RunStreaming(control.Get(), source);
    }
};

// Takes its argument by value, so sorting leaves the caller's pairs in order. For an even count it
// returns the upper middle value: 4, 1, 3, 2 gives 3.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One window of unthrottled streaming on a running chain: frames per second, and process CPU
// microseconds per frame in *pCpuPerFrame.
double MeasureWindow(PushChain &chain, double seconds, double *pCpuPerFrame)
{
    // The frame and CPU counts are both differences over the window, so the chain must already be
    // streaming. 600 frames in 2.0 s with 1.2 s of CPU give 300 frames per second and 2000 us per
    // frame.
    const LONG n0 = chain.source->FramesDelivered();
    const double cpu0 = ProcessCpuSeconds();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    Sleep(DWORD(seconds * 1000));
    const LONG n1 = chain.source->FramesDelivered();
    const double cpu1 = ProcessCpuSeconds();
    QueryPerformanceCounter(&t1);
    *pCpuPerFrame = n1 > n0 ? (cpu1 - cpu0) * 1e6 / double(n1 - n0) : 0;
    // Divides by the measured time rather than the requested one, since Sleep may overrun.
    return double(n1 - n0) / Seconds(t0, t1);
}
} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    struct Case
    {
        const char *name;
        GUID subtype;
        LONG w, h;
    };
    // The sign of the height gives the row order for RGB, where positive means bottom-up. The
    // printouts use the absolute value.
    const Case cases[] = {{"YUY2", MEDIASUBTYPE_YUY2, 640, -480},
                          {"YUY2", MEDIASUBTYPE_YUY2, 1920, -1080},
                          {"RGB24", MEDIASUBTYPE_RGB24, 1920, 1080}};
    // One running graph per case; windows without and with the callback alternate on it, so that
    // the graph, its buffers and the load of a shared machine are the same for both.
    const int pairs = 10;
    printf("unthrottled, frames per second through the filter: %d alternating pairs of %.1f s windows on one\n"
           "  running graph, without and with a callback that sleeps 100 ms per call (registered for the\n"
           "  second window of each pair); the median of the pairs' ratios; CPU per frame likewise\n",
           pairs, seconds);
    // Declared outside the loop so that it outlives every chain it is registered with.
    SleepingCallback callback(100);
    for (const Case &c : cases)
    {
        // Built anew for each case and torn down at the end of the pass, so two cases never stream
        // at the same time.
        PushChain chain;
        if (!chain.Build(c.subtype, c.w, c.h) || !chain.Run())
        {
            printf("  %-5s %4ldx%-4ld  graph failed\n", c.name, c.w, labs(c.h));
            continue;
        }
        chain.source->StartPushing(-1, 0);
        // Lets the stream get going, so that the first window does not include the start.
        Sleep(300);
        std::vector<double> without, with, cpuWithout, cpuWith, ratios, cpuRatios;
        for (int r = 0; r < pairs; ++r)
        {
            double cpu = 0;
            without.push_back(MeasureWindow(chain, seconds, &cpu));
            cpuWithout.push_back(cpu);
            // On failure the loop ends and the medians cover the pairs finished so far; the window
            // just measured still counts among those without the callback.
            if (chain.push->RegisterCallback(&callback, nullptr) != S_OK)
                break;
            with.push_back(MeasureWindow(chain, seconds, &cpu));
            cpuWith.push_back(cpu);
            chain.push->UnregisterCallback(); // waits for the call in progress, up to 100 ms
            // Guards both divisions: a window may deliver no frames, or use less CPU time than the
            // system's accounting resolves. Such a pair adds no ratio, but its windows stay in the
            // plain medians.
            if (without.back() > 0 && cpuWithout.back() > 0)
            {
                ratios.push_back(with.back() / without.back());
                cpuRatios.push_back(cpuWith.back() / cpuWithout.back());
            }
        }
        SNAPSHOT_PUSH_COUNTERS counters{};
        counters.cbSize = sizeof(counters);
        chain.push->GetPushCounters(&counters);
        // The ratios are medians of per-pair ratios, not quotients of the printed medians. With
        // 100, 200, 300 without and 90, 100, 330 with, the ratio is 0.9, though the medians are
        // 200 and 100.
        printf("  %-5s %4ldx%-4ld  without %8.1f   with %8.1f   ratio %.3f   cpu/frame %.1f us / %.1f us  ratio %.3f"
               "   (all windows: %llu due, %llu called, %llu skipped, %llu copied, %llu held)\n",
               c.name, c.w, labs(c.h), Median(without), Median(with), Median(ratios), Median(cpuWith),
               Median(cpuWithout), Median(cpuRatios), (unsigned long long)counters.ullDue,
               (unsigned long long)counters.ullDelivered, (unsigned long long)counters.ullSkipped,
               (unsigned long long)counters.ullCopied, (unsigned long long)counters.ullHeld);
    }

    // BeginImage to its event, frames every 33 ms.
    PushChain chain;
    // Auto-reset: each successful wait clears it, so the next request starts with an unsignalled
    // event.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event || !chain.Build(MEDIASUBTYPE_YUY2, 640, -480) || !chain.Run())
    {
        printf("request latency: graph failed\n");
        return 1;
    }
    chain.source->StartPushing(-1, 33);
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < 30; ++i)
    {
        DWORD id = 0;
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        // The clock runs from just before the request until the wait returns; fetching the image
        // afterwards is not part of the latency.
        if (chain.push->BeginImage(nullptr, event, &id) != S_OK || WaitForSingleObject(event, 5000) != WAIT_OBJECT_0)
        {
            ++failures;
            continue;
        }
        QueryPerformanceCounter(&t1);
        BITMAPINFOHEADER header{};
        // The first call passes no buffer and only fills in the header, whose biSizeImage sizes
        // the buffer for the second call.
        if (chain.push->EndImage(id, &header, nullptr, 0, nullptr) != S_OK)
        {
            ++failures;
            // The request is given up here, as its image will not be fetched.
            chain.push->CancelImage(id);
            continue;
        }
        std::vector<BYTE> image(header.biSizeImage);
        // A time counts only if the image could be fetched too, so times and failures always add
        // up to the 30 requests.
        if (chain.push->EndImage(id, &header, image.data(), DWORD(image.size()), nullptr) == S_OK)
            ms.push_back(Seconds(t0, t1) * 1000);
        else
            ++failures;
        // Pauses of 0, 7, 14, 21 and 28 ms in turn spread the requests over the 33 ms frame
        // interval, so that they do not all fall at the same moment after a frame. Request 8 is
        // followed by 21 ms.
        Sleep(7 * (i % 5));
    }
    // The maximum is looked up only when there are times, because max_element on an empty range
    // returns the end iterator, which must not be dereferenced.
    printf("request latency, YUY2 640x480 at 33 ms a frame: median %.1f ms, max %.1f ms, %d failed\n", Median(ms),
           ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()), failures);
    CloseHandle(event);
    return 0;
}
