// The conversion to the snapshot image: the tables, the worked examples byte for byte, the row
// walks (flip, row length wider than the visible width, RGB row padding, odd widths), the
// bounds of the snapshot step, and every vector path against the table routines.
//
// Frames and images live in heap buffers of exactly the tested size, so that AddressSanitizer
// (native) catches a single byte read or written past them.
#include "Rgb24Converter.h"
#include "Rgb24TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace rgb24test;

class TestConverter : public CRgb24Converter
{
public:
    using CRgb24Converter::m_abClip;
    using CRgb24Converter::m_aCbToB;
    using CRgb24Converter::m_aCbToG;
    using CRgb24Converter::m_aCrToG;
    using CRgb24Converter::m_aCrToR;
    using CRgb24Converter::m_pClip;
};

const char *PathName(Rgb24VectorPath path)
{
    return CRgb24Converter::VectorPathName(path);
}

// Expected images, pixel by pixel from the frame layouts, flipped like the snapshot step.
Bytes OracleYuy2(const Bytes &frame, uint32_t S, uint32_t W, uint32_t H)
{
    Bytes out(size_t(W) * H * 3);
    for (uint32_t k = 0; k < H; ++k)
    {
        const uint8_t *row = &frame[size_t(H - 1 - k) * S * 2];
        for (uint32_t x = 0; x < W; ++x)
        {
            const uint8_t *m = row + (x / 2) * 4;
            OraclePixel(m[(x & 1) * 2], m[1], m[3], &out[(size_t(k) * W + x) * 3]);
        }
    }
    return out;
}

Bytes OracleYv12(const Bytes &frame, uint32_t S, uint32_t W, uint32_t H)
{
    const size_t cbLuma = size_t(S) * H, cbPlane = cbLuma / 4;
    const uint32_t cbRow = S / 2, nChromaRows = uint32_t(cbPlane / cbRow);
    Bytes out(size_t(W) * H * 3);
    for (uint32_t k = 0; k < H; ++k)
    {
        const uint32_t y = H - 1 - k, cy = std::min(y / 2, nChromaRows - 1);
        for (uint32_t x = 0; x < W; ++x)
        {
            const uint32_t cx = std::min(x / 2, cbRow - 1);
            OraclePixel(frame[size_t(y) * S + x], frame[cbLuma + cbPlane + size_t(cy) * cbRow + cx],
                        frame[cbLuma + size_t(cy) * cbRow + cx], &out[(size_t(k) * W + x) * 3]);
        }
    }
    return out;
}

class Rgb24ConverterTest : public ::testing::Test
{
protected:
    std::unique_ptr<TestConverter> conv{new TestConverter};

    Bytes Convert(InputFormatCode code, int32_t S, int32_t W, int32_t H, const Bytes &frame, bool *pOk = nullptr)
    {
        return ConvertExact(*conv, code, S, W, H, frame, pOk);
    }
};

TEST_F(Rgb24ConverterTest, TablesHoldTheirCheckValuesAndClosedForms)
{
    struct
    {
        int i;
        int32_t r, cbg, crg, b;
    } const checks[] = {
        {0, -179, 2875635, 6000023, -226},   {1, -177, 2853081, 5953221, -224}, {127, -1, 11277, 56169, -1},
        {128, 1, -11277, 9367, 1},          {255, 179, -2875635, -5934487, 226},
    };
    for (const auto &c : checks)
    {
        EXPECT_EQ(c.r, conv->m_aCrToR[c.i]) << c.i;
        EXPECT_EQ(c.cbg, conv->m_aCbToG[c.i]) << c.i;
        EXPECT_EQ(c.crg, conv->m_aCrToG[c.i]) << c.i;
        EXPECT_EQ(c.b, conv->m_aCbToB[c.i]) << c.i;
    }
    for (int i = 0; i < 256; ++i)
    {
        const int d = 2 * i - 255;
        EXPECT_EQ((45941 * d + 32768) >> 16, conv->m_aCrToR[i]) << i;
        EXPECT_EQ(-11277 * d, conv->m_aCbToG[i]) << i;
        EXPECT_EQ(-23401 * d + 32768, conv->m_aCrToG[i]) << i;
        EXPECT_EQ((58065 * d + 32768) >> 16, conv->m_aCbToB[i]) << i;
    }
    for (int v = -256; v < 512; ++v)
        ASSERT_EQ(Clamp(v), conv->m_pClip[v]) << v;
    EXPECT_EQ(conv->m_abClip + 256, conv->m_pClip);

    // Rebuilding changes nothing.
    std::unique_ptr<TestConverter> other(new TestConverter);
    other->BuildConversionTables();
    EXPECT_EQ(0, std::memcmp(conv->m_aCrToR, other->m_aCrToR, sizeof(conv->m_aCrToR)));
    EXPECT_EQ(0, std::memcmp(conv->m_abClip, other->m_abClip, sizeof(conv->m_abClip)));
    EXPECT_EQ(other->m_abClip + 256, other->m_pClip);
}

// The worked examples, through the table routines and through the snapshot step on every path.
struct WorkedCase
{
    const char *name;
    InputFormatCode code;
    int32_t S, W, H;
    Bytes frame;
    Bytes image;
};

const std::vector<WorkedCase> &WorkedCases()
{
    static const std::vector<WorkedCase> cases = {
        {"yuy2 one macro-pixel", INPUT_FORMAT_YUY2, 2, 2, 1, {81, 90, 145, 240}, {15, 14, 239, 79, 78, 255}},
        {"yv12 4x2",
         INPUT_FORMAT_YV12,
         4,
         4,
         2,
         {16, 17, 18, 19, 200, 201, 202, 203, 60, 61, 180, 181},
         {255, 230, 105, 255, 231, 106, 255, 231, 109, 255, 232, 110, 109, 46, 0, 110, 47, 0, 113, 47, 0, 114, 48, 0}},
        {"grey, chroma 128", INPUT_FORMAT_YUY2, 2, 2, 1, {100, 128, 100, 128}, {101, 99, 101, 101, 99, 101}},
        {"grey, chroma 127", INPUT_FORMAT_YUY2, 2, 2, 1, {100, 127, 100, 127}, {99, 101, 99, 99, 101, 99}},
        {"rgb32 one pixel", INPUT_FORMAT_RGB32, 1, 1, 1, {10, 20, 30, 40}, {10, 20, 30}},
        // Rows of 12 bytes need no padding: the image is the frame, byte for byte.
        {"rgb24 4x2",
         INPUT_FORMAT_RGB24,
         4,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
    };
    return cases;
}

TEST_F(Rgb24ConverterTest, WorkedExamplesByteForByte)
{
    for (const WorkedCase &c : WorkedCases())
    {
        if (c.code == INPUT_FORMAT_YUY2 || c.code == INPUT_FORMAT_YV12)
        {
            Bytes image(c.image.size(), 0xCD);
            if (c.code == INPUT_FORMAT_YUY2)
                conv->ConvertYUY2ToRGB24(c.frame.data(), image.data(), c.S, c.H, c.W, true);
            else
                conv->ConvertYV12ToRGB24(c.frame.data(), image.data(), c.S, c.H, c.W, true);
            EXPECT_EQ(c.image, image) << c.name << ", table routine";
        }
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            EXPECT_EQ(c.image, Convert(c.code, c.S, c.W, c.H, c.frame)) << c.name << ", " << PathName(path);
        }
    }
}

TEST_F(Rgb24ConverterTest, TableRoutinesWalkRowsAsTheLayoutsSay)
{
    std::mt19937 rng(7);
    // Two YUY2 rows: with flip the first image row is the frame's second row; without, the first.
    {
        const Bytes frame = RandomBytes(rng, 2 * 4 * 2);
        const Bytes expect = OracleYuy2(frame, 4, 4, 2);
        Bytes image(4 * 2 * 3);
        conv->ConvertYUY2ToRGB24(frame.data(), image.data(), 4, 2, 4, true);
        EXPECT_EQ(expect, image);
        conv->ConvertYUY2ToRGB24(frame.data(), image.data(), 4, 2, 4, false);
        EXPECT_TRUE(std::equal(expect.begin(), expect.begin() + 12, image.begin() + 12));
        EXPECT_TRUE(std::equal(expect.begin() + 12, expect.end(), image.begin()));
    }
    // Row length 8, visible width 6: six pixels a row; the last 4 bytes of each row are passed
    // over (changing them changes nothing).
    {
        Bytes frame = RandomBytes(rng, 8 * 2 * 3);
        Bytes image(6 * 3 * 3);
        conv->ConvertYUY2ToRGB24(frame.data(), image.data(), 8, 3, 6, true);
        EXPECT_EQ(OracleYuy2(frame, 8, 6, 3), image);
        for (int r = 0; r < 3; ++r)
            for (int i = 12; i < 16; ++i)
                frame[r * 16 + i] ^= 0x5A;
        Bytes again(image.size());
        conv->ConvertYUY2ToRGB24(frame.data(), again.data(), 8, 3, 6, true);
        EXPECT_EQ(image, again);
    }
    // YV12 row length 8, visible width 6: each row from the start of its own luma and chroma rows.
    {
        const Bytes frame = RandomBytes(rng, 8 * 4 + 2 * (8 * 4 / 4));
        Bytes image(6 * 4 * 3);
        conv->ConvertYV12ToRGB24(frame.data(), image.data(), 8, 4, 6, true);
        EXPECT_EQ(OracleYv12(frame, 8, 6, 4), image);
    }
    // A visible width wider than the row: rows of the row length, packed.
    {
        const Bytes frame = RandomBytes(rng, 4 * 2 * 2);
        Bytes image(4 * 2 * 3 + 1, 0xCD);
        conv->ConvertYUY2ToRGB24(frame.data(), image.data(), 4, 2, 9, true);
        const Bytes expect = OracleYuy2(frame, 4, 4, 2);
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), image.begin()));
        EXPECT_EQ(0xCD, image.back());
    }
}

// Odd visible widths: rows of exactly the visible width, and nothing written past the image
// (the buffers are exactly the image's size).
TEST_F(Rgb24ConverterTest, OddWidthsWriteExactlyTheImage)
{
    std::mt19937 rng(11);
    struct
    {
        uint32_t S, W, H;
    } const cases[] = {{2, 1, 1}, {6, 5, 3}, {8, 7, 2}, {30, 29, 3}, {4, 3, 4}};
    for (const auto &c : cases)
    {
        const Bytes yuy2 = RandomBytes(rng, size_t(c.S) * 2 * c.H);
        Bytes image(size_t(c.W) * c.H * 3);
        conv->ConvertYUY2ToRGB24(yuy2.data(), image.data(), c.S, c.H, c.W, true);
        EXPECT_EQ(OracleYuy2(yuy2, c.S, c.W, c.H), image) << c.S << "/" << c.W;
        EXPECT_EQ(image, Convert(INPUT_FORMAT_YUY2, c.S, c.W, c.H, yuy2));

        const Bytes yv12 = RandomBytes(rng, size_t(c.S) * c.H + 2 * (size_t(c.S) * c.H / 4));
        conv->ConvertYV12ToRGB24(yv12.data(), image.data(), c.S, c.H, c.W, true);
        if (c.H > 1)
        {
            EXPECT_EQ(OracleYv12(yv12, c.S, c.W, c.H), image) << c.S << "/" << c.W;
            EXPECT_EQ(image, Convert(INPUT_FORMAT_YV12, c.S, c.W, c.H, yv12));
        }
    }
}

// YV12 with an odd row length or row count: the plane positions stay S x H and S x H / 4, and
// pixels without a chroma byte of their own take the nearest one inside the plane. The frames
// end exactly where the last byte read lies.
TEST_F(Rgb24ConverterTest, OddYv12SizesStayInsideThePlanes)
{
    std::mt19937 rng(13);
    struct
    {
        int32_t S, W, H;
    } const cases[] = {{5, 5, 4}, {4, 4, 3}, {5, 5, 5}, {3, 3, 2}, {7, 6, 3}, {2, 2, 2}, {6, 6, 7}, {33, 33, 9}};
    for (const auto &c : cases)
    {
        const uint32_t cb = CRgb24Converter::FrameBytesRead(INPUT_FORMAT_YV12, c.S, c.W, c.H);
        ASSERT_NE(0u, cb) << c.S << "x" << c.H;
        EXPECT_LE(cb, uint32_t(c.S * c.H + 2 * (c.S * c.H / 4))) << "never beyond the U plane";
        const Bytes frame = RandomBytes(rng, cb);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            EXPECT_EQ(OracleYv12(frame, c.S, c.W, c.H), Convert(INPUT_FORMAT_YV12, c.S, c.W, c.H, frame))
                << c.S << "/" << c.W << "x" << c.H << " " << PathName(path);
        }
    }
    // 4 x 3: a chroma plane of 3 bytes holds one whole row of 2; the last luma row uses it.
    const Bytes frame = {0, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 90, 91, 92, 180, 181, 182};
    const Bytes image = Convert(INPUT_FORMAT_YV12, 4, 4, 3, frame);
    uint8_t expect[3];
    OraclePixel(100, 180, 90, expect);
    EXPECT_TRUE(std::equal(expect, expect + 3, image.begin())) << "first image row from luma row 2, chroma row 0";
}

// RGB frames are read row by row with their real pitch; each image row holds the visible width.
TEST_F(Rgb24ConverterTest, RgbRowsFollowTheirPitch)
{
    struct
    {
        InputFormatCode code;
        int32_t S, W, H;
    } const cases[] = {
        {INPUT_FORMAT_RGB24, 29, 29, 3},  {INPUT_FORMAT_RGB24, 1366, 1366, 2}, {INPUT_FORMAT_RGB24, 30, 21, 3},
        {INPUT_FORMAT_RGB24, 5, 1, 4},    {INPUT_FORMAT_RGB32, 29, 29, 3},     {INPUT_FORMAT_RGB32, 40, 33, 2},
        {INPUT_FORMAT_RGB24, 320, 320, 2},
    };
    std::mt19937 rng(17);
    for (const auto &c : cases)
    {
        const uint32_t cbPixel = c.code == INPUT_FORMAT_RGB24 ? 3 : 4;
        const uint32_t cbPitch = RowPitchBytes(c.code, c.S);
        // Pixels are random; every byte outside the visible pixels (padding, columns past the
        // visible width, the fourth byte) is 0xEE and must never reach the image.
        Bytes frame(size_t(cbPitch) * c.H, 0xEE);
        Bytes expect;
        for (int32_t r = 0; r < c.H; ++r)
            for (int32_t x = 0; x < c.W; ++x)
                for (int i = 0; i < 3; ++i)
                {
                    const uint8_t v = uint8_t(rng() % 0xEE);
                    frame[size_t(r) * cbPitch + size_t(x) * cbPixel + i] = v;
                    expect.push_back(v);
                }
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            EXPECT_EQ(expect, Convert(c.code, c.S, c.W, c.H, frame)) << c.code << " " << c.S << "/" << c.W;
        }
        // Without the last row's padding the frame still holds every byte read.
        Bytes trimmed(frame.begin(), frame.begin() + (size_t(cbPitch) * (c.H - 1) + size_t(c.W) * cbPixel));
        EXPECT_EQ(expect, Convert(c.code, c.S, c.W, c.H, trimmed)) << "trimmed " << c.S;
    }
}

// The bounds of the snapshot step: a frame one byte short of what the geometry reads fails, an
// image buffer one byte short fails, neither writes anything; a larger image buffer keeps its
// bytes past the image.
TEST_F(Rgb24ConverterTest, SnapshotStepStaysInsideFrameAndImage)
{
    struct
    {
        InputFormatCode code;
        int32_t S, W, H;
        uint32_t cbRead;
    } const cases[] = {
        {INPUT_FORMAT_YUY2, 64, 64, 4, 64 * 2 * 4}, {INPUT_FORMAT_YUY2, 64, 37, 4, 64 * 2 * 3 + 19 * 4},
        {INPUT_FORMAT_YV12, 64, 64, 4, 64 * 4 * 3 / 2}, {INPUT_FORMAT_YV12, 64, 40, 4, 256 + 64 + 32 + 20},
        {INPUT_FORMAT_RGB32, 29, 29, 3, 29 * 4 * 3},  {INPUT_FORMAT_RGB24, 29, 29, 3, 88 * 2 + 87},
        {INPUT_FORMAT_RGB24, 29, 10, 3, 88 * 2 + 30}, {INPUT_FORMAT_YUY2, 2, 1, 1, 4},
    };
    std::mt19937 rng(19);
    for (const auto &c : cases)
    {
        ASSERT_EQ(c.cbRead, CRgb24Converter::FrameBytesRead(c.code, c.S, c.W, c.H)) << c.code << " " << c.W;
        const Bytes frame = RandomBytes(rng, c.cbRead);
        const uint32_t cbImage = uint32_t(c.W * c.H * 3);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            bool ok = false;
            const Bytes good = Convert(c.code, c.S, c.W, c.H, frame, &ok);
            EXPECT_TRUE(ok) << c.code << " " << c.W << " " << PathName(path);

            const Bytes shortFrame(frame.begin(), frame.end() - 1);
            Bytes image(cbImage, 0xCD);
            EXPECT_FALSE(conv->ConvertFrameToRgb24(c.code, c.S, c.W, c.H, shortFrame.data(),
                                                   uint32_t(shortFrame.size()), image.data(), cbImage));
            EXPECT_EQ(Bytes(cbImage, 0xCD), image) << "a short frame writes nothing";

            Bytes smallImage(cbImage - 1, 0xCD);
            EXPECT_FALSE(conv->ConvertFrameToRgb24(c.code, c.S, c.W, c.H, frame.data(), uint32_t(frame.size()),
                                                   smallImage.data(), uint32_t(smallImage.size())));
            EXPECT_EQ(Bytes(cbImage - 1, 0xCD), smallImage);

            Bytes big(cbImage + 16, 0xCD);
            EXPECT_TRUE(conv->ConvertFrameToRgb24(c.code, c.S, c.W, c.H, frame.data(), uint32_t(frame.size()),
                                                  big.data(), uint32_t(big.size())));
            EXPECT_TRUE(std::equal(good.begin(), good.end(), big.begin()));
            EXPECT_EQ(Bytes(16, 0xCD), Bytes(big.begin() + cbImage, big.end()));
        }
    }
}

TEST_F(Rgb24ConverterTest, SnapshotStepRefusesGeometryItCannotHonour)
{
    struct
    {
        const char *why;
        InputFormatCode code;
        int32_t S, W, H;
    } const cases[] = {
        {"no layout", INPUT_FORMAT_NONE, 4, 4, 2},
        {"unknown code", InputFormatCode(99), 4, 4, 2},
        {"visible width wider than the row", INPUT_FORMAT_YUY2, 4, 6, 2},
        {"visible width wider than the row", INPUT_FORMAT_RGB24, 4, 5, 2},
        {"visible width wider than the row", INPUT_FORMAT_RGB32, 4, 5, 2},
        {"visible width wider than the row", INPUT_FORMAT_YV12, 4, 6, 2},
        {"zero width", INPUT_FORMAT_RGB32, 4, 0, 2},
        {"negative height", INPUT_FORMAT_RGB32, 4, 4, -2},
        {"negative row length", INPUT_FORMAT_RGB24, -4, 4, 2},
        {"yv12 row length 1", INPUT_FORMAT_YV12, 1, 1, 8},
        {"yv12 one row", INPUT_FORMAT_YV12, 16, 16, 1},
        {"frame bytes past 32 bits", INPUT_FORMAT_RGB32, 65536, 65536, 65536},
    };
    const Bytes frame(4096, 0x40);
    for (const auto &c : cases)
    {
        Bytes image(256, 0xCD);
        EXPECT_FALSE(conv->ConvertFrameToRgb24(c.code, c.S, c.W, c.H, frame.data(), uint32_t(frame.size()),
                                               image.data(), uint32_t(image.size())))
            << c.why;
        EXPECT_EQ(Bytes(256, 0xCD), image) << c.why;
    }
    Bytes image(48, 0xCD);
    EXPECT_FALSE(conv->ConvertFrameToRgb24(INPUT_FORMAT_RGB32, 4, 4, 1, nullptr, 16, image.data(), 48));
    EXPECT_FALSE(conv->ConvertFrameToRgb24(INPUT_FORMAT_RGB32, 4, 4, 1, frame.data(), 16, nullptr, 48));
    // An image size past 32 bits is refused rather than wrapped.
    EXPECT_FALSE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YV12, 65536, 65536, 2, frame.data(), 4096, image.data(), 48));
}

TEST(Rgb24VectorPaths, SelectionFollowsTheCpu)
{
    std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter);
    EXPECT_EQ(CRgb24Converter::BestVectorPath(), conv->ActiveVectorPath());
    EXPECT_TRUE(CRgb24Converter::IsVectorPathAvailable(RGB24_PATH_TABLE));
    EXPECT_FALSE(CRgb24Converter::IsVectorPathAvailable(Rgb24VectorPath(42)));
    EXPECT_FALSE(conv->UseVectorPath(Rgb24VectorPath(42)));
    EXPECT_EQ(CRgb24Converter::BestVectorPath(), conv->ActiveVectorPath());
    // The benchmarks print these names: a path added without one would print "?", and a value
    // outside the paths must not index past a table.
    for (int32_t p = 0; p < RGB24_PATH_COUNT; ++p)
        EXPECT_STRNE("?", CRgb24Converter::VectorPathName(Rgb24VectorPath(p))) << p;
    EXPECT_STREQ("?", CRgb24Converter::VectorPathName(Rgb24VectorPath(42)));
    std::string names;
    for (Rgb24VectorPath p : AvailablePaths())
        names += std::string(" ") + PathName(p);
    std::printf("vector paths on this machine:%s\n", names.c_str());
#if defined(__x86_64__) || defined(__i386__)
    // Every x86 CPU we run on has SSE2; the wider paths depend on the machine.
    EXPECT_TRUE(CRgb24Converter::IsVectorPathAvailable(RGB24_PATH_SSE2));
#endif
}

// Every (Y, U, V) triple, through the closed-form formula, the table routines and every path.
// YUY2: one row per (U, V) with Y = 0..255. YV12: each chroma row carries two (U, V) pairs of 64
// bytes each, so that its two luma rows hold Y = 0..255 once per pair.
TEST_F(Rgb24ConverterTest, EveryTripleOnEveryPathMatchesTheTables)
{
    const uint32_t S = 256, H = 65536;
    Bytes yuy2(size_t(S) * 2 * H);
    for (uint32_t uv = 0; uv < 65536; ++uv)
        for (uint32_t m = 0; m < 128; ++m)
        {
            uint8_t *p = &yuy2[(size_t(uv) * 128 + m) * 4];
            p[0] = uint8_t(2 * m);
            p[1] = uint8_t(uv >> 8);
            p[2] = uint8_t(2 * m + 1);
            p[3] = uint8_t(uv);
        }
    Bytes expect(size_t(S) * H * 3);
    for (uint32_t k = 0; k < H; ++k)
    {
        const uint32_t uv = H - 1 - k;
        for (uint32_t y = 0; y < 256; ++y)
            OraclePixel(int(y), int(uv >> 8), int(uv & 255), &expect[(size_t(k) * S + y) * 3]);
    }
    Bytes image(expect.size());
    conv->ConvertYUY2ToRGB24(yuy2.data(), image.data(), S, H, S, true);
    ASSERT_TRUE(expect == image) << "table routine against the closed form";
    for (Rgb24VectorPath path : AvailablePaths())
    {
        ASSERT_TRUE(conv->UseVectorPath(path));
        std::fill(image.begin(), image.end(), 0);
        ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YUY2, S, S, H, yuy2.data(), uint32_t(yuy2.size()),
                                              image.data(), uint32_t(image.size())));
        ASSERT_TRUE(expect == image) << "yuy2 " << PathName(path);
    }
    yuy2 = Bytes();

    const uint32_t cbLuma = S * H, cbPlane = cbLuma / 4;
    Bytes yv12(cbLuma + 2 * cbPlane);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < S; ++x)
            yv12[y * S + x] = uint8_t((y & 1) * 128 + (x & 127));
    for (uint32_t cy = 0; cy < H / 2; ++cy)
        for (uint32_t cx = 0; cx < S / 2; ++cx)
        {
            const uint32_t uv = cy * 2 + cx / 64;
            yv12[cbLuma + cy * (S / 2) + cx] = uint8_t(uv);                  // V
            yv12[cbLuma + cbPlane + cy * (S / 2) + cx] = uint8_t(uv >> 8);  // U
        }
    expect = OracleYv12(yv12, S, S, H);
    conv->ConvertYV12ToRGB24(yv12.data(), image.data(), S, H, S, true);
    ASSERT_TRUE(expect == image) << "yv12 table routine against the closed form";
    for (Rgb24VectorPath path : AvailablePaths())
    {
        ASSERT_TRUE(conv->UseVectorPath(path));
        std::fill(image.begin(), image.end(), 0);
        ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YV12, S, S, H, yv12.data(), uint32_t(yv12.size()),
                                              image.data(), uint32_t(image.size())));
        ASSERT_TRUE(expect == image) << "yv12 " << PathName(path);
    }
}

// Random frames of many geometries (odd widths, rows longer than the visible width, one row, one
// macro-pixel, widths around every block size) through the table routines and every path.
TEST_F(Rgb24ConverterTest, RandomFramesMatchTheTableRoutines)
{
    std::mt19937 rng(23);
    std::vector<std::pair<uint32_t, uint32_t>> sizes; // row length, visible width
    for (uint32_t S = 2; S <= 72; S += 1)
        for (uint32_t W : {S, S - 1, S / 2 + 1, 1u})
            if (W >= 1 && W <= S)
                sizes.push_back({S, W});
    for (uint32_t S : {640u, 1366u, 1920u})
        sizes.push_back({S, S - 5});
    int checked = 0;
    for (const auto &sw : sizes)
    {
        const uint32_t S = sw.first, W = sw.second;
        for (uint32_t H : {1u, 2u, 3u, 6u})
        {
            if (S % 2 == 0)
            {
                const Bytes frame = RandomBytes(rng, size_t(S) * 2 * H);
                Bytes expect(size_t(W) * H * 3);
                conv->ConvertYUY2ToRGB24(frame.data(), expect.data(), S, H, W, true);
                for (Rgb24VectorPath path : AvailablePaths())
                {
                    ASSERT_TRUE(conv->UseVectorPath(path));
                    ASSERT_EQ(expect, Convert(INPUT_FORMAT_YUY2, S, W, H, frame))
                        << "yuy2 " << S << "/" << W << "x" << H << " " << PathName(path);
                    ++checked;
                }
            }
            if (H >= 2)
            {
                const Bytes frame = RandomBytes(rng, size_t(S) * H + 2 * (size_t(S) * H / 4));
                Bytes expect(size_t(W) * H * 3);
                conv->ConvertYV12ToRGB24(frame.data(), expect.data(), S, H, W, true);
                for (Rgb24VectorPath path : AvailablePaths())
                {
                    ASSERT_TRUE(conv->UseVectorPath(path));
                    ASSERT_EQ(expect, Convert(INPUT_FORMAT_YV12, S, W, H, frame))
                        << "yv12 " << S << "/" << W << "x" << H << " " << PathName(path);
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}
} // namespace
