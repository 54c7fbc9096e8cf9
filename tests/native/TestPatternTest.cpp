// The built-in source's pictures and their four frame layouts: colours and positions of the
// bars, the grey ramp, a counter that can be read back, and frames that the filter's YUV
// conversion turns back into the picture.
#include "TestPattern.h"
#include "FramePacking.h"
#include "Rgb24Converter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{
struct Bgr
{
    int b, g, r;
};

Bgr PixelAt(const std::vector<uint8_t> &picture, int32_t width, int32_t x, int32_t y)
{
    const uint8_t *p = &picture[(size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

std::vector<uint8_t> Draw(int32_t w, int32_t h, uint64_t frame)
{
    std::vector<uint8_t> picture(size_t(w) * h * 3);
    CTestPattern::DrawPicture(w, h, frame, picture.data());
    return picture;
}

// The counter as text, "?" when it cannot be read.
std::string ReadCounter(const std::vector<uint8_t> &picture, int32_t w, int32_t h)
{
    uint64_t n = 0;
    if (!CTestPattern::ReadCounter(picture.data(), w, h, &n))
        return "?";
    char text[32];
    std::snprintf(text, sizeof(text), "%06llu", static_cast<unsigned long long>(n));
    return text;
}

// The filter's conversion of one pixel (full-range BT.601, chroma zero 127.5, 16.16 tables),
// as the oracle that a YUV frame of the pattern shows the pattern's colours.
Bgr YuvToBgr(int y, int u, int v)
{
    auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
    const int crToR = (-11682187 + 91882 * v) >> 16;
    const int cbToB = (-14773807 + 116130 * u) >> 16;
    const int g = ((2875635 - 22554 * u) + (6000023 - 46802 * v)) >> 16;
    return {clamp(y + cbToB), clamp(y + g), clamp(y + crToR)};
}

bool Near(const Bgr &a, const Bgr &b, int tolerance)
{
    return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

const Bgr kBars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                      {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
} // namespace

TEST(TestPattern, BarsRampAndCounterAtFrameZero)
{
    const int32_t w = 320, h = 240;
    const std::vector<uint8_t> picture = Draw(w, h, 0);
    // Bars below the counter box, left to right; the ramp in the bottom quarter.
    for (int bar = 0; bar < 8; ++bar)
    {
        const Bgr p = PixelAt(picture, w, bar * 40 + 20, 120);
        EXPECT_TRUE(Near(p, kBars[bar], 0)) << "bar " << bar;
    }
    EXPECT_TRUE(Near(PixelAt(picture, w, 0, h - 1), {0, 0, 0}, 0));
    EXPECT_TRUE(Near(PixelAt(picture, w, w - 1, h - 1), {255, 255, 255}, 0));
    EXPECT_TRUE(Near(PixelAt(picture, w, w / 2, h - 10), {127, 127, 127}, 1));
    EXPECT_EQ("000000", ReadCounter(picture, w, h));
}

TEST(TestPattern, CounterShowsTheFrameNumberAndBarsMove)
{
    static const struct
    {
        int32_t w, h;
        uint64_t frame;
        const char *pszCounter;
    } kCases[] = {
        {320, 240, 123, "000123"}, {640, 480, 987654, "987654"}, {50, 40, 7, "000007"}, {1280, 720, 1000042, "000042"},
    };
    for (const auto &c : kCases)
    {
        const std::vector<uint8_t> picture = Draw(c.w, c.h, c.frame);
        EXPECT_EQ(c.pszCounter, ReadCounter(picture, c.w, c.h)) << c.w << "x" << c.h;
    }

    // One frame later the bars have moved left by the shift: what was at x + shift is now at x.
    const int32_t w = 320, h = 240;
    const int32_t shift = CTestPattern::BarShift(w, 1);
    ASSERT_GT(shift, 0);
    const std::vector<uint8_t> f0 = Draw(w, h, 0);
    const std::vector<uint8_t> f1 = Draw(w, h, 1);
    for (int32_t x = 0; x + shift < w; x += 7)
        EXPECT_TRUE(Near(PixelAt(f1, w, x, 150), PixelAt(f0, w, x + shift, 150), 0)) << x;
}

TEST(TestPattern, CounterCannotBeReadUpsideDown)
{
    const int32_t w = 320, h = 240;
    const std::vector<uint8_t> picture = Draw(w, h, 123);
    std::vector<uint8_t> flipped(picture.size());
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&flipped[size_t(y) * w * 3], &picture[size_t(h - 1 - y) * w * 3], size_t(w) * 3);
    EXPECT_EQ("?", ReadCounter(flipped, w, h));
    EXPECT_EQ("?", ReadCounter(picture, 40, 10)); // the box does not fit
}

TEST(TestPattern, TinyPicturesAreDrawnClipped)
{
    // Smaller than the counter box: nothing is drawn outside the picture (ASan watches).
    for (int32_t w : {1, 2, 3, 16})
    {
        for (int32_t h : {1, 2, 5})
        {
            std::vector<uint8_t> picture(size_t(w) * h * 3 + 0);
            CTestPattern::DrawPicture(w, h, 99, picture.data());
        }
    }
}

TEST(TestPattern, FormatsListThePreferredLayoutFirstAndOnlyThoseTheSizeFits)
{
    static const struct
    {
        InputFormatCode preferred;
        int32_t w, h;
        std::vector<InputFormatCode> expected;
    } kCases[] = {
        {INPUT_FORMAT_YUY2, 320, 240, {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32}},
        {INPUT_FORMAT_RGB32, 320, 240, {INPUT_FORMAT_RGB32, INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_RGB24}},
        {INPUT_FORMAT_RGB24, 29, 7, {INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32}},
        {INPUT_FORMAT_YUY2, 30, 7, {INPUT_FORMAT_YUY2, INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32}},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        CTestPattern pattern(kCases[i].preferred, kCases[i].w, kCases[i].h);
        const std::vector<FrameFormat> formats = pattern.Formats();
        ASSERT_EQ(kCases[i].expected.size(), formats.size()) << i;
        for (size_t k = 0; k < formats.size(); ++k)
        {
            EXPECT_EQ(kCases[i].expected[k], formats[k].code) << i << "/" << k;
            EXPECT_EQ(kCases[i].w, formats[k].nWidth);
            EXPECT_EQ(kCases[i].h, formats[k].nHeight);
        }
    }
}

TEST(FramePacking, RgbFramesAreBottomUpWithPaddedRows)
{
    const int32_t w = 29, h = 7; // 87 bytes a row, padded to 88
    const std::vector<uint8_t> picture = Draw(w, h, 0);
    for (InputFormatCode code : {INPUT_FORMAT_RGB24, INPUT_FORMAT_RGB32})
    {
        const FrameFormat fmt = {code, w, h};
        const uint32_t cbRow = code == INPUT_FORMAT_RGB24 ? 88 : 116;
        const int cbPixel = code == INPUT_FORMAT_RGB24 ? 3 : 4;
        ASSERT_EQ(cbRow * h, FrameBytes(fmt));
        std::vector<uint8_t> frame(FrameBytes(fmt), 0xEE);
        ASSERT_TRUE(PackPicture(fmt, picture.data(), frame.data(), uint32_t(frame.size())));
        for (int32_t row = 0; row < h; ++row)
        {
            const int32_t y = h - 1 - row; // the picture row that frame row `row` holds
            for (int32_t x = 0; x < w; ++x)
            {
                const uint8_t *p = &frame[row * cbRow + x * cbPixel];
                const Bgr expected = PixelAt(picture, w, x, y);
                ASSERT_TRUE(Near({p[0], p[1], p[2]}, expected, 0)) << code << " row " << row << " x " << x;
                if (cbPixel == 4)
                {
                    ASSERT_EQ(0, p[3]);
                }
            }
            if (code == INPUT_FORMAT_RGB24)
            {
                EXPECT_EQ(0, frame[row * cbRow + 87]) << "padding of row " << row;
            }
        }
    }
}

TEST(FramePacking, YuvColoursOfKnownPixels)
{
    static const struct
    {
        Bgr bgr;
        YuvPixel yuv;
    } kCases[] = {
        {{0, 0, 0}, {0, 128, 128}},      {{255, 255, 255}, {255, 128, 128}}, {{0, 0, 255}, {76, 85, 255}},
        {{0, 255, 0}, {150, 43, 21}},    {{255, 0, 0}, {29, 255, 107}},      {{128, 128, 128}, {128, 128, 128}},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const YuvPixel p = BgrToYuv(uint8_t(kCases[i].bgr.b), uint8_t(kCases[i].bgr.g), uint8_t(kCases[i].bgr.r));
        EXPECT_EQ(kCases[i].yuv.y, p.y) << i;
        EXPECT_EQ(kCases[i].yuv.u, p.u) << i;
        EXPECT_EQ(kCases[i].yuv.v, p.v) << i;
    }
}

// HDYC frames are BT.709 in limited range by definition, which the filter follows under auto: the
// pattern must be packed so, or its HDYC images would come out in other colours.
TEST(FramePacking, HdycIsBt709LimitedRange)
{
    static const struct
    {
        Bgr bgr;
        YuvPixel yuv;
    } kCases[] = {
        {{0, 0, 0}, {16, 128, 128}},   {{255, 255, 255}, {235, 128, 128}}, {{0, 0, 255}, {63, 102, 240}},
        {{0, 255, 0}, {173, 42, 26}},  {{255, 0, 0}, {32, 240, 118}},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const YuvPixel p =
            BgrToYuv709Limited(uint8_t(kCases[i].bgr.b), uint8_t(kCases[i].bgr.g), uint8_t(kCases[i].bgr.r));
        EXPECT_EQ(kCases[i].yuv.y, p.y) << i;
        EXPECT_EQ(kCases[i].yuv.u, p.u) << i;
        EXPECT_EQ(kCases[i].yuv.v, p.v) << i;
    }
    // Two pixels, red and blue, in UYVY's order with their chroma averaged.
    const uint8_t picture[] = {0, 0, 255, 255, 0, 0};
    uint8_t frame[4] = {};
    ASSERT_TRUE(PackPicture(FrameFormat{INPUT_FORMAT_HDYC, 2, 1}, picture, frame, sizeof frame));
    EXPECT_EQ(171, frame[0]); // (102 + 240 + 1) / 2
    EXPECT_EQ(63, frame[1]);
    EXPECT_EQ(179, frame[2]); // (240 + 118 + 1) / 2
    EXPECT_EQ(32, frame[3]);
}

TEST(FramePacking, Yuy2AndYv12PlanesAndSampling)
{
    // 4 x 2 picture: row 0 red, red, blue, blue; row 1 white, white, black, black.
    const uint8_t picture[] = {0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0,
                               255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
    const YuvPixel red = BgrToYuv(0, 0, 255);
    const YuvPixel blue = BgrToYuv(255, 0, 0);

    std::vector<uint8_t> yuy2(16);
    ASSERT_TRUE(PackPicture({INPUT_FORMAT_YUY2, 4, 2}, picture, yuy2.data(), 16));
    const std::vector<uint8_t> expectedYuy2 = {red.y,  red.u,  red.y,  red.v,  blue.y, blue.u, blue.y, blue.v,
                                               255, 128, 255, 128, 0, 128, 0, 128};
    EXPECT_EQ(expectedYuy2, yuy2);

    std::vector<uint8_t> yv12(12);
    ASSERT_TRUE(PackPicture({INPUT_FORMAT_YV12, 4, 2}, picture, yv12.data(), 12));
    // Y plane, then V, then U; each chroma byte the rounded mean of its 2 x 2 block.
    const std::vector<uint8_t> expectedYv12 = {
        red.y, red.y, blue.y, blue.y, 255, 255, 0, 0,
        uint8_t((2 * red.v + 2 * 128 + 2) / 4), uint8_t((2 * blue.v + 2 * 128 + 2) / 4),
        uint8_t((2 * red.u + 2 * 128 + 2) / 4), uint8_t((2 * blue.u + 2 * 128 + 2) / 4)};
    EXPECT_EQ(expectedYv12, yv12);
}

// The other layouts of the same 4 x 2 picture: 4:2:2 and 4:2:0 chroma as for YUY2 and YV12 in
// each layout's byte order, luma alone, 16-bit RGB from each channel's top bits, bottom-up.
TEST(FramePacking, OtherLayoutsPlanesOrderAndBits)
{
    const uint8_t picture[] = {0,   0,   255, 0,   0,   255, 255, 0, 0, 255, 0, 0,
                               255, 255, 255, 255, 255, 255, 0,   0, 0, 0,   0, 0};
    const YuvPixel red = BgrToYuv(0, 0, 255);
    const YuvPixel blue = BgrToYuv(255, 0, 0);
    const uint8_t u0 = uint8_t((2 * red.u + 2 * 128 + 2) / 4), u1 = uint8_t((2 * blue.u + 2 * 128 + 2) / 4);
    const uint8_t v0 = uint8_t((2 * red.v + 2 * 128 + 2) / 4), v1 = uint8_t((2 * blue.v + 2 * 128 + 2) / 4);
    const uint8_t luma[] = {red.y, red.y, blue.y, blue.y, 255, 255, 0, 0};
    static const struct
    {
        InputFormatCode code;
        std::vector<uint8_t> tail; // after the luma plane, or the whole frame when luma is not first
        bool bLumaFirst;
    } kCases[] = {
        {INPUT_FORMAT_NV12, {u0, v0, u1, v1}, true},
        {INPUT_FORMAT_I420, {u0, u1, v0, v1}, true},
        {INPUT_FORMAT_Y800, {}, true},
        {INPUT_FORMAT_UYVY,
         {red.u, red.y, red.v, red.y, blue.u, blue.y, blue.v, blue.y, 128, 255, 128, 255, 128, 0, 128, 0},
         false},
        {INPUT_FORMAT_YVYU,
         {red.y, red.v, red.y, red.u, blue.y, blue.v, blue.y, blue.u, 255, 128, 255, 128, 0, 128, 0, 128},
         false},
        // Bottom-up rows of 8 bytes: white, white, black, black; red, red, blue, blue.
        {INPUT_FORMAT_RGB565, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0x1F, 0, 0x1F, 0}, false},
        {INPUT_FORMAT_RGB555, {0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0, 0, 0x00, 0x7C, 0x00, 0x7C, 0x1F, 0, 0x1F, 0}, false},
        {INPUT_FORMAT_ARGB32,
         {255, 255, 255, 255, 255, 255, 255, 255, 0,   0, 0, 255, 0,   0, 0, 255,
          0,   0,   255, 255, 0,   0,   255, 255, 255, 0, 0, 255, 255, 0, 0, 255},
         false},
    };
    for (const auto &c : kCases)
    {
        std::vector<uint8_t> expected = c.tail;
        if (c.bLumaFirst)
            expected.insert(expected.begin(), luma, luma + 8);
        std::vector<uint8_t> frame(expected.size(), 0xAB);
        ASSERT_EQ(expected.size(), FrameBytes({c.code, 4, 2})) << c.code;
        ASSERT_TRUE(PackPicture({c.code, 4, 2}, picture, frame.data(), uint32_t(frame.size()))) << c.code;
        EXPECT_EQ(expected, frame) << c.code;
    }
}

TEST(FramePacking, RefusesSizesThatDoNotFitAndWrongBufferSizes)
{
    std::vector<uint8_t> picture(31 * 9 * 3, 0);
    std::vector<uint8_t> frame(4096, 0xAB);
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_YUY2, 31, 8}, picture.data(), frame.data(), 31 * 8 * 2));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_YV12, 30, 9}, picture.data(), frame.data(), 405));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_YUY2, 30, 8}, picture.data(), frame.data(), 30 * 8 * 2 - 1));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_NONE, 30, 8}, picture.data(), frame.data(), 480));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_UYVY, 31, 8}, picture.data(), frame.data(), 31 * 8 * 2));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_NV12, 30, 9}, picture.data(), frame.data(), 405));
    EXPECT_FALSE(PackPicture({INPUT_FORMAT_RGB565, 30, 8}, picture.data(), frame.data(), 60 * 8 + 1));
    EXPECT_EQ(0xAB, frame[0]);
}

TEST(FramePacking, YuvFramesConvertBackToThePattern)
{
    // What the filter makes of the pattern's YUV frames: the bars' colours and the counter,
    // within rounding, away from the chroma edges.
    const int32_t w = 320, h = 240;
    const std::vector<uint8_t> picture = Draw(w, h, 42);
    for (InputFormatCode code : {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12})
    {
        const FrameFormat fmt = {code, w, h};
        std::vector<uint8_t> frame(FrameBytes(fmt));
        ASSERT_TRUE(PackPicture(fmt, picture.data(), frame.data(), uint32_t(frame.size())));
        std::vector<uint8_t> back(picture.size());
        for (int32_t y = 0; y < h; ++y)
        {
            for (int32_t x = 0; x < w; ++x)
            {
                int Y, U, V;
                if (code == INPUT_FORMAT_YUY2)
                {
                    const uint8_t *p = &frame[(size_t(y) * w + (x & ~1)) * 2];
                    Y = p[(x & 1) ? 2 : 0];
                    U = p[1];
                    V = p[3];
                }
                else
                {
                    Y = frame[size_t(y) * w + x];
                    const size_t iChroma = size_t(y / 2) * (w / 2) + x / 2;
                    V = frame[size_t(w) * h + iChroma];
                    U = frame[size_t(w) * h + size_t(w) * h / 4 + iChroma];
                }
                const Bgr c = YuvToBgr(Y, U, V);
                back[(size_t(y) * w + x) * 3 + 0] = uint8_t(c.b);
                back[(size_t(y) * w + x) * 3 + 1] = uint8_t(c.g);
                back[(size_t(y) * w + x) * 3 + 2] = uint8_t(c.r);
            }
        }
        EXPECT_EQ("000042", ReadCounter(back, w, h)) << code;
        const int32_t shift = CTestPattern::BarShift(w, 42);
        for (int bar = 0; bar < 8; ++bar)
        {
            const int32_t x = ((bar * 40 + 20) - shift + w) % w;
            EXPECT_TRUE(Near(PixelAt(back, w, x, 150), kBars[bar], 3)) << code << " bar " << bar;
        }
    }
}

// What the filter's conversion makes of the pattern in the other layouts: exactly the image of
// the layout that holds the same samples (YV12 for NV12 and I420, YUY2 for UYVY and YVYU, RGB32
// for ARGB32), the luma for Y800, and the RGB24 image within the lost low bits for 16-bit RGB.
TEST(FramePacking, OtherLayoutsConvertLikeTheirSiblings)
{
    const int32_t w = 64, h = 48;
    const std::vector<uint8_t> picture = Draw(w, h, 5);
    CRgb24Converter conv;
    auto image = [&](InputFormatCode code) {
        const FrameFormat fmt = {code, w, h};
        std::vector<uint8_t> frame(FrameBytes(fmt)), out(size_t(w) * h * 3);
        EXPECT_TRUE(PackPicture(fmt, picture.data(), frame.data(), uint32_t(frame.size()))) << code;
        EXPECT_TRUE(conv.ConvertFrameToRgb24(code, w, w, h, frame.data(), uint32_t(frame.size()), out.data(),
                                             uint32_t(out.size())))
            << code;
        return out;
    };
    EXPECT_EQ(image(INPUT_FORMAT_YV12), image(INPUT_FORMAT_NV12));
    EXPECT_EQ(image(INPUT_FORMAT_YV12), image(INPUT_FORMAT_I420));
    EXPECT_EQ(image(INPUT_FORMAT_YUY2), image(INPUT_FORMAT_UYVY));
    EXPECT_EQ(image(INPUT_FORMAT_YUY2), image(INPUT_FORMAT_YVYU));
    EXPECT_EQ(image(INPUT_FORMAT_RGB32), image(INPUT_FORMAT_ARGB32));
    // The capture cards' layouts hold 4 x their sibling's samples.
    EXPECT_EQ(image(INPUT_FORMAT_YV12), image(INPUT_FORMAT_P010));
    EXPECT_EQ(image(INPUT_FORMAT_YUY2), image(INPUT_FORMAT_P210));
    EXPECT_EQ(image(INPUT_FORMAT_YUY2), image(INPUT_FORMAT_Y210));
    EXPECT_EQ(image(INPUT_FORMAT_YUY2), image(INPUT_FORMAT_V210));
    {
        // HDYC is BT.709 limited range: read so, it gives the picture UYVY gives within rounding.
        CRgb24Converter bt709(YUV_COLOUR_BT709_LIMITED);
        const FrameFormat fmt = {INPUT_FORMAT_HDYC, w, h};
        std::vector<uint8_t> frame(FrameBytes(fmt)), out(size_t(w) * h * 3);
        ASSERT_TRUE(PackPicture(fmt, picture.data(), frame.data(), uint32_t(frame.size())));
        ASSERT_TRUE(bt709.ConvertFrameToRgb24(INPUT_FORMAT_HDYC, w, w, h, frame.data(), uint32_t(frame.size()),
                                              out.data(), uint32_t(out.size())));
        const std::vector<uint8_t> uyvy = image(INPUT_FORMAT_UYVY);
        // Limited range has fewer steps, and at the picture's colour edges the two matrices'
        // averaged chroma round apart: a few levels at most, under one on the mean.
        int nMost = 0;
        int64_t nSum = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const int d = std::abs(int(out[i]) - int(uyvy[i]));
            nMost = std::max(nMost, d);
            nSum += d;
        }
        EXPECT_LE(nMost, 8);
        EXPECT_LT(double(nSum) / double(out.size()), 1.0);
        EXPECT_NE(uyvy, image(INPUT_FORMAT_HDYC)) << "HDYC read with the original tables should differ";
    }
    // Both image kinds start with the picture's last row.
    const std::vector<uint8_t> grey = image(INPUT_FORMAT_Y800), rgb = image(INPUT_FORMAT_RGB24);
    for (InputFormatCode code : {INPUT_FORMAT_RGB565, INPUT_FORMAT_RGB555})
    {
        const std::vector<uint8_t> reduced = image(code);
        for (size_t i = 0; i < rgb.size(); ++i)
            ASSERT_LE(std::abs(int(reduced[i]) - int(rgb[i])), i % 3 == 1 && code == INPUT_FORMAT_RGB565 ? 3 : 7)
                << code << " byte " << i;
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            const Bgr p = PixelAt(picture, w, x, h - 1 - y);
            const uint8_t *g = &grey[(size_t(y) * w + x) * 3];
            const uint8_t lum = BgrToYuv(uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)).y;
            ASSERT_TRUE(g[0] == lum && g[1] == lum && g[2] == lum) << x << "," << y;
        }
}

TEST(TestPattern, NextFrameCountsFramesAndRefusesOtherFormats)
{
    CTestPattern pattern(INPUT_FORMAT_RGB24, 64, 48);
    const FrameFormat fmt = {INPUT_FORMAT_RGB24, 64, 48};
    std::vector<uint8_t> frame(FrameBytes(fmt));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pattern.NextFrame(fmt, frame.data(), uint32_t(frame.size())));
    EXPECT_EQ(3u, pattern.FramesMade());
    EXPECT_FALSE(pattern.NextFrame({INPUT_FORMAT_RGB24, 64, 46}, frame.data(), uint32_t(frame.size())));
    EXPECT_FALSE(pattern.NextFrame(fmt, frame.data(), uint32_t(frame.size()) - 1));
    EXPECT_EQ(3u, pattern.FramesMade());
}
