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
//   rgb24_bandwidth [rounds (default 20)] [layout name, e.g. p010 (default: all)]
#include "BenchFrames.h"
#include "InterleavedRounds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
} // namespace

int main(int argc, char **argv)
{
    const int nRounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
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
