// The conversion against libyuv and memcpy, interleaved (InterleavedRounds.h): every colour mode
// of the YUV layouts libyuv also reads (YUY2, YV12, NV12, I420, UYVY) against its conversion
// with the matching constants, and the two
// RGB layouts against libyuv's nearest routine, each also against memcpy of the image size, from
// cache (hot) and from main memory (cold), at 1920x1080. Prints, per comparison, the median of
// the per-round ratios with its quartiles.
//
// libyuv's routes: YUY2 and UYVY -> I422 -> RGB24 (YUY2ToI422 or UYVYToI422, then
// I422ToRGB24Matrix), I420 and YV12 -> RGB24 (I420ToRGB24Matrix, YV12's chroma planes swapped)
// and NV12 -> RGB24 (NV12ToRGB24Matrix), the height negated so that libyuv
// flips as the snapshot image does; RGB32 -> ARGBToRGB24, RGB24 -> CopyPlane of the rows.
// Its constants by mode: I601, JPEG, H709, F709, 2020, V2020; "as specified" (full-range BT.601
// around 127.5) against JPEG.
//
//   rgb24_ratios [rounds [calls per round [only names holding this]]]
#include "BenchFrames.h"
#include "InterleavedRounds.h"

#include <libyuv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
const libyuv::YuvConstants *LibyuvConstants(YuvColourMode mode)
{
    switch (mode)
    {
    case YUV_COLOUR_BT601_LIMITED:
        return &libyuv::kYuvI601Constants;
    case YUV_COLOUR_BT709_LIMITED:
        return &libyuv::kYuvH709Constants;
    case YUV_COLOUR_BT709_FULL:
        return &libyuv::kYuvF709Constants;
    case YUV_COLOUR_BT2020_LIMITED:
        return &libyuv::kYuv2020Constants;
    case YUV_COLOUR_BT2020_FULL:
        return &libyuv::kYuvV2020Constants;
    default:
        return &libyuv::kYuvJPEGConstants;
    }
}

void PrintSpread(const char *label, const RoundSpread &s)
{
    std::printf("  %s %6.3f [%5.3f..%5.3f]", label, s.median, s.lower, s.upper);
}

struct Options
{
    int nRounds, nCalls;
    const char *pszFilter; // only the comparisons whose name holds it
};

// One comparison: ours in the mode, libyuv's counterpart, memcpy; prints one line.
void Compare(InputFormatCode code, YuvColourMode mode, int32_t W, int32_t H, bool bCold, const Options &o)
{
    const bool bYuv = IsYuvLayout(code);
    const std::string name = std::string(BenchLayoutName(code)) + "/" + std::to_string(W) + "x" + std::to_string(H) +
                             "/" + (bYuv ? YuvColourModeName(mode) : "-") + (bCold ? "/cold" : "/hot");
    if (!std::strstr(name.c_str(), o.pszFilter))
        return;
    CBenchFrames frames(code, W, H, bCold);
    CBenchFrames copies(INPUT_FORMAT_RGB24, W, H, bCold);
    std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(mode));
    std::vector<uint8_t> planes(size_t(W) * H * 2);
    uint8_t *pY = planes.data(), *pU = pY + size_t(W) * H, *pV = pU + size_t(W / 2) * H;
    const libyuv::YuvConstants *pConstants = LibyuvConstants(mode);

    CInterleavedRounds rounds;
    const size_t ours = rounds.Add([&](size_t i) {
        conv->ConvertFrameToRgb24(code, W, W, H, frames.Frame(i), frames.FrameBytes(), frames.Image(i),
                                  frames.ImageBytes());
    });
    const size_t theirs = rounds.Add([&](size_t i) {
        const uint8_t *f = frames.Frame(i);
        uint8_t *image = frames.Image(i);
        switch (code)
        {
        case INPUT_FORMAT_YUY2:
            libyuv::YUY2ToI422(f, W * 2, pY, W, pU, W / 2, pV, W / 2, W, H);
            libyuv::I422ToRGB24Matrix(pY, W, pU, W / 2, pV, W / 2, image, W * 3, pConstants, W, -H);
            break;
        case INPUT_FORMAT_UYVY:
            libyuv::UYVYToI422(f, W * 2, pY, W, pU, W / 2, pV, W / 2, W, H);
            libyuv::I422ToRGB24Matrix(pY, W, pU, W / 2, pV, W / 2, image, W * 3, pConstants, W, -H);
            break;
        case INPUT_FORMAT_YV12: {
            const uint8_t *v = f + size_t(W) * H, *u = v + size_t(W) * H / 4;
            libyuv::I420ToRGB24Matrix(f, W, u, W / 2, v, W / 2, image, W * 3, pConstants, W, -H);
            break;
        }
        case INPUT_FORMAT_I420: {
            const uint8_t *u = f + size_t(W) * H, *v = u + size_t(W) * H / 4;
            libyuv::I420ToRGB24Matrix(f, W, u, W / 2, v, W / 2, image, W * 3, pConstants, W, -H);
            break;
        }
        case INPUT_FORMAT_NV12:
            libyuv::NV12ToRGB24Matrix(f, W, f + size_t(W) * H, W, image, W * 3, pConstants, W, -H);
            break;
        case INPUT_FORMAT_RGB32:
            libyuv::ARGBToRGB24(f, W * 4, image, W * 3, W, H);
            break;
        default:
            libyuv::CopyPlane(f, int(RowPitchBytes(code, W)), image, W * 3, W * 3, H);
            break;
        }
    });
    const size_t copy =
        rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
    rounds.Run(o.nRounds, o.nCalls);

    const RoundSpread vsLibyuv = rounds.Ratio(ours, theirs);
    const RoundSpread vsMemcpy = rounds.Ratio(ours, copy);
    std::printf("ratio %-34s %8.4f ms", name.c_str(), rounds.Milliseconds(ours));
    PrintSpread("/ libyuv", vsLibyuv);
    PrintSpread("/ memcpy", vsMemcpy);
    // The goals: every YUV layout within 0.6 of libyuv's time, hot and cold; the layouts added
    // beside the first four also within 1.3 of a memcpy of the image from main memory.
    if (bYuv)
        std::printf("  libyuv <= 0.6 %s", vsLibyuv.median <= 0.6 ? "met" : "MISSED");
    if (bCold && (code == INPUT_FORMAT_NV12 || code == INPUT_FORMAT_I420 || code == INPUT_FORMAT_UYVY))
        std::printf("  memcpy <= 1.3 %s", vsMemcpy.median <= 1.3 ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    Options o = {60, 3, ""};
    if (argc > 1)
        o.nRounds = std::atoi(argv[1]);
    if (argc > 2)
        o.nCalls = std::atoi(argv[2]);
    if (argc > 3)
        o.pszFilter = argv[3];
    if (o.nRounds < 1 || o.nCalls < 1)
    {
        std::fprintf(stderr, "usage: rgb24_ratios [rounds [calls per round [only names holding this]]]\n");
        return 2;
    }
    const int32_t W = 1920, H = 1080;
    std::printf("interleaved rounds: %d rounds of %d calls each; per comparison the median of the per-round "
                "ratios [quartiles]\n",
                o.nRounds, o.nCalls);
    for (bool bCold : {false, true})
    {
        for (InputFormatCode code :
             {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420, INPUT_FORMAT_UYVY})
            for (int32_t m = 0; m < YUV_COLOUR_MODE_COUNT; ++m)
                Compare(code, YuvColourMode(m), W, H, bCold, o);
        for (InputFormatCode code : {INPUT_FORMAT_RGB32, INPUT_FORMAT_RGB24})
            Compare(code, YUV_COLOUR_AS_SPECIFIED, W, H, bCold, o);
    }
    return 0;
}
