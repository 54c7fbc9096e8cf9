// What share of one core's memory bandwidth each layout's conversion reaches: at 1920x1080,
// every layout (the YUV ones in "as specified" and in BT.709 limited range) against memcpy of
// the image, in interleaved rounds (InterleavedRounds.h), from cache (hot) and from main memory
// (cold, every call on frames and images of its own). Bandwidth counts the bytes read plus the
// bytes written per second: the frame and the image for the conversion, the image twice for
// memcpy, so the fraction is (frame + image) / (2 x image) x memcpy's time / the conversion's,
// the median of the per-round values with its quartiles. The goal is 0.8 from main memory.
// Built natively and for Windows, so that scripts/bench.sh can set the modules' times beside the
// native ones: lines start with "bandwidth", then the name, ms per frame, fraction [quartiles].
//
// "rgb24_bandwidth N where" instead measures where the time of a cold conversion goes, each
// variant against memcpy of the image in the same interleaved rounds: the image's rows copied from
// the frame's rows in the conversion's order (bottom-up), and the other way round (the frame read
// forwards, the image's rows written from its last); the first with streaming stores, so that
// no image line is read before it is written; a copy forwards in a loop of ordinary 16-byte stores
// and one of streaming stores, and a fill of ordinary stores (memcpy and memset may write whole
// lines without reading them); reading the frame alone; writing the image alone; and YUY2, P010
// and Y210 converted with the rows walked top-down instead (one row a call).
//
// "rgb24_bandwidth N order" compares each YUV layout's walk reading the rows forwards and backwards,
// "rgb24_bandwidth N spans [A [B]]" prefetching the coming row a span at a time (A pixels, the
// default span if not given) and all at once (or in spans of B pixels),
// "rgb24_bandwidth N compute" the rows from the nearest caches against the cold frame, and
// "rgb24_bandwidth N stream" the image written with streaming stores against ordinary ones (and
// each against memcpy of the image, as bandwidth fractions).
//
// "rgb24_bandwidth N pairs" the 4:2:0 walks' two rows a step against one, "rgb24_bandwidth N
// align" the image at each 16-byte offset from a 64-byte boundary, "rgb24_bandwidth N clean"
// the cold figures with and without an untimed clean-up step before every call.
//
//   rgb24_bandwidth [rounds (default 20)] [layout name, e.g. p010 (default: all) | where | order | spans [A [B]] | compute | stream [layout] | pairs | align | clean]
#include "BenchFrames.h"
#include "InterleavedRounds.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <memory>

namespace
{
const double GOAL_COLD = 0.8;

struct Line
{
    double ms;
    RoundSpread fraction;
};

Line Measure(InputFormatCode code, YuvColourMode mode, int32_t W, int32_t H, bool bCold, int nRounds)
{
    const AgainstMemcpy t = TimeAgainstMemcpy(code, mode, W, H, bCold, nRounds);
    // Bandwidth is bytes over time: the per-round fraction is the bytes' ratio over the times'.
    const double bytes = double(t.cbFrame + t.cbImage) / (2.0 * t.cbImage);
    return Line{t.ms, RoundSpread{bytes / t.ratio.median, bytes / t.ratio.upper, bytes / t.ratio.lower}};
}
volatile uint32_t g_sink;

// The variants of "where": each a routine over cold frames and images of its own.
void WhereTheTimeGoes(int nRounds)
{
    const int32_t W = 1920, H = 1080;
    const size_t cbRow = size_t(W) * 3;
    CBenchFrames rgb(INPUT_FORMAT_RGB24, W, H, true);
    CInterleavedRounds rounds;
    const size_t copy = rounds.Add([&](size_t i) { std::memcpy(rgb.Image(i), rgb.Frame(i), rgb.ImageBytes()); });
    const size_t reversed = rounds.Add([&](size_t i) {
        for (int32_t y = 0; y < H; ++y)
            std::memcpy(rgb.Image(i) + size_t(y) * cbRow, rgb.Frame(i) + size_t(H - 1 - y) * cbRow, cbRow);
    });
    const size_t writtenBack = rounds.Add([&](size_t i) {
        for (int32_t y = 0; y < H; ++y)
            std::memcpy(rgb.Image(i) + size_t(H - 1 - y) * cbRow, rgb.Frame(i) + size_t(y) * cbRow, cbRow);
    });
    const size_t readOnly = rounds.Add([&](size_t i) {
        const uint8_t *p = rgb.Frame(i);
        uint32_t sum = 0;
        for (size_t k = 0; k < rgb.ImageBytes(); k += 64)
            sum += p[k];
        g_sink = sum;
    });
    const size_t writeOnly = rounds.Add([&](size_t i) { std::memset(rgb.Image(i), int(i), rgb.ImageBytes()); });
#if defined(__SSE2__)
    const size_t streamed = rounds.Add([&](size_t i) {
        // The image lines written whole without being read first (the images are 16-byte aligned
        // at every row start of a multiple of 16 bytes: 5760-byte rows).
        for (int32_t y = 0; y < H; ++y)
        {
            const uint8_t *pIn = rgb.Frame(i) + size_t(H - 1 - y) * cbRow;
            uint8_t *pOut = rgb.Image(i) + size_t(y) * cbRow;
            for (size_t k = 0; k + 16 <= cbRow; k += 16)
                _mm_stream_si128(reinterpret_cast<__m128i *>(pOut + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(pIn + k)));
        }
        _mm_sfence();
    });
    // The image's lines with ordinary stores in a loop of our own (memcpy and memset may take
    // string or streaming stores, which write whole lines without reading them first).
    const size_t plainCopy = rounds.Add([&](size_t i) {
        const uint8_t *pIn = rgb.Frame(i);
        uint8_t *pOut = rgb.Image(i);
        for (size_t k = 0; k + 16 <= rgb.ImageBytes(); k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(pIn + k)));
    });
    const size_t streamedForwards = rounds.Add([&](size_t i) {
        const uint8_t *pIn = rgb.Frame(i);
        uint8_t *pOut = rgb.Image(i);
        for (size_t k = 0; k + 16 <= rgb.ImageBytes(); k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(pOut + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(pIn + k)));
        _mm_sfence();
    });
    const size_t plainFill = rounds.Add([&](size_t i) {
        uint8_t *pOut = rgb.Image(i);
        const __m128i v = _mm_set1_epi8(char(i));
        for (size_t k = 0; k + 16 <= rgb.ImageBytes(); k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(pOut + k), v);
    });
#endif
    struct Converted
    {
        InputFormatCode code;
        size_t bottomUp, topDown;
    };
    std::vector<std::unique_ptr<CBenchFrames>> sets;
    CRgb24Converter conv;
    std::vector<Converted> converted;
    for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_P010, INPUT_FORMAT_Y210})
    {
        sets.emplace_back(new CBenchFrames(code, W, H, true));
        CBenchFrames &f = *sets.back();
        Converted c = {code, 0, 0};
        c.bottomUp = rounds.Add([&f, &conv, code](size_t i) {
            conv.ConvertFrameToRgb24(code, f.Width(), f.Width(), f.Height(), f.Frame(i), f.FrameBytes(), f.Image(i),
                                     f.ImageBytes());
        });
        // The planar layouts' chroma rows are shared by two luma rows: the top-down walk here
        // converts packed layouts only.
        if (code != INPUT_FORMAT_P010)
            c.topDown = rounds.Add([&f, &conv, code](size_t i) {
                const uint32_t cbIn = RowPitchBytes(code, f.Width());
                for (int32_t y = 0; y < f.Height(); ++y)
                    conv.ConvertFrameToRgb24(code, f.Width(), f.Width(), 1, f.Frame(i) + size_t(y) * cbIn, cbIn,
                                             f.Image(i) + size_t(f.Height() - 1 - y) * size_t(f.Width()) * 3,
                                             uint32_t(f.Width()) * 3);
            });
        converted.push_back(c);
    }
    rounds.Run(nRounds, 3);
    auto line = [&](const char *what, size_t k) {
        const RoundSpread r = rounds.Ratio(k, copy);
        std::printf("where %-52s %7.4f ms  / memcpy %6.3f [%5.3f..%5.3f]\n", what, rounds.Milliseconds(k), r.median,
                    r.lower, r.upper);
    };
    std::printf("where the time goes, cold, 1920x1080, %d interleaved rounds: each against memcpy of the image "
                "(%.4f ms)\n",
                nRounds, rounds.Milliseconds(copy));
    line("copy, rows bottom-up into the image top-down", reversed);
    line("copy, rows top-down into the image bottom-up", writtenBack);
#if defined(__SSE2__)
    line("the same, streaming stores (no image line read first)", streamed);
    line("copy forwards, ordinary 16-byte stores", plainCopy);
    line("copy forwards, streaming 16-byte stores", streamedForwards);
    line("write the image alone, ordinary 16-byte stores", plainFill);
#endif
    line("read the frame alone (a byte of every line)", readOnly);
    line("write the image alone (memset)", writeOnly);
    for (const Converted &c : converted)
    {
        line((std::string(BenchLayoutName(c.code)) + ": conversion, rows bottom-up").c_str(), c.bottomUp);
        if (c.topDown)
            line((std::string(BenchLayoutName(c.code)) + ": rows top-down, one a call").c_str(), c.topDown);
    }
}
const InputFormatCode YUV_LAYOUTS[] = {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420,
                                      INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU, INPUT_FORMAT_Y800, INPUT_FORMAT_P010,
                                      INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_V210, INPUT_FORMAT_AYUV,
                                      INPUT_FORMAT_HDYC};
struct TwoWalks
{
    double msFirst, msSecond;
    RoundSpread ratio; // first / second
};
// One converter's walk of the frames as a routine of the rounds.
CInterleavedRounds::Routine WalkOf(CBenchFrames &frames, InputFormatCode code, const CRgb24Converter &conv)
{
    return [&frames, &conv, code](size_t i) {
        conv.ConvertFrameToRgb24(code, frames.Width(), frames.Width(), frames.Height(), frames.Frame(i),
                                 frames.FrameBytes(), frames.Image(i), frames.ImageBytes());
    };
}
// Two converters' walks of the same cold frames in the same interleaved rounds.
TwoWalks CompareWalks(InputFormatCode code, const CRgb24Converter &first, const CRgb24Converter &second, int nRounds)
{
    CBenchFrames frames(code, 1920, 1080, true);
    CInterleavedRounds rounds;
    const size_t a = rounds.Add(WalkOf(frames, code, first));
    const size_t b = rounds.Add(WalkOf(frames, code, second));
    rounds.Run(nRounds, 3);
    return TwoWalks{rounds.Milliseconds(a), rounds.Milliseconds(b), rounds.Ratio(a, b)};
}
// "rgb24_bandwidth N order": every YUV layout's walk reading the frame's rows forwards against
// backwards.
void RowOrders(int nRounds)
{
    std::printf("row order, cold, 1920x1080, %d interleaved rounds: forwards / backwards, median [quartiles]\n",
                nRounds);
    CRgb24Converter forwards, backwards;
    forwards.UseRowOrder(CRgb24Converter::ROWS_FORWARDS);
    backwards.UseRowOrder(CRgb24Converter::ROWS_BACKWARDS);
    for (InputFormatCode code : YUV_LAYOUTS)
    {
        const TwoWalks t = CompareWalks(code, forwards, backwards, nRounds);
        std::printf("order %-8s forwards %7.4f ms  backwards %7.4f ms  %6.3f [%5.3f..%5.3f]\n", BenchLayoutName(code),
                    t.msFirst, t.msSecond, t.ratio.median, t.ratio.lower, t.ratio.upper);
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N spans": every YUV layout's walk prefetching the coming row a span at a time
// (the default where a walk does) against all of it before each row.
// "spans A B" compares spans of A pixels with spans of B instead (0: the whole row).
void PrefetchSpans(int nRounds, uint32_t nSpan, uint32_t nOther)
{
    std::printf("prefetch spans, cold, 1920x1080, %d interleaved rounds: spans of A = %u pixels / of B = %u (0: the "
                "whole row), median [quartiles]\n",
                nRounds, unsigned(nSpan), unsigned(nOther));
    CRgb24Converter spans, rows;
    spans.UsePrefetchSpan(nSpan);
    rows.UsePrefetchSpan(nOther);
    for (InputFormatCode code : YUV_LAYOUTS)
    {
        const TwoWalks t = CompareWalks(code, spans, rows, nRounds);
        std::printf("spans %-8s A %7.4f ms  B %7.4f ms  %6.3f [%5.3f..%5.3f]\n", BenchLayoutName(code),
                    t.msFirst, t.msSecond, t.ratio.median, t.ratio.lower, t.ratio.upper);
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N compute": each YUV layout's rows from the nearest caches (a 1920x16 frame and
// its image, converted 68 times a call: as many rows as a 1080-row frame) against the same layout's
// cold frame and memcpy of a cold image, in the same rounds: how far the arithmetic alone is from
// the memory time.
void ComputeAgainstMemory(int nRounds)
{
    const int32_t W = 1920, H = 1080, HS = 16;
    std::printf("compute, 1920x1080 equivalent, %d interleaved rounds: rows from L1/L2 (68 x 1920x16) and the "
                "cold frame, each / memcpy of a cold image\n",
                nRounds);
    for (InputFormatCode code : YUV_LAYOUTS)
    {
        CBenchFrames small(code, W, HS, false), cold(code, W, H, true), copies(INPUT_FORMAT_RGB24, W, H, true);
        CRgb24Converter conv;
        CInterleavedRounds rounds;
        const size_t warm = rounds.Add([&](size_t) {
            for (int k = 0; k < H / HS + 1; ++k)
                conv.ConvertFrameToRgb24(code, W, W, HS, small.Frame(0), small.FrameBytes(), small.Image(0),
                                         small.ImageBytes());
        });
        const size_t far = rounds.Add([&](size_t i) {
            conv.ConvertFrameToRgb24(code, W, W, H, cold.Frame(i), cold.FrameBytes(), cold.Image(i), cold.ImageBytes());
        });
        const size_t copy = rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
        rounds.Run(nRounds, 3);
        const RoundSpread a = rounds.Ratio(warm, copy), b = rounds.Ratio(far, copy);
        std::printf("compute %-8s near %7.4f ms %5.3f [%5.3f..%5.3f]  cold %7.4f ms %5.3f [%5.3f..%5.3f]  memcpy %7.4f ms\n",
                    BenchLayoutName(code), rounds.Milliseconds(warm), a.median, a.lower, a.upper, rounds.Milliseconds(far),
                    b.median, b.lower, b.upper, rounds.Milliseconds(copy));
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N stream [layout]": the walks that stream (the packed 4:2:2 layouts, P010,
// P210, Y210, AYUV) writing the image with streaming stores (the frame read forwards) against
// ordinary stores (read backwards), and each against memcpy of the image in the same rounds; and
// the streaming walk reading the frame backwards against the same ordinary walk.
void StreamingStores(int nRounds, const std::string &only)
{
    std::printf("streaming stores, cold, 1920x1080, %d interleaved rounds: streamed / ordinary stores, median "
                "[quartiles]\n",
                nRounds);
    CRgb24Converter streamed, cached, streamedBackwards;
    cached.UseStreamingStores(false);
    streamedBackwards.UseRowOrder(CRgb24Converter::ROWS_BACKWARDS);
    for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_UYVY, INPUT_FORMAT_HDYC, INPUT_FORMAT_YVYU,
                                 INPUT_FORMAT_P010, INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_AYUV})
    {
        if (!only.empty() && only != BenchLayoutName(code))
            continue;
        CBenchFrames frames(code, 1920, 1080, true), copies(INPUT_FORMAT_RGB24, 1920, 1080, true);
        CInterleavedRounds rounds;
        const size_t a = rounds.Add(WalkOf(frames, code, streamed));
        const size_t b = rounds.Add(WalkOf(frames, code, cached));
        const size_t c = rounds.Add(WalkOf(frames, code, streamedBackwards));
        const size_t copy =
            rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
        rounds.Run(nRounds, 3);
        const RoundSpread r = rounds.Ratio(a, b), back = rounds.Ratio(c, b);
        const double bytes = double(frames.FrameBytes() + frames.ImageBytes()) / (2.0 * frames.ImageBytes());
        std::printf("stream %-8s streamed %7.4f ms  ordinary %7.4f ms  %6.3f [%5.3f..%5.3f]  fraction of memcpy "
                    "(%7.4f ms) %5.3f / %5.3f  streamed, frame backwards / ordinary %5.3f\n",
                    BenchLayoutName(code), rounds.Milliseconds(a), rounds.Milliseconds(b), r.median, r.lower, r.upper,
                    rounds.Milliseconds(copy), bytes / rounds.Ratio(a, copy).median,
                    bytes / rounds.Ratio(b, copy).median, back.median);
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N pairs": the 4:2:0 walks streaming the image (the default for large images)
// with the two rows of each chroma row converted in one step (the default) and one row at a
// time, against the walk of ordinary stores (the frame read backwards, one row at a time), with
// memcpy of the image in the same rounds.
void PlanarPairs(int nRounds)
{
    std::printf("4:2:0 row pairs, cold, 1920x1080, %d interleaved rounds: each / ordinary stores, median "
                "[quartiles], and fractions of memcpy's bandwidth (paired, single, ordinary)\n",
                nRounds);
    CRgb24Converter pairs, single, ordinary;
    single.UsePairedRows(false);
    ordinary.UseStreamingStores(false);
    for (InputFormatCode code : {INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420})
    {
        CBenchFrames frames(code, 1920, 1080, true), copies(INPUT_FORMAT_RGB24, 1920, 1080, true);
        CInterleavedRounds rounds;
        const size_t a = rounds.Add(WalkOf(frames, code, pairs));
        const size_t b = rounds.Add(WalkOf(frames, code, single));
        const size_t c = rounds.Add(WalkOf(frames, code, ordinary));
        const size_t copy =
            rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
        rounds.Run(nRounds, 3);
        const RoundSpread ra = rounds.Ratio(a, c), rb = rounds.Ratio(b, c);
        const double bytes = double(frames.FrameBytes() + frames.ImageBytes()) / (2.0 * frames.ImageBytes());
        std::printf("pairs %-6s streamed paired %7.4f ms %5.3f [%5.3f..%5.3f]  streamed single %7.4f ms %5.3f "
                    "[%5.3f..%5.3f]  ordinary %7.4f ms  memcpy %7.4f ms  fractions %5.3f / %5.3f / %5.3f\n",
                    BenchLayoutName(code), rounds.Milliseconds(a), ra.median, ra.lower, ra.upper,
                    rounds.Milliseconds(b), rb.median, rb.lower, rb.upper, rounds.Milliseconds(c),
                    rounds.Milliseconds(copy), bytes / rounds.Ratio(a, copy).median,
                    bytes / rounds.Ratio(b, copy).median, bytes / rounds.Ratio(c, copy).median);
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N align": YUY2 and NV12 (streamed where the image rows start 16-byte aligned)
// into images starting at 0, 16, 32 and 48 bytes past a 64-byte boundary (the heaps give large
// blocks 16 bytes past one natively, 32 in the 32-bit Windows module, 0 in the 64-bit one), each
// against memcpy of the image in the same rounds.
void ImageAlignments(int nRounds)
{
    const int32_t W = 1920, H = 1080;
    std::printf("image alignment, cold, %dx%d, %d interleaved rounds: fraction of memcpy's bandwidth by the image's "
                "offset from a 64-byte boundary\n",
                W, H, nRounds);
    const size_t offsets[] = {0, 16, 32, 48};
    for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_NV12})
    {
        CBenchFrames frames(code, W, H, true), copies(INPUT_FORMAT_RGB24, W, H, true);
        const size_t cbImage = frames.ImageBytes(), nCopies = frames.Copies();
        std::vector<uint8_t> images(nCopies * cbImage + 128);
        uint8_t *pBase = images.data() + (64 - reinterpret_cast<uintptr_t>(images.data()) % 64) % 64;
        CRgb24Converter conv;
        CInterleavedRounds rounds;
        size_t k[4];
        for (int j = 0; j < 4; ++j)
            k[j] = rounds.Add([&, j](size_t i) {
                conv.ConvertFrameToRgb24(code, W, W, H, frames.Frame(i), frames.FrameBytes(),
                                         pBase + offsets[j] + (i % nCopies) * cbImage, uint32_t(cbImage));
            });
        const size_t copy =
            rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
        rounds.Run(nRounds, 3);
        const double bytes = double(frames.FrameBytes() + cbImage) / (2.0 * cbImage);
        std::printf("align %-6s", BenchLayoutName(code));
        for (int j = 0; j < 4; ++j)
            std::printf("  +%-2u %7.4f ms %5.3f", unsigned(offsets[j]), rounds.Milliseconds(k[j]),
                        bytes / rounds.Ratio(k[j], copy).median);
        std::printf("  memcpy %7.4f ms\n", rounds.Milliseconds(copy));
        std::fflush(stdout);
    }
}
// "rgb24_bandwidth N clean": the cold figures of the table above (each layout in "as specified"
// against memcpy of the image), measured as there and again with an untimed step before every
// timed call of both routines: a read of a buffer twice the size of the largest caches, which
// writes back and evicts whatever dirty lines the previous call left (an image of ordinary
// stores; a streamed image leaves none), so that no call pays for its neighbour's lines; and
// again with hot YUY2 rows converted before every call instead (the vector units run, little
// memory touched).
void CleanNeighbours(int nRounds)
{
    const int32_t W = 1920, H = 1080;
    std::vector<uint8_t> scrub(size_t(64) << 20, 1);
    auto cleanUp = [&scrub]() {
        uint32_t sum = 0;
        for (size_t k = 0; k < scrub.size(); k += 64)
            sum += scrub[k];
        g_sink = sum;
    };
    // The other step: YUY2 rows converted from the nearest caches (a 1920x16 frame, 16 times),
    // touching little memory but running the vector units, as a conversion before does.
    CBenchFrames hot(INPUT_FORMAT_YUY2, W, 16, false);
    CRgb24Converter hotConv;
    auto warmUp = [&]() {
        for (int k = 0; k < 16; ++k)
            hotConv.ConvertFrameToRgb24(INPUT_FORMAT_YUY2, W, W, 16, hot.Frame(0), hot.FrameBytes(), hot.Image(0),
                                        hot.ImageBytes());
    };
    std::printf("neighbours, cold, %dx%d, %d interleaved rounds of 3 calls: fraction of memcpy's bandwidth as in the "
                "table, with a %u MiB read before every timed call of both routines, and with hot YUY2 rows "
                "converted before every call instead\n",
                W, H, nRounds, unsigned(scrub.size() >> 20));
    const InputFormatCode codes[] = {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420,
                                     INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU, INPUT_FORMAT_Y800, INPUT_FORMAT_P010,
                                     INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_V210, INPUT_FORMAT_AYUV,
                                     INPUT_FORMAT_HDYC, INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32};
    for (InputFormatCode code : codes)
    {
        CBenchFrames frames(code, W, H, true), copies(INPUT_FORMAT_RGB24, W, H, true);
        CRgb24Converter conv;
        const double bytes = double(frames.FrameBytes() + frames.ImageBytes()) / (2.0 * frames.ImageBytes());
        double ms[3], msCopy[3], fraction[3];
        for (int clean = 0; clean < 3; ++clean)
        {
            CInterleavedRounds rounds;
            const size_t ours = rounds.Add(WalkOf(frames, code, conv));
            const size_t copy =
                rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
            if (clean == 1)
                rounds.SetStepBeforeEachCall(cleanUp);
            if (clean == 2)
                rounds.SetStepBeforeEachCall(warmUp);
            rounds.Run(nRounds, 3);
            ms[clean] = rounds.Milliseconds(ours);
            msCopy[clean] = rounds.Milliseconds(copy);
            fraction[clean] = bytes / rounds.Ratio(ours, copy).median;
        }
        std::printf("neighbours %-8s as in the table %7.4f ms (memcpy %7.4f ms) %5.3f  cleaned %7.4f ms (memcpy "
                    "%7.4f ms) %5.3f  after a hot conversion %7.4f ms (memcpy %7.4f ms) %5.3f\n",
                    BenchLayoutName(code), ms[0], msCopy[0], fraction[0], ms[1], msCopy[1], fraction[1], ms[2],
                    msCopy[2], fraction[2]);
        std::fflush(stdout);
    }
}
} // namespace

int main(int argc, char **argv)
{
    const int nRounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "where")
    {
        WhereTheTimeGoes(nRounds);
        return 0;
    }
    if (only == "spans")
    {
        PrefetchSpans(nRounds, argc > 3 ? uint32_t(std::atoi(argv[3])) : CRgb24Converter::PREFETCH_SPAN_PIXELS,
                      argc > 4 ? uint32_t(std::atoi(argv[4])) : 0);
        return 0;
    }
    if (only == "stream")
    {
        StreamingStores(nRounds, argc > 3 ? argv[3] : "");
        return 0;
    }
    if (only == "clean")
    {
        CleanNeighbours(nRounds);
        return 0;
    }
    if (only == "align")
    {
        ImageAlignments(nRounds);
        return 0;
    }
    if (only == "pairs")
    {
        PlanarPairs(nRounds);
        return 0;
    }
    if (only == "compute")
    {
        ComputeAgainstMemory(nRounds);
        return 0;
    }
    if (only == "order")
    {
        RowOrders(nRounds);
        return 0;
    }
    const InputFormatCode codes[] = {
        INPUT_FORMAT_YUY2,   INPUT_FORMAT_YV12,   INPUT_FORMAT_NV12, INPUT_FORMAT_I420, INPUT_FORMAT_UYVY,
        INPUT_FORMAT_YVYU,   INPUT_FORMAT_Y800,   INPUT_FORMAT_P010, INPUT_FORMAT_P210, INPUT_FORMAT_Y210,
        INPUT_FORMAT_V210,   INPUT_FORMAT_AYUV,   INPUT_FORMAT_HDYC, INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32,
        INPUT_FORMAT_ARGB32, INPUT_FORMAT_RGB565, INPUT_FORMAT_RGB555,
    };
    const int32_t W = 1920, H = 1080;
    std::printf("bandwidth against memcpy of the image, %dx%d, %s path, %d-bit build, %d interleaved rounds of 3 "
                "calls; fraction = median [quartiles]; goal from main memory %.1f\n",
                W, H, CRgb24Converter::VectorPathName(CRgb24Converter::BestVectorPath()), int(sizeof(void *) * 8),
                nRounds, GOAL_COLD);
    for (InputFormatCode code : codes)
    {
        if (!only.empty() && only != BenchLayoutName(code))
            continue;
        for (YuvColourMode mode : {YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT709_LIMITED})
        {
            if (mode != YUV_COLOUR_AS_SPECIFIED && !IsYuvLayout(code))
                continue;
            const std::string name =
                std::string(BenchLayoutName(code)) + "/" + (IsYuvLayout(code) ? YuvColourModeName(mode) : "-");
            const Line hot = Measure(code, mode, W, H, false, nRounds);
            const Line cold = Measure(code, mode, W, H, true, nRounds);
            std::printf("bandwidth %-22s hot %7.4f ms %5.3f [%5.3f..%5.3f]  cold %7.4f ms %5.3f [%5.3f..%5.3f]  "
                        "goal %.1f cold: %s\n",
                        name.c_str(), hot.ms, hot.fraction.median, hot.fraction.lower, hot.fraction.upper, cold.ms,
                        cold.fraction.median, cold.fraction.lower, cold.fraction.upper, GOAL_COLD,
                        cold.fraction.median >= GOAL_COLD ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    return 0;
}
