// What the extended snapshot costs beside GetSnapshot, on the same paused graph (TestSource ->
// filter -> TestSink, one frame passed): GetImage in each output layout against GetSnapshot plus
// a memcpy of the bytes the layout adds (an alpha byte a pixel, row padding) from memory to
// memory. A ratio at or below 1 means the layout costs no more than the first call and its extra
// bytes. Plain timing, not a test.
//
//   wine build/win32/bench/snapshot_image_timing.exe [rounds, default 200]
#include "BenchGraph.h"
#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "SequenceTag.h"
#include "TestSink.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
struct PausedChain
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl2> snap;
    TestSource *source = nullptr;
    TestSink *sink = nullptr;

    ~PausedChain()
    {
        if (control)
            BoundedCall::Run(5000, [this] { return control->Stop(); });
        control.Reset();
        snap.Reset();
        graph.Reset();
        filter.Reset();
        if (source)
            source->Release();
        if (sink)
            sink->Release();
    }

    bool Build(const PeerMediaType &type)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void **>(graph.GetAddressOf()))) ||
            FAILED(graph.As(&control)))
            return false;
        source = TestSource::Create();
        sink = TestSink::Create();
        if (!source || !sink || !CreateSnapshotFilter(filter, snap))
            return false;
        source->SetOfferedTypes({type});
        sink->SetCopyLimit(0);
        graph->AddFilter(source, L"source");
        graph->AddFilter(filter.Get(), L"snapshot");
        graph->AddFilter(sink, L"sink");
        ComPtr<IPin> in, out;
        filter->FindPin(L"In", in.GetAddressOf());
        filter->FindPin(L"Out", out.GetAddressOf());
        return graph->ConnectDirect(source->Pin(), in.Get(), nullptr) == S_OK &&
               graph->ConnectDirect(out.Get(), sink->Pin(), nullptr) == S_OK && control->Pause() == S_OK &&
               source->PushFrame(5000) == S_OK;
    }
};

double Now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

// A busy shared machine slows any call at any moment, so no single timing is trusted: the three
// calls are made once each per round, in an order that turns from round to round, and each
// round gives its own ratio. The figure is the median of those ratios, with the quartiles as its
// spread; the times shown are the medians of each call.
struct RoundFigures
{
    double snapshotMs, imageMs, extraMs; // medians
    double ratioLow, ratio, ratioHigh;   // first quartile, median, third quartile
};

double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[size_t(q * double(v.size() - 1) + 0.5)];
}

bool MeasureRounds(int rounds, const std::function<bool()> &snapshot, const std::function<bool()> &image,
                   const std::function<bool()> &extra, RoundFigures *pFigures)
{
    const std::function<bool()> *calls[3] = {&snapshot, &image, &extra};
    std::vector<double> ms[3], ratios;
    for (int i = 0; i < rounds; ++i)
    {
        double t[3];
        for (int j = 0; j < 3; ++j)
        {
            const int c = (i + j) % 3;
            const double t0 = Now();
            if (!(*calls[c])())
                return false;
            t[c] = (Now() - t0) * 1000;
        }
        for (int c = 0; c < 3; ++c)
            ms[c].push_back(t[c]);
        ratios.push_back(t[1] / (t[0] + t[2]));
    }
    pFigures->snapshotMs = Quantile(ms[0], 0.5);
    pFigures->imageMs = Quantile(ms[1], 0.5);
    pFigures->extraMs = Quantile(ms[2], 0.5);
    pFigures->ratioLow = Quantile(ratios, 0.25);
    pFigures->ratio = Quantile(ratios, 0.5);
    pFigures->ratioHigh = Quantile(ratios, 0.75);
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    struct Input
    {
        const char *name;
        GUID subtype;
    } const inputs[] = {{"YUY2", MEDIASUBTYPE_YUY2}, {"YV12", MEDIASUBTYPE_YV12}, {"RGB32", MEDIASUBTYPE_RGB32}};
    struct Output
    {
        const char *name;
        DWORD format, flags;
    } const outputs[] = {
        {"BGR24 bottom-up packed", SNAPSHOT_PIXEL_BGR24, 0},
        {"BGR24 top-down packed", SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_TOP_DOWN},
        {"BGR24 top-down DIB rows", SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_TOP_DOWN | SNAPSHOT_REQ_DIB_ROWS},
        {"BGRA32 bottom-up", SNAPSHOT_PIXEL_BGRA32, 0},
        {"BGRA32 top-down", SNAPSHOT_PIXEL_BGRA32, SNAPSHOT_REQ_TOP_DOWN}};
    // 1918 wide: BGR24 rows of 5754 bytes, so DIB rows carry 2 bytes of padding each.
    const LONG w = 1918, h = 1080;
    printf("paused graph, %ldx%ld, %d rounds; ratio = GetImage / (GetSnapshot + memcpy of the extra bytes), the median "
           "of the rounds' ratios\n",
           w, h, rounds);
    for (const Input &in : inputs)
    {
        PausedChain chain;
        if (!chain.Build(PeerVideoType(in.subtype, w, h)))
        {
            printf("%s: graph failed\n", in.name);
            continue;
        }
        LONG size = 0;
        chain.snap->GetSnapshot(&size, nullptr);
        std::vector<BYTE> image(static_cast<size_t>(size) * 2);
        const auto snapshot = [&] {
            LONG cb = size;
            return chain.snap->GetSnapshot(&cb, image.data()) == S_OK;
        };
        for (const Output &out : outputs)
        {
            SNAPSHOT_REQUEST r = {sizeof r, out.format, out.flags, 0, 0, 0, 0, SNAPSHOT_COLOUR_FILTER, 0};
            BITMAPINFOHEADER header = {};
            chain.snap->GetImage(&r, &header, nullptr, 0, nullptr);
            const size_t extra = header.biSizeImage - size_t(size);
            // The extra bytes are written to memory as an image is: eight buffers in turn, more
            // than a cache holds, so that the copy pays for the memory traffic, not a cache's.
            std::vector<std::vector<BYTE>> from(8, std::vector<BYTE>(extra + 1)), to(8, std::vector<BYTE>(extra + 1));
            int turn = 0;
            RoundFigures f = {};
            const bool measured = MeasureRounds(
                rounds, snapshot,
                [&] { return chain.snap->GetImage(&r, &header, image.data(), DWORD(image.size()), nullptr) == S_OK; },
                [&] {
                    turn = (turn + 1) % 8;
                    memcpy(to[turn].data(), from[turn].data(), extra);
                    return to[turn][0] == from[turn][0];
                },
                &f);
            if (!measured)
            {
                printf(" %-5s %-24s failed\n", in.name, out.name);
                continue;
            }
            printf(" %-5s %-24s GetSnapshot %7.3f ms  GetImage %7.3f ms  extra %8zu bytes %6.3f ms  ratio %.3f "
                   "(quartiles %.3f-%.3f)\n",
                   in.name, out.name, f.snapshotMs, f.imageMs, extra, f.extraMs, f.ratio, f.ratioLow, f.ratioHigh);
        }
    }
    CoUninitialize();
    return 0;
}
