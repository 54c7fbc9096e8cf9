// The conversion against the field's reference for YUV to RGB speed (libyuv) on the same frames
// in the same run, and against memcpy of the image size, from cache and from main memory. At the
// end it prints the ratios the conversion is judged by.
//
// libyuv has no YUY2 to 24-bit RGB: its nearest full-range route is YUY2 -> I422 -> RGB24 with
// the JPEG (full-range BT.601) matrix (the same route with the limited-range matrix is shown too),
// and its fastest YUY2 route is YUY2 -> ARGB, limited range, 4 bytes a pixel.
// YV12 is I420 with the chroma planes swapped: J420 -> RGB24 full range, I420 -> RGB24 limited;
// I420 itself the same routes. NV12: NV12 -> RGB24 with the JPEG matrix, and limited range.
// UYVY takes YUY2's routes: UYVY -> I422 -> RGB24 (JPEG matrix, and limited), UYVY -> ARGB.
// libyuv is told the height negated, so that it flips as the snapshot image does.
#include "BenchFrames.h"

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct FrameSize
{
    int32_t w, h;
};
const FrameSize SIZES[] = {{640, 480}, {1920, 1080}};

std::string SizeName(const FrameSize &s)
{
    return std::to_string(s.w) + "x" + std::to_string(s.h);
}

const InputFormatCode LAYOUTS[] = {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420,
                                   INPUT_FORMAT_UYVY};

// The goal against a cold copy of the image: the first two layouts' own, the others' looser.
const char *ColdGoal(InputFormatCode code)
{
    return code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_YV12 ? "<= 1.2" : "<= 1.3";
}

const char *PathName(Rgb24VectorPath p)
{
    return CRgb24Converter::VectorPathName(p);
}

void RegisterOurs(InputFormatCode code, const FrameSize &s, const char *label, Rgb24VectorPath path, bool bCold)
{
    const std::string name = std::string(BenchLayoutName(code)) + "/" + SizeName(s) + "/" + label;
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
        CBenchFrames frames(code, s.w, s.h, bCold);
        std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter);
        if (!conv->UseVectorPath(path))
        {
            state.SkipWithError("path not available");
            return;
        }
        size_t i = 0;
        for (auto _ : state)
        {
            const bool ok = conv->ConvertFrameToRgb24(code, s.w, s.w, s.h, frames.Frame(i), frames.FrameBytes(),
                                                      frames.Image(i), frames.ImageBytes());
            benchmark::DoNotOptimize(ok);
            benchmark::ClobberMemory();
            ++i;
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * frames.ImageBytes());
    })->Unit(benchmark::kMicrosecond);
}

void RegisterLibyuv(InputFormatCode code, const FrameSize &s)
{
    const std::string base = std::string(BenchLayoutName(code)) + "/" + SizeName(s) + "/";
    const int W = s.w, H = s.h;
    if (code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_UYVY)
    {
        const bool bUyvy = code == INPUT_FORMAT_UYVY;
        auto toI422 = [=](const uint8_t *pSrc, uint8_t *pY, uint8_t *pU, uint8_t *pV) {
            if (bUyvy)
                libyuv::UYVYToI422(pSrc, W * 2, pY, W, pU, W / 2, pV, W / 2, W, H);
            else
                libyuv::YUY2ToI422(pSrc, W * 2, pY, W, pU, W / 2, pV, W / 2, W, H);
        };
        auto viaI422 = [=](benchmark::State &state, const libyuv::YuvConstants *pMatrix) {
            CBenchFrames frames(code, W, H, false);
            std::vector<uint8_t> planes(size_t(W) * H * 2);
            uint8_t *pY = planes.data(), *pU = pY + size_t(W) * H, *pV = pU + size_t(W / 2) * H;
            for (auto _ : state)
            {
                toI422(frames.Frame(0), pY, pU, pV);
                libyuv::I422ToRGB24Matrix(pY, W, pU, W / 2, pV, W / 2, frames.Image(0), W * 3, pMatrix, W, -H);
                benchmark::ClobberMemory();
            }
        };
        benchmark::RegisterBenchmark((base + "libyuv_full").c_str(), [=](benchmark::State &st) {
            viaI422(st, &libyuv::kYuvJPEGConstants);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "libyuv_limited").c_str(), [=](benchmark::State &st) {
            viaI422(st, &libyuv::kYuvI601Constants);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "libyuv_fast").c_str(), [=](benchmark::State &state) {
            CBenchFrames frames(code, W, H, false);
            std::vector<uint8_t> argb(size_t(W) * H * 4);
            for (auto _ : state)
            {
                if (bUyvy)
                    libyuv::UYVYToARGB(frames.Frame(0), W * 2, argb.data(), W * 4, W, -H);
                else
                    libyuv::YUY2ToARGB(frames.Frame(0), W * 2, argb.data(), W * 4, W, -H);
                benchmark::ClobberMemory();
            }
        })->Unit(benchmark::kMicrosecond);
    }
    else if (code == INPUT_FORMAT_NV12)
    {
        auto run = [=](benchmark::State &state, const libyuv::YuvConstants *pMatrix) {
            CBenchFrames frames(code, W, H, false);
            const uint8_t *pY = frames.Frame(0), *pUV = pY + size_t(W) * H;
            for (auto _ : state)
            {
                libyuv::NV12ToRGB24Matrix(pY, W, pUV, W, frames.Image(0), W * 3, pMatrix, W, -H);
                benchmark::ClobberMemory();
            }
        };
        benchmark::RegisterBenchmark((base + "libyuv_full").c_str(), [=](benchmark::State &st) {
            run(st, &libyuv::kYuvJPEGConstants);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "libyuv_fast").c_str(), [=](benchmark::State &st) {
            run(st, &libyuv::kYuvI601Constants);
        })->Unit(benchmark::kMicrosecond);
    }
    else
    {
        auto run = [=](benchmark::State &state, bool bFull) {
            CBenchFrames frames(code, W, H, false);
            const uint8_t *pY = frames.Frame(0);
            const uint8_t *pFirst = pY + size_t(W) * H, *pSecond = pFirst + size_t(W) * H / 4;
            const uint8_t *pU = code == INPUT_FORMAT_I420 ? pFirst : pSecond;
            const uint8_t *pV = code == INPUT_FORMAT_I420 ? pSecond : pFirst;
            for (auto _ : state)
            {
                if (bFull)
                    libyuv::J420ToRGB24(pY, W, pU, W / 2, pV, W / 2, frames.Image(0), W * 3, W, -H);
                else
                    libyuv::I420ToRGB24(pY, W, pU, W / 2, pV, W / 2, frames.Image(0), W * 3, W, -H);
                benchmark::ClobberMemory();
            }
        };
        benchmark::RegisterBenchmark((base + "libyuv_full").c_str(), [=](benchmark::State &st) { run(st, true); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "libyuv_fast").c_str(), [=](benchmark::State &st) { run(st, false); })
            ->Unit(benchmark::kMicrosecond);
    }
}

void RegisterMemcpy(const FrameSize &s, bool bCold)
{
    const std::string name = "memcpy/" + SizeName(s) + (bCold ? "/cold" : "/hot");
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
        // Source and destination of the image's size; the cold set walks through enough of them.
        CBenchFrames frames(INPUT_FORMAT_RGB24, s.w, s.h, bCold);
        size_t i = 0;
        for (auto _ : state)
        {
            std::memcpy(frames.Image(i), frames.Frame(i), frames.ImageBytes());
            benchmark::ClobberMemory();
            ++i;
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * frames.ImageBytes());
    })->Unit(benchmark::kMicrosecond);
}

// The console output, then the ratios. With repetitions the median counts.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
        {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                m_times[name] = r.GetAdjustedRealTime(), m_bMedian[name] = true;
            else if (r.run_type == Run::RT_Iteration && !m_bMedian[name])
                m_times[name] = r.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nratios (time / time; the goals hold at 1920x1080):\n");
        for (InputFormatCode code : LAYOUTS)
            for (const FrameSize &s : SIZES)
            {
                const std::string b = std::string(BenchLayoutName(code)) + "/" + SizeName(s) + "/";
                const std::string m = "memcpy/" + SizeName(s) + "/";
                Ratio(b + "best", b + "libyuv_full", "<= 0.6");
                Ratio(b + "best", b + "libyuv_fast", "<= 0.7");
                Ratio(b + "best", b + "libyuv_limited", "");
                Ratio(b + "best_cold", m + "cold", ColdGoal(code));
                Ratio(b + "best", m + "hot", "");
                for (int32_t p = 0; p < RGB24_PATH_COUNT; ++p)
                    Ratio(b + PathName(Rgb24VectorPath(p)), b + "libyuv_full", "");
            }
    }

private:
    void Ratio(const std::string &a, const std::string &b, const char *goal)
    {
        if (!m_times.count(a) || !m_times.count(b))
            return;
        std::printf("  %-28s / %-24s %6.3f  %s\n", a.c_str(), b.c_str(), m_times[a] / m_times[b], goal);
    }

    std::map<std::string, double> m_times;
    std::map<std::string, bool> m_bMedian;
};
} // namespace

int main(int argc, char **argv)
{
    const Rgb24VectorPath best = CRgb24Converter::BestVectorPath();
    for (InputFormatCode code : LAYOUTS)
        for (const FrameSize &s : SIZES)
        {
            RegisterOurs(code, s, "best", best, false);
            RegisterOurs(code, s, "best_cold", best, true);
            for (int32_t i = 0; i < RGB24_PATH_COUNT; ++i)
                if (CRgb24Converter::IsVectorPathAvailable(Rgb24VectorPath(i)))
                    RegisterOurs(code, s, PathName(Rgb24VectorPath(i)), Rgb24VectorPath(i), false);
            RegisterLibyuv(code, s);
        }
    for (const FrameSize &s : SIZES)
    {
        RegisterMemcpy(s, false);
        RegisterMemcpy(s, true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("best path: %s\n", PathName(best));
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
