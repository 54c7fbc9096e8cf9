// The layouts beyond the first four (NV12, I420, UYVY, YVYU, Y800, RGB565, RGB555, ARGB32) and
// YUY2 rows of odd length: worked examples byte for byte, an independent reading of each layout
// from its description (no tables, no shared code with the converter), odd and padded
// geometries with frames that end exactly at the last byte read, every vector path against it,
// every (Y, U, V) triple for the layouts that have vector paths, and the subtype mapping.
//
// Frames and images live in heap buffers of exactly the tested size, so that AddressSanitizer
// (native) catches a single byte read or written past them.
#include "Rgb24Converter.h"
#include "Rgb24TestSupport.h"
#include "SubtypeLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace rgb24test;

const InputFormatCode NEW_LAYOUTS[] = {INPUT_FORMAT_NV12,   INPUT_FORMAT_I420,  INPUT_FORMAT_UYVY,
                                       INPUT_FORMAT_YVYU,   INPUT_FORMAT_Y800,  INPUT_FORMAT_RGB565,
                                       INPUT_FORMAT_RGB555, INPUT_FORMAT_ARGB32};

std::string Name(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
        return "YUY2";
    case INPUT_FORMAT_NV12:
        return "NV12";
    case INPUT_FORMAT_I420:
        return "I420";
    case INPUT_FORMAT_UYVY:
        return "UYVY";
    case INPUT_FORMAT_YVYU:
        return "YVYU";
    case INPUT_FORMAT_Y800:
        return "Y800";
    case INPUT_FORMAT_RGB565:
        return "RGB565";
    case INPUT_FORMAT_RGB555:
        return "RGB555";
    case INPUT_FORMAT_ARGB32:
        return "ARGB32";
    default:
        return "code " + std::to_string(int(code));
    }
}

// The layouts as their descriptions read. YUV: Y, U, V of pixel (x, y), y counted from the
// frame's first (top) row; the image is bottom-up. RGB: rows in frame order.
struct Yuv
{
    int y, u, v;
};

Yuv OracleSample(InputFormatCode code, const Bytes &f, size_t S, size_t H, size_t x, size_t y)
{
    const size_t luma = S * H;
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU: {
        // Byte positions of Y0, U, Y1, V in a macro-pixel.
        const int at[3][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {0, 3, 2, 1}};
        const int *p = at[code == INPUT_FORMAT_YUY2 ? 0 : code == INPUT_FORMAT_UYVY ? 1 : 2];
        const size_t m = y * S * 2 + x / 2 * 4;
        return {f[m + p[x % 2 ? 2 : 0]], f[m + p[1]], f[m + p[3]]};
    }
    case INPUT_FORMAT_I420: {
        const size_t plane = luma / 4, row = S / 2, rows = plane / row;
        const size_t c = std::min(y / 2, rows - 1) * row + std::min(x / 2, row - 1);
        return {f[y * S + x], f[luma + c], f[luma + plane + c]};
    }
    case INPUT_FORMAT_NV12: {
        const size_t pairs = S / 2, rows = luma / 2 / S;
        const size_t c = luma + std::min(y / 2, rows - 1) * S + std::min(x / 2, pairs - 1) * 2;
        return {f[y * S + x], f[c], f[c + 1]};
    }
    default:
        return {f[y * S + x], 0, 0};
    }
}

Bytes Oracle(InputFormatCode code, const Bytes &f, size_t S, size_t W, size_t H,
             YuvColourMode mode = YUV_COLOUR_AS_SPECIFIED)
{
    Bytes out(W * H * 3);
    for (size_t k = 0; k < H; ++k)
        for (size_t x = 0; x < W; ++x)
        {
            uint8_t *o = &out[(k * W + x) * 3];
            if (code == INPUT_FORMAT_RGB565 || code == INPUT_FORMAT_RGB555)
            {
                const size_t pitch = (S * 2 + 3) / 4 * 4;
                const unsigned v = f[k * pitch + x * 2] | f[k * pitch + x * 2 + 1] << 8;
                const unsigned b = v & 31, g = code == INPUT_FORMAT_RGB565 ? v >> 5 & 63 : v >> 5 & 31,
                               r = code == INPUT_FORMAT_RGB565 ? v >> 11 : v >> 10 & 31;
                // Each field scaled to 0..255 by repeating its bit pattern from the top.
                o[0] = uint8_t(b * 8 + b / 4);
                o[1] = code == INPUT_FORMAT_RGB565 ? uint8_t(g * 4 + g / 16) : uint8_t(g * 8 + g / 4);
                o[2] = uint8_t(r * 8 + r / 4);
            }
            else if (code == INPUT_FORMAT_ARGB32)
                std::copy_n(&f[k * S * 4 + x * 4], 3, o);
            else if (code == INPUT_FORMAT_Y800)
                o[0] = o[1] = o[2] = ModeGrey(mode, f[(H - 1 - k) * S + x]);
            else
            {
                const Yuv s = OracleSample(code, f, S, H, x, H - 1 - k);
                ModePixel(mode, s.y, s.u, s.v, o);
            }
        }
    return out;
}

// The default mode and one of each range: limited range has the scaled luma and saturating sums
// of its own kernels, full range the original tables' operations with other constants.
const YuvColourMode PROOF_MODES[] = {YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT709_LIMITED, YUV_COLOUR_BT2020_FULL};

class Rgb24LayoutsTest : public ::testing::Test
{
protected:
    std::unique_ptr<CRgb24Converter> conv{new CRgb24Converter};

    Bytes Convert(InputFormatCode code, int32_t S, int32_t W, int32_t H, const Bytes &frame, bool *pOk = nullptr)
    {
        return ConvertExact(*conv, code, S, W, H, frame, pOk);
    }
    void UseMode(YuvColourMode mode)
    {
        conv.reset(new CRgb24Converter(mode));
    }

    // The whole frame (rows of S pixels) on every path of each mode against the mode's reading.
    void ExpectEveryModeAndPath(const std::vector<YuvColourMode> &modes, InputFormatCode code, int32_t S, int32_t H,
                                const Bytes &frame)
    {
        for (YuvColourMode mode : modes)
        {
            UseMode(mode);
            const Bytes expect = Oracle(code, frame, S, S, H, mode);
            for (Rgb24VectorPath path : AvailablePaths())
            {
                ASSERT_TRUE(conv->UseVectorPath(path));
                ASSERT_TRUE(expect == Convert(code, S, S, H, frame))
                    << Name(code) << " path " << path << " " << YuvColourModeName(mode);
            }
        }
    }
};

// The YUY2 example of the first four layouts, (81, 90, 240) and (145, 90, 240), in each YUV
// layout's order; the planar ones add a second row, (16, 90, 240) and (200, 90, 240), which
// comes first in the bottom-up image.
TEST_F(Rgb24LayoutsTest, WorkedExamplesByteForByte)
{
    const Bytes pair = {15, 14, 239, 79, 78, 255};
    const Bytes planar = {0, 0, 174, 134, 133, 255, 15, 14, 239, 79, 78, 255};
    struct
    {
        const char *name;
        InputFormatCode code;
        int32_t S, W, H;
        Bytes frame, image;
    } const cases[] = {
        {"uyvy", INPUT_FORMAT_UYVY, 2, 2, 1, {90, 81, 240, 145}, pair},
        {"yvyu", INPUT_FORMAT_YVYU, 2, 2, 1, {81, 240, 145, 90}, pair},
        {"nv12", INPUT_FORMAT_NV12, 2, 2, 2, {81, 145, 16, 200, 90, 240}, planar},
        {"i420", INPUT_FORMAT_I420, 2, 2, 2, {81, 145, 16, 200, 90, 240}, planar},
        {"y800, bottom-up",
         INPUT_FORMAT_Y800,
         2,
         2,
         2,
         {0, 127, 200, 255},
         {200, 200, 200, 255, 255, 255, 0, 0, 0, 127, 127, 127}},
        // Rows of 6 bytes padded to 8 (0xEE), in frame order: red, green, mid grey; blue,
        // white, black.
        {"rgb565 3x2",
         INPUT_FORMAT_RGB565,
         3,
         3,
         2,
         {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84, 0xEE, 0xEE, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xEE, 0xEE},
         {0, 0, 255, 0, 255, 0, 132, 130, 132, 255, 0, 0, 255, 255, 255, 0, 0, 0}},
        // The top bit is not colour.
        {"rgb555 4x1",
         INPUT_FORMAT_RGB555,
         4,
         4,
         1,
         {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x42, 0x1F, 0x80},
         {0, 0, 255, 0, 255, 0, 132, 132, 132, 255, 0, 0}},
        {"argb32 2x1", INPUT_FORMAT_ARGB32, 2, 2, 1, {10, 20, 30, 40, 50, 60, 70, 80}, {10, 20, 30, 50, 60, 70}},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.image, Oracle(c.code, c.frame, c.S, c.W, c.H)) << c.name << ", the reading";
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            EXPECT_EQ(c.image, Convert(c.code, c.S, c.W, c.H, c.frame)) << c.name << ", path " << path;
        }
    }
}

// Frame sizes, row pitches and bytes read, worked out by hand.
TEST(Rgb24LayoutSizes, FrameSizesAndBytesRead)
{
    struct
    {
        InputFormatCode code;
        int32_t S, W, H;
        uint32_t cbPitch, cbFrame, cbRead;
    } const cases[] = {
        {INPUT_FORMAT_NV12, 640, 640, 480, 640, 640 * 480 * 3 / 2, 640 * 480 * 3 / 2},
        // 5 x 3: a pair plane of 7 bytes, one whole row of two pairs; the last pixel of a row
        // shares the second pair.
        {INPUT_FORMAT_NV12, 5, 5, 3, 5, 15 + 7, 15 + 4},
        {INPUT_FORMAT_NV12, 8, 3, 4, 8, 48, 32 + 8 + 4},
        {INPUT_FORMAT_I420, 640, 640, 480, 640, 640 * 480 * 3 / 2, 640 * 480 * 3 / 2},
        {INPUT_FORMAT_I420, 8, 5, 4, 8, 48, 32 + 8 + 4 + 3},
        {INPUT_FORMAT_UYVY, 8, 8, 2, 16, 32, 32},
        // A full-width odd row reads past its end: here past the frame.
        {INPUT_FORMAT_UYVY, 7, 7, 2, 14, 28, 14 + 12 + 3},
        {INPUT_FORMAT_UYVY, 7, 6, 2, 14, 28, 14 + 12},
        {INPUT_FORMAT_YVYU, 7, 7, 2, 14, 28, 14 + 16},
        {INPUT_FORMAT_Y800, 7, 5, 3, 7, 21, 14 + 5},
        {INPUT_FORMAT_RGB565, 3, 3, 2, 8, 16, 8 + 6},
        {INPUT_FORMAT_RGB555, 29, 10, 3, 60, 180, 120 + 20},
        {INPUT_FORMAT_ARGB32, 29, 29, 3, 116, 348, 348},
        // The capture cards' layouts.
        {INPUT_FORMAT_P010, 1920, 1920, 1080, 3840, 1920 * 1080 * 3, 1920 * 1080 * 3},
        // 5 x 3: a pair plane of 15 bytes, one whole row of two pairs; the last pixel of a row
        // shares the second pair.
        {INPUT_FORMAT_P010, 5, 5, 3, 10, 30 + 15, 30 + 8},
        {INPUT_FORMAT_P210, 8, 3, 4, 16, 128, 64 + 48 + 8},
        {INPUT_FORMAT_P210, 5, 5, 3, 10, 60, 30 + 20 + 8},
        {INPUT_FORMAT_Y210, 8, 8, 2, 32, 64, 64},
        // An odd row: its last pixel has a luma word and takes the last whole pair's chroma.
        {INPUT_FORMAT_Y210, 7, 7, 2, 28, 56, 28 + 26},
        {INPUT_FORMAT_Y210, 7, 5, 2, 28, 56, 28 + 24},
        // 1920 pixels: 40 groups of 48, rows of 5120 bytes; 1280: 27 groups, 3456 bytes.
        {INPUT_FORMAT_V210, 1920, 1920, 2, 5120, 10240, 10240},
        {INPUT_FORMAT_V210, 1280, 1280, 1, 3456, 3456, 3416},
        {INPUT_FORMAT_V210, 7, 7, 2, 128, 256, 128 + 20},
        {INPUT_FORMAT_V210, 7, 6, 1, 128, 128, 16},
        {INPUT_FORMAT_AYUV, 29, 29, 3, 116, 348, 348},
        {INPUT_FORMAT_AYUV, 29, 5, 3, 116, 348, 232 + 20},
        {INPUT_FORMAT_HDYC, 7, 7, 2, 14, 28, 14 + 12 + 3},
    };
    for (const auto &c : cases)
    {
        const std::string what =
            Name(c.code) + " " + std::to_string(c.S) + "/" + std::to_string(c.W) + "x" + std::to_string(c.H);
        EXPECT_EQ(c.cbPitch, RowPitchBytes(c.code, c.S)) << what;
        uint32_t cb = 0;
        EXPECT_TRUE(FrameByteCount(c.code, c.S, c.H, &cb)) << what;
        EXPECT_EQ(c.cbFrame, cb) << what;
        EXPECT_EQ(c.cbRead, CRgb24Converter::FrameBytesRead(c.code, c.S, c.W, c.H)) << what;
    }
    // No whole chroma row or pair, or a count past 32 bits: nothing read, so nothing converted.
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_NV12, 1, 1, 8));
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_NV12, 16, 16, 1));
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_I420, 16, 16, 1));
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_NV12, 65536, 65536, 65536));
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_RGB565, 65536, 65536, 65536));
    EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(INPUT_FORMAT_Y800, 4, 5, 2));
    uint32_t cb = 0;
    EXPECT_FALSE(FrameByteCount(INPUT_FORMAT_NV12, 65536, 30000, &cb));
    EXPECT_EQ(0u, RowPitchBytes(INPUT_FORMAT_RGB565, INT32_MAX));
    EXPECT_EQ(0u, RowPitchBytes(InputFormatCode(99), 16));
    for (InputFormatCode code : NEW_LAYOUTS)
        EXPECT_EQ(code == INPUT_FORMAT_RGB565 || code == INPUT_FORMAT_RGB555 || code == INPUT_FORMAT_ARGB32,
                  !IsYuvLayout(code))
            << Name(code);
}

// Odd and padded geometries, rows longer than the visible width, one row, widths around every
// block size: every path of every colour mode against the reading, with a frame that ends at the
// last byte read; one byte less fails and writes nothing.
TEST_F(Rgb24LayoutsTest, EveryGeometryMatchesTheReadingAndStopsAtTheLastByte)
{
    std::mt19937 rng(31);
    std::vector<std::pair<int32_t, int32_t>> sizes; // row length, visible width
    for (int32_t S = 1; S <= 70; ++S)
        for (int32_t W : {S, S - 1, S / 2 + 1, 1})
            if (W >= 1 && W <= S)
                sizes.push_back({S, W});
    for (int32_t S : {1366, 2051, 4100})
        sizes.push_back({S, S - 3});
    int checked = 0;
    for (YuvColourMode mode : AllModes())
    {
        UseMode(mode);
        // The RGB layouts know no colour mode: checked in the default one.
        for (InputFormatCode code : NEW_LAYOUTS)
            for (const auto &sw : sizes)
                for (int32_t H : {1, 2, 3, 5})
                {
                    if (mode != YUV_COLOUR_AS_SPECIFIED && !IsYuvLayout(code))
                        continue;
                    const int32_t S = sw.first, W = sw.second;
                    const uint32_t cbRead = CRgb24Converter::FrameBytesRead(code, S, W, H);
                    const bool bNoChroma = (code == INPUT_FORMAT_NV12 || code == INPUT_FORMAT_I420) && (S < 2 || H < 2);
                    ASSERT_EQ(bNoChroma, cbRead == 0) << Name(code) << " " << S << "/" << W << "x" << H;
                    if (cbRead == 0)
                        continue;
                    const Bytes frame = RandomBytes(rng, cbRead);
                    const Bytes expect = Oracle(code, frame, S, W, H, mode);
                    const Bytes shortFrame(frame.begin(), frame.end() - 1);
                    for (Rgb24VectorPath path : AvailablePaths())
                    {
                        ASSERT_TRUE(conv->UseVectorPath(path));
                        ASSERT_EQ(expect, Convert(code, S, W, H, frame))
                            << Name(code) << " " << S << "/" << W << "x" << H << " path " << path << " "
                            << YuvColourModeName(mode);
                        bool ok = true;
                        ASSERT_EQ(Bytes(expect.size(), 0xCD), Convert(code, S, W, H, shortFrame, &ok));
                        ASSERT_FALSE(ok) << Name(code) << " " << S << "/" << W << "x" << H << " short";
                        ++checked;
                    }
                }
    }
    EXPECT_GT(checked, 5000);
}

// YUY2 rows of odd length: the image wherever the frame holds every byte it reads. A visible
// width one short of the row reads only inside each row; the full width reads 2 bytes past
// the last row, so a frame without them is refused and one with them converts.
TEST_F(Rgb24LayoutsTest, Yuy2OddRowLengthConvertsWhereTheFrameHoldsItsBytes)
{
    std::mt19937 rng(37);
    for (YuvColourMode mode : PROOF_MODES)
    {
        UseMode(mode);
        for (int32_t S : {1, 7, 29, 71})
            for (int32_t H : {1, 4})
            {
                const Bytes frame = RandomBytes(rng, size_t(S) * 2 * H);
                for (Rgb24VectorPath path : AvailablePaths())
                {
                    ASSERT_TRUE(conv->UseVectorPath(path));
                    if (S > 1)
                    {
                        EXPECT_EQ(Oracle(INPUT_FORMAT_YUY2, frame, S, S - 1, H, mode),
                                  Convert(INPUT_FORMAT_YUY2, S, S - 1, H, frame))
                            << S << "x" << H << " path " << path;
                    }
                    bool ok = true;
                    EXPECT_EQ(Bytes(size_t(S) * H * 3, 0xCD), Convert(INPUT_FORMAT_YUY2, S, S, H, frame, &ok));
                    EXPECT_FALSE(ok) << S << "x" << H << ": the last pixel's V lies past the frame";
                    Bytes longer = frame;
                    longer.push_back(uint8_t(rng()));
                    longer.push_back(uint8_t(rng()));
                    EXPECT_EQ(Oracle(INPUT_FORMAT_YUY2, longer, S, S, H, mode),
                              Convert(INPUT_FORMAT_YUY2, S, S, H, longer))
                        << S << "x" << H << " path " << path;
                }
            }
    }
    UseMode(YUV_COLOUR_AS_SPECIFIED);
    // 7 x 1, visible 6: three whole macro-pixels, the seventh pixel's bytes never read.
    const Bytes frame = {81, 90, 145, 240, 81, 90, 145, 240, 81, 90, 145, 240, 0, 0};
    const Bytes image = Convert(INPUT_FORMAT_YUY2, 7, 6, 1, frame);
    EXPECT_EQ(Bytes({15, 14, 239, 79, 78, 255, 15, 14, 239, 79, 78, 255, 15, 14, 239, 79, 78, 255}), image);
}

// Grey in every mode and on every path: a Y800 frame of every luma value against YUY2 of the
// same luma with U = V = 128 in the standard modes (neutral there), Y itself in "as specified";
// limited range spreads 16..235 over 0..255, full range keeps Y.
TEST_F(Rgb24LayoutsTest, GreyFollowsTheModesRange)
{
    Bytes grey(256), neutral(512), identity(768);
    for (int y = 0; y < 256; ++y)
    {
        grey[y] = uint8_t(y);
        neutral[y * 2] = uint8_t(y);
        neutral[y * 2 + 1] = 128;
        identity[y * 3] = identity[y * 3 + 1] = identity[y * 3 + 2] = uint8_t(y);
    }
    for (YuvColourMode mode : AllModes())
    {
        UseMode(mode);
        const char *name = YuvColourModeName(mode);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            const Bytes image = Convert(INPUT_FORMAT_Y800, 256, 256, 1, grey);
            if (mode != YUV_COLOUR_AS_SPECIFIED)
            {
                EXPECT_EQ(Convert(INPUT_FORMAT_YUY2, 256, 256, 1, neutral), image) << name << " path " << path;
            }
            if (RangeOfMode(mode) != YUV_RANGE_LIMITED)
            {
                EXPECT_EQ(identity, image) << name << " path " << path;
            }
            EXPECT_EQ(Oracle(INPUT_FORMAT_Y800, grey, 256, 256, 1, mode), image) << name << " path " << path;
            if (RangeOfMode(mode) == YUV_RANGE_LIMITED)
            {
                EXPECT_EQ(0, image[16 * 3]) << name;
                EXPECT_LT(0, image[17 * 3]) << name;
                EXPECT_GT(255, image[234 * 3]) << name;
                EXPECT_EQ(255, image[235 * 3]) << name;
                EXPECT_EQ(130, image[128 * 3]) << name;
            }
        }
    }
}

// Every (Y, U, V) triple through the layouts with vector paths, on every path, against the
// reading. UYVY, NV12 and YVYU (its own kernel on the AVX2 and AVX-512 paths, repacked for the
// YUY2 kernel on the others) have row kernels of their own: every mode. I420 (the YV12 kernel) in
// the default mode and one mode of each range, since every mode's YV12 kernels are proved over
// every triple with the colour modes. The frames
// are those of the first four layouts' exhaustive check in each layout's order: each row of 256
// pixels holds Y = 0..255 under one (U, V); the planar ones carry two (U, V) pairs per chroma
// row.
TEST_F(Rgb24LayoutsTest, EveryTripleOnEveryPathMatchesTheReading)
{
    const uint32_t S = 256, H = 65536;
    const std::vector<YuvColourMode> proofModes(std::begin(PROOF_MODES), std::end(PROOF_MODES));
    for (InputFormatCode code : {INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU})
    {
        const int at[2][4] = {{1, 0, 3, 2}, {0, 3, 2, 1}}; // Y0, U, Y1, V
        const int *p = at[code == INPUT_FORMAT_UYVY ? 0 : 1];
        Bytes frame(size_t(S) * 2 * H);
        for (uint32_t uv = 0; uv < 65536; ++uv)
            for (uint32_t m = 0; m < 128; ++m)
            {
                uint8_t *q = &frame[(size_t(uv) * 128 + m) * 4];
                q[p[0]] = uint8_t(2 * m);
                q[p[1]] = uint8_t(uv >> 8);
                q[p[2]] = uint8_t(2 * m + 1);
                q[p[3]] = uint8_t(uv);
            }
        ExpectEveryModeAndPath(AllModes(), code, S, H, frame);
        if (HasFatalFailure())
            return;
    }
    const uint32_t cbLuma = S * H;
    for (InputFormatCode code : {INPUT_FORMAT_NV12, INPUT_FORMAT_I420})
    {
        Bytes frame(cbLuma + cbLuma / 2);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < S; ++x)
                frame[y * S + x] = uint8_t((y & 1) * 128 + (x & 127));
        for (uint32_t cy = 0; cy < H / 2; ++cy)
            for (uint32_t cx = 0; cx < S / 2; ++cx)
            {
                const uint32_t uv = cy * 2 + cx / 64;
                if (code == INPUT_FORMAT_NV12)
                {
                    frame[cbLuma + cy * S + cx * 2] = uint8_t(uv >> 8);
                    frame[cbLuma + cy * S + cx * 2 + 1] = uint8_t(uv);
                }
                else
                {
                    frame[cbLuma + cy * (S / 2) + cx] = uint8_t(uv >> 8);
                    frame[cbLuma + cbLuma / 4 + cy * (S / 2) + cx] = uint8_t(uv);
                }
            }
        ExpectEveryModeAndPath(code == INPUT_FORMAT_NV12 ? AllModes() : proofModes, code, S, H, frame);
        if (HasFatalFailure())
            return;
    }
}

// The mapping from a subtype and its bitmap header to a layout.
SubtypeGuid FourCcSubtype(const char (&fourcc)[5])
{
    SubtypeGuid g = {uint32_t(uint8_t(fourcc[0])) | uint32_t(uint8_t(fourcc[1])) << 8 |
                         uint32_t(uint8_t(fourcc[2])) << 16 | uint32_t(uint8_t(fourcc[3])) << 24,
                     0x0000,
                     0x0010,
                     {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return g;
}

SubtypeGuid RgbSubtype(uint32_t data1)
{
    return SubtypeGuid{data1, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
}

// Large images of the packed 4:2:2 and the 4:2:0 layouts, P010, P210, Y210 and AYUV are written
// with streaming stores on the AVX-512 path, the frame read forwards: whole 64-byte stores where
// a step's destination is 64-byte aligned, four 16-byte ones where it is 16-byte aligned,
// ordinary stores elsewhere and past a row's last 64-pixel step. A row starting 16, 32 or 48 bytes past a line takes that many
// pixels first through ordinary stores, so that the streamed ones write whole lines: 1040 pixels
// give rows at every 16-byte offset of a line and 16 pixels past the last step, 1088 pixels
// (rows of whole lines) the same head to every row of an image. The 4:2:0 walks convert two
// rows a step there (with a head where both rows have the same one), and the odd row count
// leaves one row alone (the last in the frame, visited first when the rows are read backwards).
// Each image start below gives the table path's bytes, and the bytes around the image stay as
// they were.
TEST_F(Rgb24LayoutsTest, StreamedImagesMatchTheTablesAtEveryAlignment)
{
    for (uint32_t W : {1040u, 1088u})
    {
        const uint32_t H = CRgb24Converter::STREAM_MIN_IMAGE_BYTES / (W * 3) + 1;
        ASSERT_EQ(H % 2, 1u);
        const size_t cbImage = size_t(W) * H * 3;
        ASSERT_GE(cbImage, CRgb24Converter::STREAM_MIN_IMAGE_BYTES);
        std::mt19937 rng(27);
        for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_UYVY, INPUT_FORMAT_HDYC, INPUT_FORMAT_YVYU,
                                     INPUT_FORMAT_YV12, INPUT_FORMAT_I420, INPUT_FORMAT_NV12, INPUT_FORMAT_P010,
                                     INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_AYUV})
        {
            const Bytes frame = RandomBytes(rng, CRgb24Converter::FrameBytesRead(code, W, W, H));
            for (YuvColourMode mode : PROOF_MODES)
            {
                CRgb24Converter table(mode);
                ASSERT_TRUE(table.UseVectorPath(RGB24_PATH_TABLE));
                const Bytes expect = ConvertExact(table, code, W, W, H, frame);
                UseMode(mode);
                Bytes buffer(cbImage + 256);
                const size_t base = (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64 + 64;
                for (Rgb24VectorPath path : AvailablePaths())
                    for (CRgb24Converter::RowOrderChoice order :
                         {CRgb24Converter::ROWS_MEASURED_FASTER, CRgb24Converter::ROWS_BACKWARDS})
                    {
                        ASSERT_TRUE(conv->UseVectorPath(path));
                        conv->UseRowOrder(order);
                        // Spans of 63 pixels start the kernels' steps off the 16-byte grid, where
                        // the streamed rows fall back to ordinary stores.
                        conv->UsePrefetchSpan(order == CRgb24Converter::ROWS_BACKWARDS
                                                  ? 63
                                                  : CRgb24Converter::PREFETCH_SPAN_PIXELS);
                        for (size_t offset : {0, 16, 32, 48, 8, 1})
                        {
                            std::fill(buffer.begin(), buffer.end(), uint8_t(0xCD));
                            uint8_t *pImage = buffer.data() + base + offset;
                            ASSERT_TRUE(conv->ConvertFrameToRgb24(code, W, W, H, frame.data(), uint32_t(frame.size()),
                                                                  pImage, uint32_t(cbImage)));
                            ASSERT_TRUE(std::equal(expect.begin(), expect.end(), pImage))
                                << Name(code) << " " << YuvColourModeName(mode) << " path " << path << " offset "
                                << offset << " order " << order << " width " << W;
                            ASSERT_TRUE(std::all_of(buffer.data(), pImage, [](uint8_t b) { return b == 0xCD; }));
                            ASSERT_TRUE(std::all_of(pImage + cbImage, buffer.data() + buffer.size(),
                                                    [](uint8_t b) { return b == 0xCD; }));
                        }
                    }
            }
        }
    }
}

const SubtypeGuid ARGB32_SUBTYPE = {0x773c9ac0, 0x3274, 0x11d0, {0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01}};

TEST(SubtypeLayout, SubtypesAndBitmapHeadersMapToLayouts)
{
    const BitmapCodingFields none = {};
    auto coding = [](uint32_t compression, uint16_t bits) { return BitmapCodingFields{compression, bits, false, {}}; };
    auto masks = [](uint16_t bits, uint32_t r, uint32_t g, uint32_t b) {
        return BitmapCodingFields{BITMAP_CODING_BITFIELDS, bits, true, {r, g, b}};
    };
    struct
    {
        const char *name;
        SubtypeGuid subtype;
        BitmapCodingFields coding;
        InputFormatCode expected;
    } const cases[] = {
        // The first four: by subtype alone, as the negotiation has always told them.
        {"YUY2", FourCcSubtype("YUY2"), none, INPUT_FORMAT_YUY2},
        {"YV12", FourCcSubtype("YV12"), none, INPUT_FORMAT_YV12},
        {"RGB24", RgbSubtype(0xe436eb7d), none, INPUT_FORMAT_RGB24},
        {"RGB32", RgbSubtype(0xe436eb7e), none, INPUT_FORMAT_RGB32},
        {"NV12", FourCcSubtype("NV12"), coding(0x3231564E, 12), INPUT_FORMAT_NV12},
        {"NV12 16 bits", FourCcSubtype("NV12"), coding(0x3231564E, 16), INPUT_FORMAT_NONE},
        {"I420", FourCcSubtype("I420"), coding(0, 12), INPUT_FORMAT_I420},
        {"IYUV", FourCcSubtype("IYUV"), coding(0, 12), INPUT_FORMAT_I420},
        {"UYVY", FourCcSubtype("UYVY"), coding(0, 16), INPUT_FORMAT_UYVY},
        {"YVYU", FourCcSubtype("YVYU"), coding(0, 16), INPUT_FORMAT_YVYU},
        {"YVYU 12 bits", FourCcSubtype("YVYU"), coding(0, 12), INPUT_FORMAT_NONE},
        {"Y800", FourCcSubtype("Y800"), coding(0, 8), INPUT_FORMAT_Y800},
        {"an unknown code", FourCcSubtype("H264"), coding(0, 12), INPUT_FORMAT_NONE},
        {"RGB565", RgbSubtype(0xe436eb7b), masks(16, 0xF800, 0x07E0, 0x001F), INPUT_FORMAT_RGB565},
        {"RGB565 without masks", RgbSubtype(0xe436eb7b), coding(BITMAP_CODING_BITFIELDS, 16), INPUT_FORMAT_NONE},
        {"RGB565 as BI_RGB", RgbSubtype(0xe436eb7b), coding(BITMAP_CODING_RGB, 16), INPUT_FORMAT_NONE},
        {"RGB565 with 555 masks", RgbSubtype(0xe436eb7b), masks(16, 0x7C00, 0x03E0, 0x001F), INPUT_FORMAT_NONE},
        {"RGB565 masks swapped", RgbSubtype(0xe436eb7b), masks(16, 0x001F, 0x07E0, 0xF800), INPUT_FORMAT_NONE},
        {"RGB565 32 bits", RgbSubtype(0xe436eb7b), masks(32, 0xF800, 0x07E0, 0x001F), INPUT_FORMAT_NONE},
        {"RGB555", RgbSubtype(0xe436eb7c), coding(BITMAP_CODING_RGB, 16), INPUT_FORMAT_RGB555},
        {"RGB555 bitfields", RgbSubtype(0xe436eb7c), masks(16, 0x7C00, 0x03E0, 0x001F), INPUT_FORMAT_RGB555},
        {"RGB555 with 565 masks", RgbSubtype(0xe436eb7c), masks(16, 0xF800, 0x07E0, 0x001F), INPUT_FORMAT_NONE},
        {"RGB555 24 bits", RgbSubtype(0xe436eb7c), coding(BITMAP_CODING_RGB, 24), INPUT_FORMAT_NONE},
        {"ARGB32", ARGB32_SUBTYPE, coding(BITMAP_CODING_RGB, 32), INPUT_FORMAT_ARGB32},
        {"ARGB32 bitfields", ARGB32_SUBTYPE, masks(32, 0xFF0000, 0xFF00, 0xFF), INPUT_FORMAT_ARGB32},
        {"ARGB32 other masks", ARGB32_SUBTYPE, masks(32, 0xFF, 0xFF00, 0xFF0000), INPUT_FORMAT_NONE},
        {"ARGB32 16 bits", ARGB32_SUBTYPE, coding(BITMAP_CODING_RGB, 16), INPUT_FORMAT_NONE},
        {"an RGB8 subtype", RgbSubtype(0xe436eb7a), coding(BITMAP_CODING_RGB, 8), INPUT_FORMAT_NONE},
        {"MJPG", FourCcSubtype("MJPG"), coding(0x47504A4D, 24), INPUT_FORMAT_MJPG},
        {"MJPG 16 bits", FourCcSubtype("MJPG"), coding(0x47504A4D, 16), INPUT_FORMAT_MJPG},
        {"MJPG as BI_RGB", FourCcSubtype("MJPG"), coding(BITMAP_CODING_RGB, 24), INPUT_FORMAT_NONE},
        {"MJPG subtype, YUY2 compression", FourCcSubtype("MJPG"), coding(0x32595559, 16), INPUT_FORMAT_NONE},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, LayoutFromSubtype(c.subtype, c.coding)) << c.name;
    // The tail of the four-character-code GUID is part of the name.
    SubtypeGuid odd = FourCcSubtype("NV12");
    odd.abData4[7] ^= 1;
    EXPECT_EQ(INPUT_FORMAT_NONE, LayoutFromSubtype(odd, coding(0, 12)));
}

TEST(SubtypeLayout, CodingFieldsReadOnlyInsideTheBlock)
{
    for (VideoInfoLayout layout : {VIDEO_INFO_LAYOUT, VIDEO_INFO2_LAYOUT})
    {
        const uint32_t offBitmap = layout == VIDEO_INFO2_LAYOUT ? 72 : 48;
        const uint32_t cbHeader = layout == VIDEO_INFO2_LAYOUT ? VIDEOINFOHEADER2_BYTES : VIDEOINFOHEADER_BYTES;
        Bytes block(cbHeader + 12, 0);
        const uint16_t bits = 16;
        const uint32_t compression = BITMAP_CODING_BITFIELDS, m[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(&block[offBitmap + 14], &bits, 2);
        std::memcpy(&block[offBitmap + 16], &compression, 4);
        std::memcpy(&block[cbHeader], m, 12);
        BitmapCodingFields f = {};
        // Blocks of exactly the stated length: ASan catches a read past them.
        for (uint32_t cb : {cbHeader + 12, cbHeader + 11, cbHeader, cbHeader - 1})
        {
            const Bytes cut(block.begin(), block.begin() + cb);
            const bool ok = ReadBitmapCodingFields(layout, cut.data(), cb, &f);
            EXPECT_EQ(cb >= cbHeader, ok) << cb;
            if (!ok)
                continue;
            EXPECT_EQ(16, f.nBitCount);
            EXPECT_EQ(BITMAP_CODING_BITFIELDS, f.nCompression);
            EXPECT_EQ(cb == cbHeader + 12, f.bHasMasks) << cb;
            EXPECT_EQ(cb == cbHeader + 12 ? INPUT_FORMAT_RGB565 : INPUT_FORMAT_NONE,
                      LayoutFromSubtype(RgbSubtype(0xe436eb7b), f))
                << cb;
        }
        EXPECT_FALSE(ReadBitmapCodingFields(layout, nullptr, 200, &f));
    }
}
} // namespace
