// What compressed camera frames cost, in Wine's graph: a 1080p MJPG stream (noisy frames encoded
// once by WIC, written into each sample as a camera writes them, every other one without Huffman
// tables) through source -> filter -> Null Renderer against source -> Null Renderer, and against
// source -> Wine's Sample Grabber decoding every frame through the same WIC decode on the
// streaming thread -> Null Renderer, the graph an application has to build today. Unthrottled
// source, 3-buffer pool (a buffer to spare); the graphs take turns streaming in short rounds, the
// order reversed every other round, a ratio taken per round (as HandoffTiming.cpp does). Then the
// snapshot latency of GetImage while frames arrive at 30 per second, against one decode plus one
// frame interval, and the decode time per frame beside a memcpy of the decoded image. Plain
// timing, not a test.
//
//   wine build/win32/bench/mjpg_timing.exe [seconds each graph streams in all, default 4 [rounds, default 20]]
#include "BenchGraph.h"
#include "BoundedCall.h"
#include "InterleavedRounds.h"
#include "PeerMediaType.h"
#include "TestSource.h"

#include "JpegFrameDecoder.h"
#include "JpegFrameEncoder.h"
#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <qedit.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Frame size of the stream, the encoder input and each decode call; a positive height is used
// throughout.
const LONG W = 1920, H = 1080;
// Also announced as biSizeImage in MjpgType. It has to be at least the longest encoded frame,
// because the source's fill callback copies a frame whole without comparing lengths.
const LONG kBuffer = 2 * 1024 * 1024;
const int kFrames = 8;

// The values double as indices: main uses them for rates and reads chains[2] as the decoding
// graph, so the order here, in the middles array and in kMiddles has to agree.
enum class Middle
{
    Nothing,
    Filter,
    Decoder,
};
const int kMiddles = 3;

// Frames a camera would send: a moving picture, encoded once.
std::vector<std::vector<uint8_t>> CameraFrames()
{
    // An encoding failure discards the frames made so far and returns an empty vector, which main
    // takes as the sign to stop.
    std::vector<std::vector<uint8_t>> frames;
    const uint32_t cbStride = uint32_t(W) * 3;
    std::vector<uint8_t> picture(size_t(cbStride) * H);
    for (int i = 0; i < kFrames; ++i)
    {
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
            {
                // Ramps and squares with sensor-like noise: frames of the length a camera's
                // 1080p frames have (a few hundred kilobytes), not the few dozen a clean picture
                // compresses to.
                uint8_t *p = &picture[size_t(y) * cbStride + size_t(x) * 3];
                // The shift by 27 keeps the top 5 bits of the 32-bit product mix, so the noise is
                // 0 to 31. It depends only on x, y and i, so every run encodes the same pictures.
                const uint32_t noise = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(i) * 97u) >> 27;
                p[0] = uint8_t((x + 8 * i) * 223 / W + noise);
                // Scaling to 223 leaves room for the noise: the last row gives 1079 * 223 / 1080 =
                // 222, at most 253 with noise.
                p[1] = uint8_t(y * 223 / H + noise);
                // Squares of 64 pixels; adding i to the parity swaps light and dark from one frame
                // to the next.
                p[2] = uint8_t((((x / 64 + y / 64 + i) & 1) ? 200 : 40) + noise);
            }
        std::vector<uint8_t> frame;
        if (FAILED(EncodeJpegFrame(picture.data(), cbStride, W, H, 0.85f, &frame)))
            return {};
        // Frames 1, 3, 5 and 7 lose their tables, so half of the stream needs a decode that does
        // without them in the data.
        if (i & 1)
            DropJpegHuffmanTables(&frame);
        frames.push_back(frame);
    }
    return frames;
}

// Takes an uncompressed type of the same size and rewrites the fields that differ for MJPG. The
// header pointer refers to the type's own format block, so the edits land in the returned type.
PeerMediaType MjpgType()
{
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, W, H);
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(type.Get().pbFormat);
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = MAKEFOURCC('M', 'J', 'P', 'G');
    // An upper bound for one sample, not the length of a particular frame.
    vih->bmiHeader.biSizeImage = DWORD(kBuffer);
    type.Get().subtype = MEDIASUBTYPE_MJPG;
    // Compressed frames vary in length, hence no fixed sample size; each sample carries its actual
    // length instead.
    type.Get().bFixedSizeSamples = FALSE;
    type.Get().lSampleSize = 0;
    return type;
}

// Decodes every frame that passes, on the streaming thread, as a decoder in front would.
class DecodingCallback : public ISampleGrabberCB
{
public:
    LONG failures = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // No AddRef on the returned pointer: the counts below are constants.
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB)
        {
            *ppv = static_cast<ISampleGrabberCB *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object is a member of Chain and is never deleted through its count. Its lifetime is the
    // Chain's, so the grabber must let go of it before the Chain's members are destroyed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample *pSample) override
    {
        // Runs on the streaming thread, so the decode time holds up the stream; that is the cost
        // being measured. A failure is only counted and S_OK returned, so one bad frame does not
        // end the run.
        BYTE *p = nullptr;
        if (FAILED(pSample->GetPointer(&p)) ||
            m_decoder.Decode(p, DWORD(pSample->GetActualDataLength()), W, H) != JPEG_DECODE_OK)
            ++failures;
        return S_OK;
    }
    // Not used: SetCallback is given 0, which selects SampleCB.
    STDMETHODIMP BufferCB(double, BYTE *, LONG) override { return E_NOTIMPL; }

private:
    CJpegFrameDecoder m_decoder;
};

// One graph with its own source. filter stays empty for Middle::Nothing and snap is set only for
// Middle::Filter; source is a plain pointer whose reference the destructor gives back.
struct Chain
{
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl2> snap;
    TestSource *source = nullptr;
    DecodingCallback callback; // outlives the graph

    // Also runs after a Build that failed halfway, hence the null checks. The source stops pushing
    // before the graph is stopped, and the graph goes in this body, ahead of the callback member,
    // which is destroyed only after the body ends.
    ~Chain()
    {
        if (source)
            source->StopPushing(5000);
        if (control)
            BoundedCall::Run(5000, [this] { return control->Stop(); });
        control.Reset();
        snap.Reset();
        graph.Reset();
        filter.Reset();
        if (source)
            source->Release();
    }

    // The fill callback keeps a reference to frames, so the caller's vector has to outlive the
    // Chain.
    bool Build(const std::vector<std::vector<uint8_t>> &frames, Middle middle)
    {
        if (!CreateClocklessGraph(&graph, &control))
            return false;
        source = TestSource::Create();
        if (!source)
            return false;
        source->SetOfferedTypes({MjpgType()});
        source->SetAllocatorProperties(3, kBuffer);
        source->SetFill([&frames](TestFrame &f) {
            // The frames repeat in a cycle: with 8 of them, index 8 sends frame 0 again.
            const std::vector<uint8_t> &frame = frames[size_t(f.index) % frames.size()];
            f.setTimes = false;
            memcpy(f.data, frame.data(), frame.size());
            // The sample's length is that of the JPEG data, not of the buffer; SampleCB passes it
            // on to the decoder.
            f.actualLength = LONG(frame.size());
        });
        ComPtr<IBaseFilter> renderer;
        ComPtr<IPin> rendererIn;
        if (!CreateNullRenderer(renderer, rendererIn))
            return false;
        graph->AddFilter(source, L"source");
        graph->AddFilter(renderer.Get(), L"renderer");
        if (middle == Middle::Nothing)
            return graph->ConnectDirect(source->Pin(), rendererIn.Get(), nullptr) == S_OK;
        if (middle == Middle::Filter)
        {
            // The layout is chosen before the pins are connected, since the media type is agreed
            // during connection.
            if (!CreateSnapshotFilter(filter, snap) || FAILED(snap->SetAcceptedLayouts(SNAPSHOT_LAYOUT_MJPG)))
                return false;
        }
        else
        {
            ComPtr<ISampleGrabber> grabber;
            if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void **>(filter.GetAddressOf()))) ||
                FAILED(filter.As(&grabber)) || FAILED(grabber->SetCallback(&callback, 0)))
                return false;
        }
        graph->AddFilter(filter.Get(), L"middle");
        return ConnectThrough(graph.Get(), source->Pin(), filter.Get(), rendererIn.Get());
    }
};

void PrintSpread(const RoundSpread &s)
{
    printf(" %8.4f [%7.4f..%7.4f]", s.median, s.lower, s.upper);
}

// Only text: a missed goal does not change the exit code.
const char *Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// The decode of one frame and a memcpy of its decoded image, in alternation.
void DecodeAgainstMemcpy(const std::vector<std::vector<uint8_t>> &frames, double *pDecodeMs)
{
    CJpegFrameDecoder decoder;
    // 1920 * 1080 * 3 = 6,220,800 bytes.
    const size_t cbImage = size_t(W) * H * 3;
    std::vector<uint8_t> a(cbImage, 1), b(cbImage, 2);
    CInterleavedRounds rounds;
    const size_t decode = rounds.Add([&](size_t i) { decoder.Decode(frames[i % frames.size()].data(),
                                                                    uint32_t(frames[i % frames.size()].size()), W, H); });
    // The direction alternates with the call number: odd calls copy b into a, even ones a into b.
    const size_t copy = rounds.Add([&](size_t i) { memcpy(i & 1 ? a.data() : b.data(), i & 1 ? b.data() : a.data(),
                                                          cbImage); });
    // 15 rounds of 4 calls make 60 timed calls of each routine.
    rounds.Run(15, 4);
    *pDecodeMs = rounds.Milliseconds(decode);
    printf("  decode of one 1920x1080 frame (WIC, this thread): %.2f ms; memcpy of its decoded image (%zu bytes): "
           "%.3f ms; decode/memcpy %.1f [%.1f..%.1f]\n",
           *pDecodeMs, cbImage, rounds.Milliseconds(copy), rounds.Ratio(decode, copy).median,
           rounds.Ratio(decode, copy).lower, rounds.Ratio(decode, copy).upper);
}

void SnapshotLatency(const std::vector<std::vector<uint8_t>> &frames, double decodeMs)
{
    Chain chain;
    if (!chain.Build(frames, Middle::Filter) || !RunStreaming(chain.control.Get(), chain.source))
    {
        printf("  latency: graph failed\n");
        return;
    }
    const DWORD interval = 33;
    chain.source->StartPushing(-1, interval);
    BITMAPINFOHEADER header = {};
    // Without a buffer the call serves to fill the header, whose biSizeImage then sizes the image
    // for the timed calls.
    chain.snap->GetImage(nullptr, &header, nullptr, 0, nullptr);
    std::vector<BYTE> image(header.biSizeImage);
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < 30; ++i)
    {
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        const HRESULT hr = chain.snap->GetImage(nullptr, &header, image.data(), DWORD(image.size()), nullptr);
        QueryPerformanceCounter(&t1);
        // Only successful calls enter the median; the others are reported as a count.
        if (hr == S_OK)
            ms.push_back(Seconds(t0, t1) * 1000);
        else
            ++failures;
        // Pauses of 0, 7, 14, 21 and 28 ms, all shorter than the 33 ms interval.
        Sleep(7 * (i % 5)); // calls at varying phases of the frame interval
    }
    const RoundSpread s = SpreadOf(ms);
    // A call may wait up to one interval for a frame and then decode it: with a decode of 12 ms
    // the bound is 45 ms.
    const double bound = decodeMs + interval;
    printf("  GetImage while running at %lu ms a frame: median %.1f ms [%.1f..%.1f], goal <= one decode + one "
           "interval = %.1f ms: %s (%d failed)\n",
           interval, s.median, s.lower, s.upper, bound, Verdict(!ms.empty() && s.median <= bound), failures);
}
} // namespace

int main(int argc, char **argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 4.0;
    int nRounds = argc > 2 ? atoi(argv[2]) : 20;
    // atof and atoi return 0 for text that is no number, so such arguments fall back to the
    // defaults as well.
    if (seconds <= 0)
        seconds = 4.0;
    if (nRounds < 1)
        nRounds = 20;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    const std::vector<std::vector<uint8_t>> frames = CameraFrames();
    if (frames.empty())
    {
        printf("cannot encode the frames\n");
        return 1;
    }
    size_t cbAll = 0;
    for (const auto &f : frames)
        cbAll += f.size();
    // Length of one turn: 4 s over 20 rounds gives 200 ms. The floor of 10 ms makes a run longer
    // than asked when there are many rounds, e.g. 1 s over 200 rounds would be 5 ms a turn.
    const DWORD ms = DWORD(std::max(10.0, seconds * 1000 / nRounds));
    printf("MJPG 1920x1080, %d frames of %zu bytes on average, every other one without Huffman tables; unthrottled,\n"
           "  3-buffer pool; the graphs take turns streaming, %d rounds of %lu ms each; ratios: the median of the\n"
           "  per-round ratios [quartiles]\n",
           kFrames, cbAll / frames.size(), nRounds, ms);

    // Held by pointer because the grabber keeps the address of the Chain's callback: growth of the
    // vector must not move a Chain.
    std::vector<std::unique_ptr<Chain>> chains;
    const Middle middles[kMiddles] = {Middle::Nothing, Middle::Filter, Middle::Decoder};
    for (Middle m : middles)
    {
        chains.emplace_back(new Chain);
        if (!chains.back()->Build(frames, m) || !RunStreaming(chains.back()->control.Get(), chains.back()->source))
        {
            printf("graph %d failed\n", int(m));
            return 1;
        }
    }
    // Half a turn for each graph before measuring; the rate is thrown away.
    StreamRate warm;
    for (auto &chain : chains)
        StreamFor(chain->source, ms / 2, &warm);
    // By graph, then by round. Equal round indices belong to the same round, which the per-round
    // ratios depend on.
    std::vector<StreamRate> rates[kMiddles];
    for (int round = 0; round < nRounds; ++round)
        for (int k = 0; k < kMiddles; ++k)
        {
            // Even rounds run 0, 1, 2 and odd ones 2, 1, 0.
            const int i = round % 2 ? kMiddles - 1 - k : k;
            StreamRate rate;
            // Giving up here means that past the loop each vector holds nRounds entries, as spread
            // assumes.
            if (!StreamFor(chains[size_t(i)]->source, ms, &rate))
            {
                printf("graph %d stopped streaming\n", i);
                return 1;
            }
            rates[i].push_back(rate);
        }
    auto spread = [&](auto perRound) {
        std::vector<double> v;
        for (int r = 0; r < nRounds; ++r)
            v.push_back(perRound(size_t(r)));
        return SpreadOf(v);
    };
    auto median = [&](Middle m, bool fps) {
        return spread([&](size_t r) { return fps ? rates[int(m)][r].fps : rates[int(m)][r].cpuPerFrame; }).median;
    };
    const int F = int(Middle::Filter), N = int(Middle::Nothing), D = int(Middle::Decoder);
    printf("  fps: none %.1f, filter %.1f, decode every frame %.1f (decode failures: %ld)\n", median(Middle::Nothing, true),
           median(Middle::Filter, true), median(Middle::Decoder, true), chains[2]->callback.failures);
    printf("  CPU per frame (whole process, us): none %.1f, filter %.1f, decode every frame %.1f\n",
           median(Middle::Nothing, false) * 1e6, median(Middle::Filter, false) * 1e6,
           median(Middle::Decoder, false) * 1e6);

    // The ratio is formed within a round before the median is taken, so it can differ from the
    // quotient of the medians printed above.
    const RoundSpread fps = spread([&](size_t r) { return rates[F][r].fps / rates[N][r].fps; });
    const RoundSpread cpu = spread([&](size_t r) { return rates[F][r].cpuPerFrame / rates[D][r].cpuPerFrame; });
    // Takes off what source and renderer cost by themselves. With 60 us for the filter graph, 50
    // for none and 10,000 for decoding, the ratio above is 0.006 and this one 0.001. It has no
    // goal.
    const RoundSpread extra = spread(
        [&](size_t r) { return (rates[F][r].cpuPerFrame - rates[N][r].cpuPerFrame) / rates[D][r].cpuPerFrame; });
    printf("  goal fps filter/none >= 0.97:                          ");
    PrintSpread(fps);
    printf("  %s\n", Verdict(fps.median >= 0.97));
    printf("  goal CPU per frame filter/decode-every-frame <= 0.02:  ");
    PrintSpread(cpu);
    printf("  %s\n", Verdict(cpu.median <= 0.02));
    printf("  (the filter's CPU over none, per decode-every-frame:   ");
    PrintSpread(extra);
    printf(")\n");
    fflush(stdout);
    // Stops and releases the three graphs before the single-thread timings, so that they neither
    // add load nor hold COM objects at CoUninitialize.
    chains.clear();

    double decodeMs = 0;
    // Has to come before SnapshotLatency, whose bound uses the decode time it stores.
    DecodeAgainstMemcpy(frames, &decodeMs);
    SnapshotLatency(frames, decodeMs);
    CoUninitialize();
    return 0;
}
