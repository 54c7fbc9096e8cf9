// What the extended snapshot costs beside GetSnapshot, on the same paused graph (TestSource ->
// filter -> TestSink, one frame passed): GetImage in each output layout against GetSnapshot plus
// a memcpy of the bytes the layout adds (an alpha byte a pixel, row padding). A ratio at or
// below 1 means the layout costs no more than the first call and its extra bytes. Plain timing,
// not a test.
//
//   wine build/win32/bench/snapshot_image_timing.exe [repetitions, default 40]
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
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        if (!source || !sink || !unk)
            return false;
        INonDelegatingUnknown *nd = unk;
        if (FAILED(
                nd->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()))) ||
            FAILED(filter.As(&snap)))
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

// Median milliseconds of one call; negative when the call fails.
double MedianMs(int repetitions, const std::function<bool()> &call)
{
    std::vector<double> ms;
    for (int i = 0; i < repetitions; ++i)
    {
        const double t0 = Now();
        if (!call())
            return -1;
        ms.push_back((Now() - t0) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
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
    printf("paused graph, %ldx%ld, median of %d calls; ratio = GetImage / (GetSnapshot + memcpy of the extra bytes)\n",
           w, h, repetitions);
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
        const double snapshotMs = MedianMs(repetitions, [&] {
            LONG cb = size;
            return chain.snap->GetSnapshot(&cb, image.data()) == S_OK;
        });
        printf(" %-5s GetSnapshot                      %8.3f ms\n", in.name, snapshotMs);
        for (const Output &out : outputs)
        {
            SNAPSHOT_REQUEST r = {sizeof r, out.format, out.flags, 0, 0, 0, 0};
            BITMAPINFOHEADER header = {};
            chain.snap->GetImage(&r, &header, nullptr, 0, nullptr);
            const size_t extra = header.biSizeImage - size_t(size);
            std::vector<BYTE> from(extra + 1), to(extra + 1);
            const double imageMs = MedianMs(repetitions, [&] {
                return chain.snap->GetImage(&r, &header, image.data(), DWORD(image.size()), nullptr) == S_OK;
            });
            const double extraMs = MedianMs(repetitions, [&] {
                memcpy(to.data(), from.data(), extra);
                return to[0] == from[0];
            });
            printf(" %-5s GetImage %-24s %8.3f ms   extra bytes %8zu %7.3f ms   ratio %.3f\n", in.name, out.name,
                   imageMs, extra, extraMs, imageMs / (snapshotMs + extraMs));
        }
    }
    CoUninitialize();
    return 0;
}
