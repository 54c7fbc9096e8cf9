// What the snapshot hand-off costs the stream, in Wine's graph: frames per second and CPU per
// frame through source -> filter -> Null Renderer against source -> Null Renderer, and against
// source -> Wine's Sample Grabber (buffering samples) -> Null Renderer, with an unthrottled source
// (no time stamps, so the renderer does not wait for a clock); and the time from a GetSnapshot
// call to its return while frames arrive at a fixed rate. Plain timing, not a test.
//
// The machine is shared, and a neighbour's load during one graph's run alone would move one side
// of a ratio. So the graphs of a comparison are all built and running in this process at once and
// take turns streaming, in many short rounds with the order reversed every other round (as
// InterleavedRounds.h does for the conversion); a ratio is taken per round, and the median of the
// per-round ratios, with its quartiles, passes over the rounds a neighbour slowed. The memcpy of
// the frame that CPU is counted in is timed in every round too.
//
// Holding its most recent frame, the filter makes the source fill two buffers in turn where one
// would do; a source that writes every byte pays for that in the caches. A fourth graph in the
// same rounds has no filter and a source that keeps its previous frame itself, so that this cost
// shows apart from what the filter's own code costs.
//
//   wine build/win32/bench/handoff_timing.exe [seconds each graph streams per row, default 4
//                                              [rounds, default 20 [only rows whose label holds this]]]
#include "BoundedCall.h"
#include "BenchGraph.h"
#include "InterleavedRounds.h"
#include "PeerMediaType.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
enum class Middle
{
    Nothing,
    Filter,
    Grabber,
    // No filter, but the source keeps each frame until it has filled the next: what keeping one
    // buffer back costs a graph by itself, whoever keeps it.
    Keeper,
};
const int kMiddles = 4;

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
    std::shared_ptr<ComPtr<IMediaSample>> kept; // the Keeper's frame

    ~Chain()
    {
        if (source)
            source->StopPushing(5000);
        // Back to its pool before the allocator is decommitted.
        if (kept)
            kept->Reset();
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
        if (!CreateClocklessGraph(&graph, &control))
            return false;
        source = TestSource::Create();
        if (!source)
            return false;
        source->SetOfferedTypes({PeerVideoType(setup.subtype, setup.width, -setup.height)});
        source->SetAllocatorProperties(setup.cBuffers, 0);
        source->SetReadOnly(setup.readOnly);
        // A real source writes every byte of its frames; the cheapest one touches one.
        const bool fill = setup.fillFrames;
        if (middle == Middle::Keeper)
            kept = std::make_shared<ComPtr<IMediaSample>>();
        std::shared_ptr<ComPtr<IMediaSample>> keep = kept;
        source->SetFill([fill, keep](TestFrame &frame) {
            frame.setTimes = false;
            if (fill)
                memset(frame.data, BYTE(frame.index), size_t(frame.actualLength));
            else
                frame.data[0] = BYTE(frame.index);
            if (keep)
                *keep = frame.sample;
        });
        ComPtr<IBaseFilter> renderer;
        ComPtr<IPin> rendererIn;
        if (!CreateNullRenderer(renderer, rendererIn))
            return false;
        graph->AddFilter(source, L"source");
        graph->AddFilter(renderer.Get(), L"renderer");
        if (middle == Middle::Nothing || middle == Middle::Keeper)
            return graph->ConnectDirect(source->Pin(), rendererIn.Get(), nullptr) == S_OK;

        if (middle == Middle::Filter)
        {
            if (!CreateSnapshotFilter(filter, snap))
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
        return ConnectThrough(graph.Get(), source->Pin(), filter.Get(), rendererIn.Get());
    }

    bool Run()
    {
        return RunStreaming(control.Get(), source);
    }
};

typedef StreamRate Rate;

bool StreamFor(Chain &chain, DWORD ms, Rate *pRate)
{
    return StreamFor(chain.source, ms, pRate);
}

LONG FrameBytes(const Setup &setup)
{
    const LONG bitsPerPixel = setup.subtype == MEDIASUBTYPE_RGB24 ? 24 : 16;
    return (setup.width * bitsPerPixel / 8 + 3) / 4 * 4 * setup.height;
}

// Seconds one memcpy of the frame takes, between two buffers that take turns as the source.
class CopyTimer
{
public:
    explicit CopyTimer(LONG cb) : m_a(static_cast<size_t>(cb), 1), m_b(static_cast<size_t>(cb), 2)
    {
    }

    // The fastest of a few copies after two that wake the core and the caches up: the cheapest
    // copy is the strictest yardstick for what the filter adds.
    double Seconds()
    {
        double best = 0;
        for (int i = 0; i < 9; ++i)
        {
            LARGE_INTEGER t0, t1;
            const bool even = (m_nCopies++ % 2) == 0;
            QueryPerformanceCounter(&t0);
            memcpy(even ? m_a.data() : m_b.data(), even ? m_b.data() : m_a.data(), m_a.size());
            QueryPerformanceCounter(&t1);
            const double t = ::Seconds(t0, t1);
            if (i >= 2 && (best == 0 || t < best))
                best = t;
        }
        return best;
    }

private:
    std::vector<BYTE> m_a, m_b;
    unsigned m_nCopies = 0;
};

struct Options
{
    double seconds; // each graph streams per comparison, over all rounds
    int nRounds;
    const char *pszOnly; // only the rows whose label holds it
};

// The per-round figures of one comparison.
struct Rounds
{
    bool ok = false;
    std::vector<Rate> rates[kMiddles]; // by middle, by round
    std::vector<double> copySeconds;   // a memcpy of the frame, by round

    size_t Count() const
    {
        return copySeconds.size();
    }
    const Rate &At(Middle m, size_t round) const
    {
        return rates[int(m)][round];
    }

    double MedianFps(Middle m) const
    {
        std::vector<double> v;
        for (const Rate &r : rates[int(m)])
            v.push_back(r.fps);
        return SpreadOf(v).median;
    }
    double MedianCpuPerFrame(Middle m) const
    {
        std::vector<double> v;
        for (const Rate &r : rates[int(m)])
            v.push_back(r.cpuPerFrame);
        return SpreadOf(v).median;
    }
    template <class PerRound> RoundSpread Spread(PerRound perRound) const
    {
        std::vector<double> v;
        for (size_t i = 0; i < Count(); ++i)
            v.push_back(perRound(i));
        return SpreadOf(v);
    }
    RoundSpread FpsRatio(Middle a, Middle b) const
    {
        return Spread([&](size_t i) { return At(a, i).fps / At(b, i).fps; });
    }
    // The CPU per frame that a adds to b, in memcpys of the frame.
    RoundSpread ExtraCpu(Middle a, Middle b) const
    {
        return Spread([&](size_t i) { return (At(a, i).cpuPerFrame - At(b, i).cpuPerFrame) / copySeconds[i]; });
    }
    // The time per frame that a adds to b, in memcpys of the frame.
    RoundSpread ExtraTime(Middle a, Middle b) const
    {
        return Spread([&](size_t i) { return (1 / At(a, i).fps - 1 / At(b, i).fps) / copySeconds[i]; });
    }
};

// Builds a chain for each middle, runs them all, and lets them stream in turn.
Rounds Interleave(const Setup &setup, const std::vector<Middle> &middles, const Options &o)
{
    Rounds rounds;
    std::vector<std::unique_ptr<Chain>> chains;
    for (Middle m : middles)
    {
        chains.emplace_back(new Chain);
        if (!chains.back()->Build(setup, m) || !chains.back()->Run())
            return rounds;
    }
    CopyTimer copy(FrameBytes(setup));
    const DWORD ms = DWORD(std::max(10.0, o.seconds * 1000 / o.nRounds));
    Rate warm;
    for (auto &chain : chains)
    {
        if (!StreamFor(*chain, ms / 2, &warm))
            return rounds;
    }
    const size_t n = chains.size();
    for (int round = 0; round < o.nRounds; ++round)
    {
        rounds.copySeconds.push_back(copy.Seconds());
        for (size_t k = 0; k < n; ++k)
        {
            const size_t i = round % 2 ? n - 1 - k : k;
            Rate rate;
            if (!StreamFor(*chains[i], ms, &rate))
                return rounds;
            rounds.rates[int(middles[i])].push_back(rate);
        }
    }
    rounds.ok = true;
    return rounds;
}

double Median(std::vector<double> v)
{
    return SpreadOf(std::move(v)).median;
}

void PrintSpread(const RoundSpread &s)
{
    printf(" %7.3f [%6.3f..%6.3f]", s.median, s.lower, s.upper);
}

const char *Verdict(bool met)
{
    return met ? "goal met" : "MISSED";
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
    const double ratio = Median(ms) / interval;
    printf("  %-5s %4ldx%-4ld %ld buffers at %lu ms/frame: median %.1f ms, max %.1f ms, median/interval %.2f %-8s "
           "%d failed\n",
           LayoutName(setup.subtype), setup.width, setup.height, setup.cBuffers, interval, Median(ms),
           sorted.empty() ? 0.0 : sorted.back(), ratio, Verdict(!ms.empty() && ratio <= 1.0), failures);
    fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    Options o;
    o.seconds = argc > 1 ? atof(argv[1]) : 4.0;
    o.nRounds = argc > 2 ? atoi(argv[2]) : 20;
    o.pszOnly = argc > 3 ? argv[3] : "";
    if (o.seconds <= 0)
        o.seconds = 4.0;
    if (o.nRounds < 1)
        o.nRounds = 20;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const Setup sizes[] = {
        {MEDIASUBTYPE_YUY2, 640, 480, false, 3, false},
        {MEDIASUBTYPE_YUY2, 1920, 1080, false, 3, false},
        {MEDIASUBTYPE_RGB24, 1920, 1080, false, 3, false},
    };
    const DWORD roundMs = DWORD(std::max(10.0, o.seconds * 1000 / o.nRounds));

    printf("unthrottled, 3-buffer writable pool (a buffer to spare); the graphs of a row take turns streaming, %d "
           "rounds of %lu ms each\n",
           o.nRounds, roundMs);
    printf("  fps: the median over the rounds; ratios: the median of the per-round ratios [quartiles]. Under Wine a\n"
           "  graph's cost per frame jumps between levels from one stretch of rounds to the next (several times\n"
           "  apart with the 1-byte source), all graphs alike: read the ratios, not the fps medians\n"
           "  goals: filter/none >= 0.9; at 1080p filter/grabber >= 1.7 (ceiling: none/grabber, the most that a\n"
           "  filter costing nothing would reach)\n");
    printf("  %-15s %-6s %9s %9s %9s  %-24s %-9s %-24s %-9s %s\n", "layout", "source", "none", "filter", "grabber",
           "filter/none", "", "filter/grabber", "", "ceiling");
    struct Row
    {
        char label[40];
        Rounds r;
    };
    std::vector<Row> rows;
    for (bool fill : {false, true})
    {
        for (Setup setup : sizes)
        {
            setup.fillFrames = fill;
            char layout[32];
            snprintf(layout, sizeof(layout), "%s %ldx%ld", LayoutName(setup.subtype), setup.width, setup.height);
            Row row;
            snprintf(row.label, sizeof(row.label), "%-15s %-6s", layout, fill ? "writes" : "1 byte");
            if (!strstr(row.label, o.pszOnly))
                continue;
            row.r = Interleave(setup, {Middle::Nothing, Middle::Filter, Middle::Grabber, Middle::Keeper}, o);
            const Rounds &r = row.r;
            if (!r.ok)
            {
                printf("  %s graph failed\n", row.label);
                continue;
            }
            const bool hd = setup.height >= 1080;
            const RoundSpread perNone = r.FpsRatio(Middle::Filter, Middle::Nothing);
            const RoundSpread perGrab = r.FpsRatio(Middle::Filter, Middle::Grabber);
            printf("  %s %9.1f %9.1f %9.1f ", row.label, r.MedianFps(Middle::Nothing), r.MedianFps(Middle::Filter),
                   r.MedianFps(Middle::Grabber));
            PrintSpread(perNone);
            printf(" %-9s", Verdict(perNone.median >= 0.9));
            PrintSpread(perGrab);
            printf(" %-9s %7.3f\n", hd ? Verdict(perGrab.median >= 1.7) : "",
                   r.FpsRatio(Middle::Nothing, Middle::Grabber).median);
            fflush(stdout);
            rows.push_back(row);
        }
    }

    printf("\nCPU per frame of the same rounds (the whole process, microseconds: medians over the rounds; memcpy:\n"
           "  the fastest of a few copies of the frame); extra: over no filter, in memcpys, per round [quartiles]\n"
           "  goal: the filter's extra <= 0.1\n");
    printf("  %-15s %-6s %8s %8s %8s %8s  %-24s %-9s %s\n", "layout", "source", "none", "filter", "grabber", "memcpy",
           "extra filter", "", "extra grabber");
    for (const Row &row : rows)
    {
        const Rounds &r = row.r;
        const RoundSpread extra = r.ExtraCpu(Middle::Filter, Middle::Nothing);
        printf("  %s %8.1f %8.1f %8.1f %8.1f ", row.label, r.MedianCpuPerFrame(Middle::Nothing) * 1e6,
               r.MedianCpuPerFrame(Middle::Filter) * 1e6, r.MedianCpuPerFrame(Middle::Grabber) * 1e6,
               Median(r.copySeconds) * 1e6);
        PrintSpread(extra);
        printf(" %-9s", Verdict(extra.median <= 0.1));
        PrintSpread(r.ExtraCpu(Middle::Grabber, Middle::Nothing));
        printf("\n");
    }

    printf(
        "\nwhat keeping a buffer back costs by itself, in the same rounds: \"kept\" is no filter, the source keeping\n"
        "  each frame until it filled the next (two buffers take turns, as with the filter holding its frame,\n"
        "  where one buffer does without); filter/kept: what the filter costs beyond that\n");
    printf("  %-15s %-6s %9s  %-24s %-24s %-24s %s\n", "layout", "source", "kept", "kept/none", "filter/kept",
           "extra CPU kept", "extra CPU filter over kept");
    for (const Row &row : rows)
    {
        const Rounds &r = row.r;
        printf("  %s %9.1f ", row.label, r.MedianFps(Middle::Keeper));
        PrintSpread(r.FpsRatio(Middle::Keeper, Middle::Nothing));
        PrintSpread(r.FpsRatio(Middle::Filter, Middle::Keeper));
        PrintSpread(r.ExtraCpu(Middle::Keeper, Middle::Nothing));
        PrintSpread(r.ExtraCpu(Middle::Filter, Middle::Keeper));
        printf("\n");
    }
    fflush(stdout);

    printf("\npools: YUY2 1920x1080, source touching one byte; 1 and 2 buffers leave none to spare (the filter "
           "copies)\n"
           "  extra time and CPU per frame over no filter, in memcpys of the frame, per round [quartiles]\n"
           "  goals: 3 buffers pass with no copy (filter/none >= 0.9, extra CPU <= 0.1); 1 and 2 buffers copy\n"
           "  once and never stall (extra CPU and extra time <= 1.5)\n");
    printf("  %-7s %-9s %9s %9s  %-24s %-24s %-24s %s\n", "buffers", "upstream", "none", "filter", "filter/none",
           "extra time", "extra CPU", "");
    for (bool readOnly : {false, true})
    {
        for (LONG cBuffers : {1L, 2L, 3L})
        {
            char label[40];
            snprintf(label, sizeof(label), "%-7ld %-9s", cBuffers, readOnly ? "read-only" : "writable");
            if (!strstr(label, o.pszOnly))
                continue;
            const Setup setup = {MEDIASUBTYPE_YUY2, 1920, 1080, false, cBuffers, readOnly};
            const Rounds r = Interleave(setup, {Middle::Nothing, Middle::Filter}, o);
            if (!r.ok)
            {
                printf("  %s graph failed\n", label);
                continue;
            }
            const RoundSpread perNone = r.FpsRatio(Middle::Filter, Middle::Nothing);
            const RoundSpread time = r.ExtraTime(Middle::Filter, Middle::Nothing);
            const RoundSpread cpu = r.ExtraCpu(Middle::Filter, Middle::Nothing);
            const bool spare = cBuffers >= 3;
            const bool met =
                spare ? perNone.median >= 0.9 && cpu.median <= 0.1 : cpu.median <= 1.5 && time.median <= 1.5;
            printf("  %s %9.1f %9.1f ", label, r.MedianFps(Middle::Nothing), r.MedianFps(Middle::Filter));
            PrintSpread(perNone);
            PrintSpread(time);
            PrintSpread(cpu);
            printf(" %s: %s\n", spare ? "no copy" : "one copy", Verdict(met));
            fflush(stdout);
        }
    }

    if (!*o.pszOnly)
    {
        printf("\nsnapshot latency while running (GetSnapshot waits for the next frame); goal: median <= the "
               "interval\n");
        for (const Setup &setup : sizes)
            SnapshotLatency(setup);
        SnapshotLatency({MEDIASUBTYPE_YUY2, 1920, 1080, false, 2, false});
    }
    CoUninitialize();
    return 0;
}
