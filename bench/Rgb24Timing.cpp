// The conversion timed without Google Benchmark, so that the same measurement runs natively and
// as a Windows program under Wine: every vector path from cache, the best path from main memory,
// and memcpy of the image size both ways. Each figure is the fastest of several batches.
// Lines starting with "timing" are for scripts: name, milliseconds per frame.
// Then every layout and colour mode at 1920x1080 against memcpy in interleaved rounds
// (InterleavedRounds.h), hot and cold: lines starting with "ratio", the median of the per-round
// ratios and its quartiles.
#include "BenchFrames.h"
#include "InterleavedRounds.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Each timed lambda stores one output byte here. The store is volatile, so the compiler has to
// perform it and cannot drop it as a result nobody reads.
volatile uint8_t g_sink;

// Doubles the batch length until a batch lasts over 40 ms, then times seven batches of that length
// and returns the smallest mean per call. With a 3 ms call the trial batches take 3, 6, 12, 24 and
// 48 ms, so n settles at 16. The index i runs on through all the calls and never restarts, so f
// must accept any growing number.
template <class F> double MillisecondsPerCall(F f)
{
    typedef std::chrono::steady_clock Clock;
    size_t i = 0;
    // One call outside the clock, so that first-touch costs such as page faults do not make the
    // first trial batch look long enough.
    f(i++);
    size_t n = 1;
    for (;;)
    {
        const auto t0 = Clock::now();
        for (size_t k = 0; k < n; ++k)
            f(i++);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // The second test ends the search for a call too short to measure. It comes after the
        // batch, so n can reach 2^21 but no more.
        if (ms > 40 || n > (size_t(1) << 20))
            break;
        n *= 2;
    }
    // Higher than any real time, so the first batch replaces it. The minimum is kept because
    // interruptions by other work only add time.
    double best = 1e30;
    for (int batch = 0; batch < 7; ++batch)
    {
        const auto t0 = Clock::now();
        for (size_t k = 0; k < n; ++k)
            f(i++);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / double(n);
        if (ms < best)
            best = ms;
    }
    return best;
}

const char *PathName(Rgb24VectorPath p)
{
    return CRgb24Converter::VectorPathName(p);
}

// The 40 passed here is repeated as text in the heading that main prints, so the two must be
// changed together. RGB layouts print "-" in the mode column.
void ReportRatio(InputFormatCode code, YuvColourMode mode, int32_t W, int32_t H, bool bCold)
{
    const AgainstMemcpy t = TimeAgainstMemcpy(code, mode, W, H, bCold, 40);
    const bool bYuv = IsYuvLayout(code);
    const std::string name = std::string(BenchLayoutName(code)) + "/" + std::to_string(W) + "x" + std::to_string(H) +
                             "/" + (bYuv ? YuvColourModeName(mode) : "-") + (bCold ? "/cold" : "/hot");
    std::printf("ratio %-34s %8.4f ms  / memcpy %6.3f [%5.3f..%5.3f]\n", name.c_str(), t.ms, t.ratio.median,
                t.ratio.lower, t.ratio.upper);
    // Shows each ratio as soon as it is measured, even when stdout is a pipe or a file and would
    // be buffered.
    std::fflush(stdout);
}

// A msBase of 0 means there is nothing to compare with and leaves the ratio out, as for memcpy
// itself. Otherwise 0.9 ms against a base of 0.6 ms prints 1.500.
void Report(const std::string &name, double ms, double msBase, const char *base)
{
    std::printf("timing %-30s %9.4f ms", name.c_str(), ms);
    if (msBase > 0)
        std::printf("   %6.3f x %s", ms / msBase, base);
    std::printf("\n");
}
} // namespace

int main()
{
    const struct
    {
        int32_t w, h;
    } sizes[] = {{640, 480}, {1920, 1080}};
    std::printf("best path: %s (%d-bit build)\n", PathName(CRgb24Converter::BestVectorPath()), int(sizeof(void *) * 8));
    std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter);
    for (const auto &s : sizes)
    {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        // Both are filled by the memcpy loop below before any conversion is reported, since they
        // are the divisors of the ratios that follow.
        double msCopyHot = 0, msCopyCold = 0;
        for (bool bCold : {false, true})
        {
            CBenchFrames frames(INPUT_FORMAT_RGB24, s.w, s.h, bCold);
            const double ms = MillisecondsPerCall([&](size_t i) {
                std::memcpy(frames.Image(i), frames.Frame(i), frames.ImageBytes());
                g_sink = frames.Image(i)[0];
            });
            (bCold ? msCopyCold : msCopyHot) = ms;
            Report("memcpy/" + size + (bCold ? "/cold" : "/hot"), ms, 0, "");
        }
        for (InputFormatCode code :
             {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420, INPUT_FORMAT_UYVY})
        {
            const std::string base = std::string(BenchLayoutName(code)) + "/" + size + "/";
            for (bool bCold : {false, true})
            {
                CBenchFrames frames(code, s.w, s.h, bCold);
                // Counts through the enum by value, so the paths must stay numbered from 0 without
                // gaps up to RGB24_PATH_COUNT.
                for (int32_t i = 0; i < RGB24_PATH_COUNT; ++i)
                {
                    const Rgb24VectorPath p = Rgb24VectorPath(i);
                    if (bCold && p != CRgb24Converter::BestVectorPath())
                        continue;
                    // A path the converter turns down gets no line at all, so scripts cannot count
                    // on a fixed number of lines per layout.
                    if (!conv->UseVectorPath(p))
                        continue;
                    // This i is the call number and hides the loop's i, which is the path.
                    const double ms = MillisecondsPerCall([&](size_t i) {
                        conv->ConvertFrameToRgb24(code, s.w, s.w, s.h, frames.Frame(i), frames.FrameBytes(),
                                                  frames.Image(i), frames.ImageBytes());
                        g_sink = frames.Image(i)[0];
                    });
                    if (bCold)
                        Report(base + "best_cold", ms, msCopyCold, "memcpy cold");
                    else
                        Report(base + PathName(p), ms, msCopyHot, "memcpy hot");
                }
            }
        }
    }
    std::printf("interleaved with memcpy: 40 rounds of 3 calls; the median of the per-round ratios [quartiles]\n");
    for (bool bCold : {false, true})
    {
        for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420,
                                     INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU, INPUT_FORMAT_Y800})
            for (int32_t m = 0; m < YUV_COLOUR_MODE_COUNT; ++m)
                ReportRatio(code, YuvColourMode(m), 1920, 1080, bCold);
        // One run per RGB layout, not one per colour mode as for the layouts above.
        for (InputFormatCode code :
             {INPUT_FORMAT_RGB32, INPUT_FORMAT_RGB24, INPUT_FORMAT_ARGB32, INPUT_FORMAT_RGB565, INPUT_FORMAT_RGB555})
            ReportRatio(code, YUV_COLOUR_AS_SPECIFIED, 1920, 1080, bCold);
    }
    return 0;
}
