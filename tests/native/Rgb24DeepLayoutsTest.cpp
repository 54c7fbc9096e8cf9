// The capture cards' layouts (P010, P210, Y210, v210, AYUV, HDYC): an independent reading of each
// from its description and the 10-bit formula written from the 8-bit constants, against every
// vector path in every colour mode; 10-bit frames whose samples are 4 x an 8-bit frame's against
// that frame's image through the 8-bit layouts; the two low bits reaching the matrix; accuracy
// against the real-valued formulas; odd, padded and short frames; sizes; subtypes.
//
// Frames and images live in heap buffers of exactly the tested size, so that AddressSanitizer
// (native) catches a single byte read or written past them.
#include "ColourInfo.h"
#include "Rgb24Converter.h"
#include "Rgb24TestSupport.h"
#include "SubtypeLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace rgb24test;

const InputFormatCode DEEP_LAYOUTS[] = {INPUT_FORMAT_P010, INPUT_FORMAT_P210, INPUT_FORMAT_Y210,
                                        INPUT_FORMAT_V210, INPUT_FORMAT_AYUV, INPUT_FORMAT_HDYC};

std::string Name(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_P010:
        return "P010";
    case INPUT_FORMAT_P210:
        return "P210";
    case INPUT_FORMAT_Y210:
        return "Y210";
    case INPUT_FORMAT_V210:
        return "v210";
    case INPUT_FORMAT_AYUV:
        return "AYUV";
    case INPUT_FORMAT_HDYC:
        return "HDYC";
    default:
        return "code " + std::to_string(int(code));
    }
}

bool Is10Bit(InputFormatCode code)
{
    return code == INPUT_FORMAT_P010 || code == INPUT_FORMAT_P210 || code == INPUT_FORMAT_Y210 ||
           code == INPUT_FORMAT_V210;
}

// The 10-bit formula: the 8-bit one with the two extra bits carried through (docs/colour.md).
void Pixel10(YuvColourMode mode, int y, int u, int v, uint8_t *out)
{
    int l, tb, tg, tr;
    if (mode == YUV_COLOUR_AS_SPECIFIED)
    {
        l = 16 * y;
        tb = (116130 * u - 4 * 14773807) >> 12;
        tg = (-22554 * u - 46802 * v + 4 * (2875635 + 6000023)) >> 12;
        tr = (91882 * v - 4 * 11682187) >> 12;
    }
    else
    {
        const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[mode];
        const bool full = RangeOfMode(mode) == YUV_RANGE_FULL;
        const int shift = full ? 10 : 9, scale = full ? 1 : 2;
        l = full ? 16 * y : (y * k.nLumaGain) >> 10;
        tb = (k.nCbToB * u + scale * k.nBStart) >> shift;
        tg = (k.nCbToG * u + k.nCrToG * v + scale * k.nGStart) >> shift;
        tr = (k.nCrToR * v + scale * k.nRStart) >> shift;
    }
    out[0] = Clamp((l + tb) >> 6);
    out[1] = Clamp((l + tg) >> 6);
    out[2] = Clamp((l + tr) >> 6);
}

int Word10(const Bytes &f, size_t at)
{
    return (f[at] | f[at + 1] << 8) >> 6;
}

int V210At(const Bytes &f, size_t row, size_t s)
{
    const size_t w = row + s / 3 * 4;
    const uint32_t word = uint32_t(f[w]) | uint32_t(f[w + 1]) << 8 | uint32_t(f[w + 2]) << 16 | uint32_t(f[w + 3]) << 24;
    return int(word >> (s % 3 * 10) & 1023);
}

struct Yuv
{
    int y, u, v;
};

// Pixel (x, y) of the frame, y counted from its first (top) row, as the layout describes it.
Yuv Read(InputFormatCode code, const Bytes &f, size_t S, size_t H, size_t x, size_t y)
{
    switch (code)
    {
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210: {
        const size_t row = 2 * S, luma = row * H, pairs = S / 2, rows = code == INPUT_FORMAT_P210 ? H : H / 2;
        const size_t at = luma + std::min(code == INPUT_FORMAT_P210 ? y : y / 2, rows - 1) * row +
                          std::min(x / 2, pairs - 1) * 4;
        return {Word10(f, y * row + 2 * x), Word10(f, at), Word10(f, at + 2)};
    }
    case INPUT_FORMAT_Y210: {
        const size_t row = y * 4 * S, c = std::min(x / 2, S / 2 - 1);
        return {Word10(f, row + 4 * x), Word10(f, row + 8 * c + 2), Word10(f, row + 8 * c + 6)};
    }
    case INPUT_FORMAT_V210: {
        const size_t row = y * ((S + 47) / 48 * 128);
        return {V210At(f, row, 2 * x + 1), V210At(f, row, x / 2 * 4), V210At(f, row, x / 2 * 4 + 2)};
    }
    case INPUT_FORMAT_AYUV: {
        const size_t at = (y * S + x) * 4;
        return {f[at + 2], f[at + 1], f[at]};
    }
    default: { // HDYC: U, Y0, V, Y1
        const size_t m = y * 2 * S + x / 2 * 4;
        return {f[m + (x % 2 ? 3 : 1)], f[m], f[m + 2]};
    }
    }
}

// The bottom-up image the layout's description gives.
Bytes Oracle(InputFormatCode code, const Bytes &f, size_t S, size_t W, size_t H, YuvColourMode mode)
{
    Bytes out(W * H * 3);
    for (size_t k = 0; k < H; ++k)
        for (size_t x = 0; x < W; ++x)
        {
            const Yuv s = Read(code, f, S, H, x, H - 1 - k);
            if (Is10Bit(code))
                Pixel10(mode, s.y, s.u, s.v, &out[(k * W + x) * 3]);
            else
                ModePixel(mode, s.y, s.u, s.v, &out[(k * W + x) * 3]);
        }
    return out;
}

void PutWord(Bytes &f, size_t at, int sample)
{
    const unsigned w = unsigned(sample) << 6;
    f[at] = uint8_t(w);
    f[at + 1] = uint8_t(w >> 8);
}

class Rgb24DeepLayoutsTest : public ::testing::Test
{
protected:
    std::unique_ptr<CRgb24Converter> conv{new CRgb24Converter};

    void UseMode(YuvColourMode mode)
    {
        conv.reset(new CRgb24Converter(mode));
    }
    Bytes Convert(InputFormatCode code, int32_t S, int32_t W, int32_t H, const Bytes &frame, bool *pOk = nullptr)
    {
        return ConvertExact(*conv, code, S, W, H, frame, pOk);
    }
};

// Worked by hand, "as specified" and BT.709 limited: Y210 2 x 1 with samples 4 x the YUY2
// example's (81, 90, 240) and (145, 90, 240), then with every sample 2 above that.
TEST_F(Rgb24DeepLayoutsTest, WorkedExamplesByteForByte)
{
    Bytes frame(8);
    const int samples[4] = {4 * 81, 4 * 90, 4 * 145, 4 * 240};
    for (int i = 0; i < 4; ++i)
        PutWord(frame, 2 * i, samples[i]);
    Bytes plus2(8);
    for (int i = 0; i < 4; ++i)
        PutWord(plus2, 2 * i, samples[i] + 2);
    EXPECT_EQ(Bytes({15, 14, 239, 79, 78, 255}), Convert(INPUT_FORMAT_Y210, 2, 2, 1, frame));
    // B of the first: 16 x 326 + ((116130 x 362 - 59095228) >> 12) = 5216 - 4165 = 1051, >> 6 = 16.
    EXPECT_EQ(Bytes({16, 14, 240, 80, 78, 255}), Convert(INPUT_FORMAT_Y210, 2, 2, 1, plus2));
    UseMode(YUV_COLOUR_BT709_LIMITED);
    // G of the second: (580 x 19077) >> 10 = 10805; (-1747 x 360 - 4366 x 960 + 2536032) >> 9
    // = -4462; 6343 >> 6 = 99.
    EXPECT_EQ(Bytes({0, 24, 255, 70, 99, 255}), Convert(INPUT_FORMAT_Y210, 2, 2, 1, frame));
}

// A 10-bit frame whose samples are 4 x an 8-bit frame's gives that frame's image: P010 against
// NV12, Y210 against YUY2 and v210 against UYVY (its sample order), in every mode and on every
// path; HDYC is UYVY's bytes. Random samples over rows of several kernel steps and a tail.
TEST_F(Rgb24DeepLayoutsTest, FourTimesAnEightBitFrameGivesItsImage)
{
    std::mt19937 rng(27);
    const int32_t S = 102, H = 6;
    const Bytes nv12 = RandomBytes(rng, size_t(S) * H * 3 / 2), yuy2 = RandomBytes(rng, size_t(S) * H * 2);
    Bytes p010(nv12.size() * 2), y210(yuy2.size() * 2), uyvy(yuy2.size());
    for (size_t i = 0; i < nv12.size(); ++i)
        PutWord(p010, 2 * i, 4 * nv12[i]);
    for (size_t i = 0; i < yuy2.size(); ++i)
        PutWord(y210, 2 * i, 4 * yuy2[i]);
    for (size_t i = 0; i < yuy2.size(); i += 2)
    {
        uyvy[i] = yuy2[i + 1];
        uyvy[i + 1] = yuy2[i];
    }
    // v210: UYVY's samples three to a word, rows of 128 x 3 bytes for 102 pixels.
    const size_t cbV210Row = 384;
    Bytes v210(cbV210Row * H);
    for (int32_t y = 0; y < H; ++y)
        for (size_t s = 0; s < size_t(S) * 2; ++s)
        {
            const uint32_t value = 4u * uyvy[size_t(y) * S * 2 + s];
            uint8_t *w = &v210[y * cbV210Row + s / 3 * 4];
            uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
            word |= value << (s % 3 * 10);
            std::memcpy(w, &word, 4);
        }
    for (YuvColourMode mode : AllModes())
    {
        UseMode(mode);
        ASSERT_TRUE(conv->UseVectorPath(RGB24_PATH_TABLE));
        const Bytes fromNv12 = Convert(INPUT_FORMAT_NV12, S, S, H, nv12);
        const Bytes fromYuy2 = Convert(INPUT_FORMAT_YUY2, S, S, H, yuy2);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            const std::string what = std::string(YuvColourModeName(mode)) + " path " + std::to_string(path);
            EXPECT_EQ(fromNv12, Convert(INPUT_FORMAT_P010, S, S, H, p010)) << "P010 " << what;
            EXPECT_EQ(fromYuy2, Convert(INPUT_FORMAT_Y210, S, S, H, y210)) << "Y210 " << what;
            EXPECT_EQ(fromYuy2, Convert(INPUT_FORMAT_V210, S, S, H, v210)) << "v210 " << what;
            EXPECT_EQ(Convert(INPUT_FORMAT_UYVY, S, S, H, uyvy), Convert(INPUT_FORMAT_HDYC, S, S, H, uyvy))
                << "HDYC " << what;
        }
    }
}

// The two low bits go into the matrix: the same frame with them cleared gives another image in
// many pixels, in every mode; the six bits below a word's sample are not read.
TEST_F(Rgb24DeepLayoutsTest, TheTwoLowBitsReachTheMatrixAndTheBitsBelowDoNot)
{
    const int32_t S = 1024;
    Bytes frame(size_t(S) * 4), cleared(frame.size()), junk(frame.size());
    for (int32_t x = 0; x < S; ++x)
    {
        const int u = 512 + (x * 37 % 301) - 150, v = 512 + (x * 53 % 257) - 128;
        PutWord(frame, 4 * x, x);
        PutWord(frame, 4 * x + 2, x % 2 ? v : u);
        PutWord(cleared, 4 * x, x & ~3);
        PutWord(cleared, 4 * x + 2, (x % 2 ? v : u) & ~3);
    }
    for (size_t i = 0; i < frame.size(); i += 2)
    {
        junk[i] = uint8_t(frame[i] | (i * 7 & 0x3F));
        junk[i + 1] = frame[i + 1];
    }
    for (YuvColourMode mode : AllModes())
    {
        UseMode(mode);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            const Bytes image = Convert(INPUT_FORMAT_Y210, S, S, 1, frame);
            const Bytes other = Convert(INPUT_FORMAT_Y210, S, S, 1, cleared);
            EXPECT_EQ(image, Convert(INPUT_FORMAT_Y210, S, S, 1, junk)) << YuvColourModeName(mode) << " " << path;
            int differing = 0;
            for (int32_t x = 0; x < S; ++x)
                differing += std::memcmp(&image[x * 3], &other[x * 3], 3) != 0;
            EXPECT_GT(differing, S / 4) << YuvColourModeName(mode) << " path " << path;
        }
    }
}

// Sample s of a v210 row at pRow, the two bits above each word's three samples left set.
void PutV210Sample(uint8_t *pRow, size_t s, int sample)
{
    uint8_t *w = pRow + s / 3 * 4;
    uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
    word = (word & ~(1023u << (s % 3 * 10))) | 3u << 30 | uint32_t(sample) << (s % 3 * 10);
    std::memcpy(w, &word, 4);
}

// Every (u, v) pair of 10-bit chroma with luma running through every value, through P210, Y210
// and v210 (each kernel step sees all of its arithmetic, and v210's every position of a pair in
// its group) and AYUV's every 8-bit pair, in every mode on every path, against the reading.
TEST_F(Rgb24DeepLayoutsTest, EveryChromaPairOnEveryPathMatchesTheReading)
{
    const int32_t S = 2048, H = 512; // 1024 x 512 pairs
    Bytes p210(size_t(S) * H * 4), y210(p210.size());
    const size_t luma = size_t(S) * H * 2, cbV210Row = RowPitchBytes(INPUT_FORMAT_V210, S);
    Bytes v210(cbV210Row * H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < S; ++x)
        {
            const int pair = y * (S / 2) + x / 2;
            const int yv = (x * 3 + y * 5) & 1023, u = pair >> 10, v = pair & 1023;
            PutWord(p210, size_t(y) * S * 2 + 2 * x, yv);
            PutWord(y210, (size_t(y) * S + x) * 4, yv);
            PutV210Sample(&v210[y * cbV210Row], 2 * size_t(x) + 1, yv);
            if (x % 2 == 0)
            {
                PutWord(p210, luma + size_t(y) * S * 2 + 2 * x, u);
                PutWord(p210, luma + size_t(y) * S * 2 + 2 * x + 2, v);
                PutWord(y210, (size_t(y) * S + x) * 4 + 2, u);
                PutWord(y210, (size_t(y) * S + x) * 4 + 6, v);
                PutV210Sample(&v210[y * cbV210Row], 2 * size_t(x), u);
                PutV210Sample(&v210[y * cbV210Row], 2 * size_t(x) + 2, v);
            }
        }
    Bytes ayuv(size_t(256) * 256 * 4);
    for (size_t i = 0; i < 65536; ++i)
    {
        ayuv[i * 4] = uint8_t(i);
        ayuv[i * 4 + 1] = uint8_t(i >> 8);
        ayuv[i * 4 + 2] = uint8_t(i * 13 + (i >> 8));
        ayuv[i * 4 + 3] = uint8_t(i * 5);
    }
    for (YuvColourMode mode : AllModes())
    {
        UseMode(mode);
        const Bytes want210 = Oracle(INPUT_FORMAT_P210, p210, S, S, H, mode);
        ASSERT_EQ(want210, Oracle(INPUT_FORMAT_Y210, y210, S, S, H, mode));
        ASSERT_EQ(want210, Oracle(INPUT_FORMAT_V210, v210, S, S, H, mode));
        const Bytes wantAyuv = Oracle(INPUT_FORMAT_AYUV, ayuv, 256, 256, 256, mode);
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            ASSERT_TRUE(want210 == Convert(INPUT_FORMAT_P210, S, S, H, p210)) << YuvColourModeName(mode) << " " << path;
            ASSERT_TRUE(want210 == Convert(INPUT_FORMAT_Y210, S, S, H, y210)) << YuvColourModeName(mode) << " " << path;
            ASSERT_TRUE(want210 == Convert(INPUT_FORMAT_V210, S, S, H, v210)) << YuvColourModeName(mode) << " " << path;
            ASSERT_TRUE(wantAyuv == Convert(INPUT_FORMAT_AYUV, 256, 256, 256, ayuv))
                << YuvColourModeName(mode) << " " << path;
        }
    }
}

// Against the real-valued formulas of each mode, 10-bit samples at a quarter of a step: every
// luma value with chroma on a grid, each byte within 1 of the real value rounded, and the largest
// distance from the clamped real value (printed).
TEST(Rgb24Deep10Accuracy, WithinOneOfTheRealFormula)
{
    for (YuvColourMode mode : AllModes())
    {
        double kr = 0.299, kb = 0.114;
        if (MatrixOfMode(mode) == YUV_MATRIX_BT709)
            kr = 0.2126, kb = 0.0722;
        else if (MatrixOfMode(mode) == YUV_MATRIX_BT2020)
            kr = 0.2627, kb = 0.0593;
        const double kg = 1 - kr - kb;
        const bool limited = RangeOfMode(mode) == YUV_RANGE_LIMITED;
        const double ky = limited ? 255.0 / 219 : 1, kc = limited ? 255.0 / 224 : 1, y0 = limited ? 16 : 0;
        const double c0 = mode == YUV_COLOUR_AS_SPECIFIED ? 127.5 : 128;
        double worst = 0;
        for (int y = 0; y < 1024; ++y)
            for (int u = 0; u < 1024; u += 11)
                for (int v = 0; v < 1024; v += 13)
                {
                    const double Y = ky * (y / 4.0 - y0), U = kc * (u / 4.0 - c0), V = kc * (v / 4.0 - c0);
                    const double real[3] = {Y + 2 * (1 - kb) * U, Y - 2 * kb * (1 - kb) / kg * U - 2 * kr * (1 - kr) / kg * V,
                                            Y + 2 * (1 - kr) * V};
                    uint8_t out[3];
                    Pixel10(mode, y, u, v, out);
                    for (int i = 0; i < 3; ++i)
                    {
                        const double r = std::min(255.0, std::max(0.0, real[i]));
                        worst = std::max(worst, std::fabs(out[i] - r));
                        ASSERT_LE(std::fabs(out[i] - std::round(r)), 1.0) << YuvColourModeName(mode);
                    }
                }
        std::printf("10-bit %-14s largest distance from the clamped real value %.4f\n", YuvColourModeName(mode), worst);
        EXPECT_LT(worst, 0.53) << YuvColourModeName(mode);
    }
}

// Odd and padded geometries, rows longer than the visible width, one row, widths around every
// kernel step and v210 group: every path of the default mode and one mode of each range against
// the reading, with a frame that ends at the last byte read; one byte less fails and writes
// nothing.
TEST_F(Rgb24DeepLayoutsTest, EveryGeometryMatchesTheReadingAndStopsAtTheLastByte)
{
    std::mt19937 rng(2027);
    std::vector<std::pair<int32_t, int32_t>> sizes; // row length, visible width
    for (int32_t S = 1; S <= 70; ++S)
        for (int32_t W : {S, S - 1, S / 2 + 1, 1})
            if (W >= 1 && W <= S)
                sizes.push_back({S, W});
    for (int32_t S : {96, 97, 1366, 2051})
        sizes.push_back({S, S - 3});
    const YuvColourMode modes[] = {YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT709_LIMITED, YUV_COLOUR_BT2020_FULL};
    int checked = 0;
    for (YuvColourMode mode : modes)
    {
        UseMode(mode);
        for (InputFormatCode code : DEEP_LAYOUTS)
            for (const auto &sw : sizes)
                for (int32_t H : {1, 2, 3, 5})
                {
                    const int32_t S = sw.first, W = sw.second;
                    const std::string what = Name(code) + " " + std::to_string(S) + "/" + std::to_string(W) + "x" +
                                             std::to_string(H) + " " + YuvColourModeName(mode);
                    const uint32_t cbRead = CRgb24Converter::FrameBytesRead(code, S, W, H);
                    const bool bRefused = (code == INPUT_FORMAT_P010 && (S < 2 || H < 2)) ||
                                          ((code == INPUT_FORMAT_P210 || code == INPUT_FORMAT_Y210) && S < 2);
                    ASSERT_EQ(bRefused, cbRead == 0) << what;
                    if (cbRead == 0)
                        continue;
                    uint32_t cbFrame = 0;
                    ASSERT_TRUE(FrameByteCount(code, S, H, &cbFrame)) << what;
                    if (code != INPUT_FORMAT_HDYC)
                    {
                        ASSERT_LE(cbRead, cbFrame) << what << ": reads past a whole frame";
                    }
                    const Bytes frame = RandomBytes(rng, cbRead);
                    const Bytes expect = Oracle(code, frame, S, W, H, mode);
                    const Bytes shortFrame(frame.begin(), frame.end() - 1);
                    for (Rgb24VectorPath path : AvailablePaths())
                    {
                        ASSERT_TRUE(conv->UseVectorPath(path));
                        ASSERT_EQ(expect, Convert(code, S, W, H, frame)) << what << " path " << path;
                        bool ok = true;
                        ASSERT_EQ(Bytes(expect.size(), 0xCD), Convert(code, S, W, H, shortFrame, &ok)) << what;
                        ASSERT_FALSE(ok) << what << " short";
                        ++checked;
                    }
                }
    }
    EXPECT_GT(checked, 5000);
}

// The walks read a frame's rows forwards or backwards, whichever measured faster for the layout:
// either order gives the same image, on every path, for every YUV layout and odd geometries.
TEST_F(Rgb24DeepLayoutsTest, BothRowOrdersGiveTheSameImage)
{
    std::mt19937 rng(29);
    const InputFormatCode codes[] = {INPUT_FORMAT_YUY2, INPUT_FORMAT_YV12, INPUT_FORMAT_NV12, INPUT_FORMAT_I420,
                                     INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU, INPUT_FORMAT_Y800, INPUT_FORMAT_P010,
                                     INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_V210, INPUT_FORMAT_AYUV,
                                     INPUT_FORMAT_HDYC};
    for (InputFormatCode code : codes)
        for (const auto &g : {std::make_pair(130, 7), std::make_pair(67, 5), std::make_pair(2, 2)})
        {
            const int32_t S = g.first, H = g.second;
            const uint32_t cbRead = CRgb24Converter::FrameBytesRead(code, S, S, H);
            ASSERT_NE(0u, cbRead);
            const Bytes frame = RandomBytes(rng, cbRead);
            CRgb24Converter table(YUV_COLOUR_BT709_LIMITED);
            ASSERT_TRUE(table.UseVectorPath(RGB24_PATH_TABLE));
            const Bytes expect = ConvertExact(table, code, S, S, H, frame);
            for (CRgb24Converter::RowOrderChoice order : {CRgb24Converter::ROWS_FORWARDS, CRgb24Converter::ROWS_BACKWARDS})
            {
                CRgb24Converter conv(YUV_COLOUR_BT709_LIMITED);
                conv.UseRowOrder(order);
                for (Rgb24VectorPath path : AvailablePaths())
                {
                    ASSERT_TRUE(conv.UseVectorPath(path));
                    ASSERT_EQ(expect, ConvertExact(conv, code, S, S, H, frame))
                        << "code " << code << " " << S << "x" << H << " order " << order << " path " << path;
                }
            }
        }
}

// The walks convert rows in spans between prefetches of the coming row: any span length a
// converter is given (odd ones too, which would split a pair, and ones past the row) gives the
// same image, on every path.
TEST_F(Rgb24DeepLayoutsTest, AnyPrefetchSpanGivesTheSameImage)
{
    std::mt19937 rng(31);
    const int32_t S = 1000, W = 997, H = 3;
    const InputFormatCode codes[] = {INPUT_FORMAT_P010, INPUT_FORMAT_P210, INPUT_FORMAT_Y210, INPUT_FORMAT_V210,
                                     INPUT_FORMAT_AYUV};
    for (InputFormatCode code : codes)
    {
        const Bytes frame = RandomBytes(rng, CRgb24Converter::FrameBytesRead(code, S, W, H));
        const Bytes expect = Oracle(code, frame, S, W, H, YUV_COLOUR_BT709_LIMITED);
        for (uint32_t nSpan : {0u, 1u, 63u, 64u, 129u, 191u, 193u, 5000u, UINT32_MAX})
        {
            CRgb24Converter conv(YUV_COLOUR_BT709_LIMITED);
            conv.UsePrefetchSpan(nSpan);
            for (Rgb24VectorPath path : AvailablePaths())
            {
                ASSERT_TRUE(conv.UseVectorPath(path));
                ASSERT_EQ(expect, ConvertExact(conv, code, S, W, H, frame))
                    << Name(code) << " span " << nSpan << " path " << path;
            }
        }
    }
}

// Frame sizes, row pitches and bytes read: with the other layouts' (Rgb24LayoutsTest.cpp);
// here the counts past 32 bits, which are refused, so nothing is converted.
TEST(Rgb24DeepLayoutSizes, CountsPast32BitsAreRefused)
{
    uint32_t cb = 0;
    for (InputFormatCode code : DEEP_LAYOUTS)
    {
        EXPECT_TRUE(IsYuvLayout(code)) << Name(code);
        EXPECT_EQ(0u, CRgb24Converter::FrameBytesRead(code, 65536, 65536, 65536)) << Name(code);
        EXPECT_FALSE(FrameByteCount(code, 65536, 40000, &cb)) << Name(code);
        FrameGeometry g;
        VideoHeaderFields f = {0, 0, 0, 0, 46341, 46341, 32};
        EXPECT_FALSE(InputGeometryFromHeader(f, code, &g)) << Name(code);
    }
    EXPECT_EQ(0u, RowPitchBytes(INPUT_FORMAT_V210, INT32_MAX));
    EXPECT_EQ(0u, RowPitchBytes(INPUT_FORMAT_Y210, INT32_MAX));
}

SubtypeGuid FourCcSubtype(const char (&fourcc)[5])
{
    return SubtypeGuid{uint32_t(uint8_t(fourcc[0])) | uint32_t(uint8_t(fourcc[1])) << 8 |
                           uint32_t(uint8_t(fourcc[2])) << 16 | uint32_t(uint8_t(fourcc[3])) << 24,
                       0x0000,
                       0x0010,
                       {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

TEST(DeepSubtypeLayout, SubtypesAndBitCountsMapToLayouts)
{
    auto bits = [](uint16_t n) { return BitmapCodingFields{0, n, false, {}}; };
    struct
    {
        const char *fourcc;
        uint16_t nBits;
        InputFormatCode expected;
    } const cases[] = {
        {"P010", 24, INPUT_FORMAT_P010}, {"P010", 16, INPUT_FORMAT_NONE}, {"P210", 32, INPUT_FORMAT_P210},
        {"P210", 24, INPUT_FORMAT_NONE}, {"Y210", 32, INPUT_FORMAT_Y210}, {"Y210", 16, INPUT_FORMAT_NONE},
        {"v210", 20, INPUT_FORMAT_V210}, {"v210", 32, INPUT_FORMAT_NONE}, {"V210", 20, INPUT_FORMAT_NONE},
        {"AYUV", 32, INPUT_FORMAT_AYUV}, {"AYUV", 24, INPUT_FORMAT_NONE}, {"HDYC", 16, INPUT_FORMAT_HDYC},
        {"HDYC", 12, INPUT_FORMAT_NONE}, {"P016", 24, INPUT_FORMAT_NONE}, {"Y216", 32, INPUT_FORMAT_NONE},
    };
    for (const auto &c : cases)
    {
        char name[5];
        std::memcpy(name, c.fourcc, 5);
        EXPECT_EQ(c.expected, LayoutFromSubtype(FourCcSubtype(name), bits(c.nBits))) << c.fourcc << " " << c.nBits;
    }
}

// "Auto" on HDYC frames is BT.709 limited whatever the block or the fallback says; UYVY frames
// follow the block.
TEST(DeepColourInfo, HdycIsBt709LimitedUnderAuto)
{
    const StreamColourInfo none = {false, 0, 0};
    const StreamColourInfo full601 = {true, 1, 2};
    for (YuvColourMode fallback : AllModes())
    {
        EXPECT_EQ(YUV_COLOUR_BT709_LIMITED, ResolveAutoColourMode(INPUT_FORMAT_HDYC, none, fallback));
        EXPECT_EQ(YUV_COLOUR_BT709_LIMITED, ResolveAutoColourMode(INPUT_FORMAT_HDYC, full601, fallback));
        EXPECT_EQ(fallback, ResolveAutoColourMode(INPUT_FORMAT_UYVY, none, fallback));
        EXPECT_EQ(YUV_COLOUR_BT601_FULL, ResolveAutoColourMode(INPUT_FORMAT_UYVY, full601, fallback));
    }
}
} // namespace
