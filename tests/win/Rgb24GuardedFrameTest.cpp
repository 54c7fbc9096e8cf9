// The snapshot step on frames and images placed flush against a no-access page: every layout,
// odd and padded geometries, every vector path. A frame that ends at the last byte the geometry
// reads converts; one byte shorter it is refused. Any read or write past either faults at once.
#include "GuardedBlock.h"
#include "Rgb24Converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Twelve layouts, each tried with the eight sizes below, give at most 96 combinations per path.
const InputFormatCode ALL_LAYOUTS[] = {INPUT_FORMAT_RGB24,  INPUT_FORMAT_YUY2,   INPUT_FORMAT_RGB32,
                                       INPUT_FORMAT_YV12,   INPUT_FORMAT_NV12,   INPUT_FORMAT_I420,
                                       INPUT_FORMAT_UYVY,   INPUT_FORMAT_YVYU,   INPUT_FORMAT_Y800,
                                       INPUT_FORMAT_RGB565, INPUT_FORMAT_RGB555, INPUT_FORMAT_ARGB32};

TEST(Rgb24GuardedFrames, NoLayoutReadsOrWritesPastFrameOrImage)
{
    struct
    {
        // Passed on in this order, S before W; S equals W in some rows and exceeds it in others,
        // which gives the padded rows.
        int32_t S, W, H;
    } const sizes[] = {{1, 1, 2},   {2, 1, 3},   {7, 6, 4},   {7, 7, 4},
                       {29, 29, 7}, {33, 20, 5}, {64, 63, 2}, {1366, 1366, 3}};
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 rng(41);
    CRgb24Converter conv;
    int ran = 0;
    for (InputFormatCode code : ALL_LAYOUTS)
        for (const auto &s : sizes)
        {
            const uint32_t cbRead = CRgb24Converter::FrameBytesRead(code, s.S, s.W, s.H);
            // Zero means there is nothing to convert for this layout and size, so the pair is left
            // out. It also keeps cbRead - 1 below from wrapping around.
            if (cbRead == 0)
                continue;
            const std::string what = "code " + std::to_string(int(code)) + " " + std::to_string(s.S) + "/" +
                                     std::to_string(s.W) + "x" + std::to_string(s.H);
            std::vector<uint8_t> bytes(cbRead);
            for (auto &b : bytes)
                b = uint8_t(rng());
            const uint32_t cbImage = uint32_t(s.W * s.H * 3);
            std::vector<uint8_t> expect(cbImage);
            // The table path, run on ordinary vectors, gives the reference image for the others.
            ASSERT_TRUE(conv.UseVectorPath(RGB24_PATH_TABLE));
            ASSERT_TRUE(conv.ConvertFrameToRgb24(code, s.S, s.W, s.H, bytes.data(), cbRead, expect.data(), cbImage))
                << what;

            GuardedBlock frame(cbRead), shortFrame(cbRead - 1), image(cbImage);
            ASSERT_TRUE(frame.Ok() && shortFrame.Ok() && image.Ok());
            std::memcpy(frame.Data(), bytes.data(), cbRead);
            std::memcpy(shortFrame.Data(), bytes.data(), cbRead - 1);
            for (int32_t p = 0; p < RGB24_PATH_COUNT; ++p)
            {
                const Rgb24VectorPath path = Rgb24VectorPath(p);
                // A path that can't be selected here is skipped and not counted.
                if (!conv.UseVectorPath(path))
                    continue;
                // Refilled before each conversion, so that bytes left by the previous path can't
                // pass for this one's output.
                std::memset(image.Data(), 0xCD, cbImage);
                ASSERT_TRUE(conv.ConvertFrameToRgb24(code, s.S, s.W, s.H, frame.Data(), cbRead, image.Data(), cbImage))
                    << what << " path " << path;
                EXPECT_EQ(0, std::memcmp(expect.data(), image.Data(), cbImage)) << what << " path " << path;
                std::memset(image.Data(), 0xCD, cbImage);
                EXPECT_FALSE(
                    conv.ConvertFrameToRgb24(code, s.S, s.W, s.H, shortFrame.Data(), cbRead - 1, image.Data(), cbImage))
                    << what << " path " << path;
                // A refused frame must leave the image untouched: each byte still holds the fill
                // value.
                EXPECT_EQ(std::vector<uint8_t>(cbImage, 0xCD), std::vector<uint8_t>(image.Data(), image.End()))
                    << what << " short frame, path " << path;
                ++ran;
            }
        }
    // Guards against a run in which nearly everything was skipped. As one path gives at most 96
    // runs, more than 100 needs at least two paths.
    EXPECT_GT(ran, 100);
}
} // namespace
