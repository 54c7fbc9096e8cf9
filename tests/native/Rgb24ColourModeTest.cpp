// The colour modes of the conversion: their constants against the standards, the test vectors
// on every path and layout, the accuracy against the real-valued formulas over every (Y, U, V)
// triple (the figures docs/colour.md quotes are printed here), and every vector path against
// the mode's formula, exhaustively and on random geometries.
//
// Frames and images live in heap buffers of exactly the tested size, so that AddressSanitizer
// (native) catches a single byte read or written past them.
#include "Rgb24Converter.h"
#include "Rgb24TestSupport.h"
#include "YuvColourMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace rgb24test;

// The real-valued decoding of a mode, unclamped. "As specified" is BT.601 in full range around
// 127.5.
struct RealCoefficients
{
    // Each channel is luma * (Y - lumaZero) plus its chroma factors times (U - chromaZero) and (V
    // - chromaZero). Blue takes only U, red only V, green both.
    double luma, lumaZero, cbToB, cbToG, crToG, crToR, chromaZero;
};

// Derives the factors from the two luma weights of the mode's matrix and from its range,
// independently of the integer constants under test. BT.601 limited gives about 1.164 for luma,
// 2.017 for U to blue, -0.392 and -0.813 for green and 1.596 for V to red.
RealCoefficients RealOf(YuvColourMode mode)
{
    // The BT.601 weights are the default, which also covers the mode that is named as specified.
    double kr = 0.299, kb = 0.114;
    if (MatrixOfMode(mode) == YUV_MATRIX_BT709)
        kr = 0.2126, kb = 0.0722;
    else if (MatrixOfMode(mode) == YUV_MATRIX_BT2020)
        kr = 0.2627, kb = 0.0593;
    const bool bLimited = RangeOfMode(mode) == YUV_RANGE_LIMITED;
    // The three weights add up to 1, so green gets the rest: 0.587 for BT.601.
    const double kg = 1 - kr - kb;
    // Limited range chroma spans 224 steps and luma 219, so both are stretched to 255, each by its
    // own factor. Full range needs no stretching.
    const double kc = bLimited ? 255.0 / 224 : 1;
    return {bLimited ? 255.0 / 219 : 1,
            bLimited ? 16.0 : 0,
            2 * (1 - kb) * kc,
            -2 * kb * (1 - kb) / kg * kc,
            -2 * kr * (1 - kr) / kg * kc,
            2 * (1 - kr) * kc,
            mode == YUV_COLOUR_AS_SPECIFIED ? 127.5 : 128};
}

// Writes blue, green, red, the byte order of the images. Values may lie outside 0..255, and
// callers clamp them before comparing. As specified, the triple (0, 0, 0) gives about -225.9,
// 134.9 and -178.8, which clamp and round to the vector 0, 135, 0.
void RealPixel(const RealCoefficients &c, int y, int u, int v, double *pOut)
{
    const double l = c.luma * (y - c.lumaZero), cb = u - c.chromaZero, cr = v - c.chromaZero;
    pOut[0] = l + c.cbToB * cb;
    pOut[1] = l + c.cbToG * cb + c.crToG * cr;
    pOut[2] = l + c.crToR * cr;
}

TEST(YuvColourModes, ConstantsAreTheStandardsRounded)
{
    // The constants table is indexed by the mode's value, so its rows must stay in the order of
    // the enumeration. The mode as specified is left out of this comparison.
    for (YuvColourMode mode : AllModes())
    {
        if (mode == YUV_COLOUR_AS_SPECIFIED)
            continue;
        const char *name = YuvColourModeName(mode);
        const RealCoefficients c = RealOf(mode);
        const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[mode];
        const bool bLimited = RangeOfMode(mode) == YUV_RANGE_LIMITED;
        // Limited range: steps in 1/2^13, sums in 1/2^14; full range: steps in 1/2^14, sums in 1/2^16.
        const double one = bLimited ? 8192 : 16384;
        // The chroma centre of 128 in units of the sums: a step counts twice in limited range
        // (2^14 / 2^13) and four times in full range (2^16 / 2^14), giving 256 and 512.
        const int32_t centre = bLimited ? 256 : 512;
        // The luma gain is scaled by 2^14 in both ranges, unlike the chroma steps: 255 / 219
        // becomes 19077 and a gain of 1 becomes 16384.
        EXPECT_EQ(std::lround(c.luma * 16384), k.nLumaGain) << name;
        EXPECT_EQ(std::lround(c.cbToB * one), k.nCbToB) << name;
        EXPECT_EQ(std::lround(c.cbToG * one), k.nCbToG) << name;
        EXPECT_EQ(std::lround(c.crToG * one), k.nCrToG) << name;
        EXPECT_EQ(std::lround(c.crToR * one), k.nCrToR) << name;
        // The starting values fold every constant offset into one number. 8192 and 32768 are half
        // a unit of the sums, so that dropping the fraction rounds to nearest; limited range also
        // takes off luma's zero of 16. For BT.601 limited this is -16 * 19077 + 8192 + 128 =
        // -296912, and blue then subtracts 256 * 16525 to reach -4527312. A changed gain therefore
        // needs changed starting values as well.
        const int32_t start = bLimited ? -16 * k.nLumaGain + 8192 + 128 : 32768;
        EXPECT_EQ(start - centre * k.nCbToB, k.nBStart) << name;
        // Green depends on both chroma samples, so the centre is taken off for the sum of its two
        // steps.
        EXPECT_EQ(start - centre * (k.nCbToG + k.nCrToG), k.nGStart) << name;
        EXPECT_EQ(start - centre * k.nCrToR, k.nRStart) << name;
    }
}

TEST(YuvColourModes, NamesAndPartsRoundTrip)
{
    // Matrix and range together must identify a mode: taking a mode apart and putting it together
    // again has to give the same one, and a mode without a name of its own would show as a
    // question mark.
    for (YuvColourMode mode : AllModes())
    {
        EXPECT_TRUE(IsYuvColourMode(mode));
        EXPECT_EQ(mode, YuvColourModeOf(MatrixOfMode(mode), RangeOfMode(mode))) << YuvColourModeName(mode);
        EXPECT_STRNE("?", YuvColourModeName(mode));
    }
    EXPECT_STREQ("bt709-limited", YuvColourModeName(YUV_COLOUR_BT709_LIMITED));
    // One below the first mode, one past the last, and the largest 32-bit value. They must be
    // answered with a placeholder name and empty parts, not by reading outside a table.
    for (int32_t bad : {-1, YUV_COLOUR_MODE_COUNT, 0x7FFFFFFF})
    {
        EXPECT_FALSE(IsYuvColourMode(bad));
        EXPECT_STREQ("?", YuvColourModeName(YuvColourMode(bad)));
        EXPECT_EQ(YUV_MATRIX_NONE, MatrixOfMode(YuvColourMode(bad)));
        EXPECT_EQ(YUV_RANGE_NONE, RangeOfMode(YuvColourMode(bad)));
    }
    // If either part is missing, the other is ignored and the mode as specified results.
    EXPECT_EQ(YUV_COLOUR_AS_SPECIFIED, YuvColourModeOf(YUV_MATRIX_BT709, YUV_RANGE_NONE));
    EXPECT_EQ(YUV_COLOUR_AS_SPECIFIED, YuvColourModeOf(YUV_MATRIX_NONE, YUV_RANGE_FULL));
}

TEST(YuvColourModes, ConverterCarriesItsMode)
{
    // A converter built without a mode, or with one out of range, falls back to the mode as
    // specified and does not fail.
    std::unique_ptr<CRgb24Converter> byDefault(new CRgb24Converter);
    EXPECT_EQ(YUV_COLOUR_AS_SPECIFIED, byDefault->ColourMode());
    std::unique_ptr<CRgb24Converter> bad(new CRgb24Converter(YuvColourMode(YUV_COLOUR_MODE_COUNT)));
    EXPECT_EQ(YUV_COLOUR_AS_SPECIFIED, bad->ColourMode());
    std::unique_ptr<CRgb24Converter> hd(new CRgb24Converter(YUV_COLOUR_BT709_LIMITED));
    EXPECT_EQ(YUV_COLOUR_BT709_LIMITED, hd->ColourMode());
    // Choosing a colour mode does not cost speed: a new converter starts on the best vector path
    // whatever its mode.
    EXPECT_EQ(CRgb24Converter::BestVectorPath(), hd->ActiveVectorPath());
    for (Rgb24VectorPath path : AvailablePaths())
    {
        // Neither changing the path nor building the tables again may reset the mode given at
        // construction.
        ASSERT_TRUE(hd->UseVectorPath(path));
        EXPECT_EQ(YUV_COLOUR_BT709_LIMITED, hd->ColourMode());
    }
    hd->BuildConversionTables();
    EXPECT_EQ(YUV_COLOUR_BT709_LIMITED, hd->ColourMode());
}

// The vectors of docs/colour.md: the corners of the cube, the neutral greys, and three colours.
struct Vector
{
    // The input is in the order Y, U, V and the result in the order blue, green, red, already
    // clamped to bytes.
    YuvColourMode mode;
    uint8_t yuv[3];
    uint8_t bgr[3];
};

// Sixteen vectors for each mode in the same order: eight corners, five greys with Y at 0, 16, 128,
// 235 and 255, then three colours. In BT.601 limited, Y = 128 gives 112 * 255 / 219 = 130.4, so
// 130 in each channel. As specified, chroma 128 lies half a step off the centre of 127.5, so the
// same grey becomes 129, 127, 129.
const Vector VECTORS[] = {
    {YUV_COLOUR_AS_SPECIFIED, {0, 0, 0}, {0, 135, 0}},
    {YUV_COLOUR_AS_SPECIFIED, {0, 0, 255}, {0, 0, 179}},
    {YUV_COLOUR_AS_SPECIFIED, {0, 255, 0}, {226, 47, 0}},
    {YUV_COLOUR_AS_SPECIFIED, {0, 255, 255}, {226, 0, 179}},
    {YUV_COLOUR_AS_SPECIFIED, {255, 0, 0}, {29, 255, 76}},
    {YUV_COLOUR_AS_SPECIFIED, {255, 0, 255}, {29, 208, 255}},
    {YUV_COLOUR_AS_SPECIFIED, {255, 255, 0}, {255, 255, 76}},
    {YUV_COLOUR_AS_SPECIFIED, {255, 255, 255}, {255, 120, 255}},
    {YUV_COLOUR_AS_SPECIFIED, {0, 128, 128}, {1, 0, 1}},
    {YUV_COLOUR_AS_SPECIFIED, {16, 128, 128}, {17, 15, 17}},
    {YUV_COLOUR_AS_SPECIFIED, {128, 128, 128}, {129, 127, 129}},
    {YUV_COLOUR_AS_SPECIFIED, {235, 128, 128}, {236, 234, 236}},
    {YUV_COLOUR_AS_SPECIFIED, {255, 128, 128}, {255, 254, 255}},
    {YUV_COLOUR_AS_SPECIFIED, {81, 90, 240}, {15, 14, 239}},
    {YUV_COLOUR_AS_SPECIFIED, {145, 54, 34}, {15, 237, 14}},
    {YUV_COLOUR_AS_SPECIFIED, {41, 240, 110}, {240, 15, 16}},
    {YUV_COLOUR_BT601_LIMITED, {0, 0, 0}, {0, 136, 0}},
    {YUV_COLOUR_BT601_LIMITED, {0, 0, 255}, {0, 0, 184}},
    {YUV_COLOUR_BT601_LIMITED, {0, 255, 0}, {238, 36, 0}},
    {YUV_COLOUR_BT601_LIMITED, {0, 255, 255}, {238, 0, 184}},
    {YUV_COLOUR_BT601_LIMITED, {255, 0, 0}, {20, 255, 74}},
    {YUV_COLOUR_BT601_LIMITED, {255, 0, 255}, {20, 225, 255}},
    {YUV_COLOUR_BT601_LIMITED, {255, 255, 0}, {255, 255, 74}},
    {YUV_COLOUR_BT601_LIMITED, {255, 255, 255}, {255, 125, 255}},
    {YUV_COLOUR_BT601_LIMITED, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT601_LIMITED, {16, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT601_LIMITED, {128, 128, 128}, {130, 130, 130}},
    {YUV_COLOUR_BT601_LIMITED, {235, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT601_LIMITED, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT601_LIMITED, {81, 90, 240}, {0, 0, 254}},
    {YUV_COLOUR_BT601_LIMITED, {145, 54, 34}, {1, 255, 0}},
    {YUV_COLOUR_BT601_LIMITED, {41, 240, 110}, {255, 0, 0}},
    {YUV_COLOUR_BT601_FULL, {0, 0, 0}, {0, 135, 0}},
    {YUV_COLOUR_BT601_FULL, {0, 0, 255}, {0, 0, 178}},
    {YUV_COLOUR_BT601_FULL, {0, 255, 0}, {225, 48, 0}},
    {YUV_COLOUR_BT601_FULL, {0, 255, 255}, {225, 0, 178}},
    {YUV_COLOUR_BT601_FULL, {255, 0, 0}, {28, 255, 76}},
    {YUV_COLOUR_BT601_FULL, {255, 0, 255}, {28, 208, 255}},
    {YUV_COLOUR_BT601_FULL, {255, 255, 0}, {255, 255, 76}},
    {YUV_COLOUR_BT601_FULL, {255, 255, 255}, {255, 121, 255}},
    {YUV_COLOUR_BT601_FULL, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT601_FULL, {16, 128, 128}, {16, 16, 16}},
    {YUV_COLOUR_BT601_FULL, {128, 128, 128}, {128, 128, 128}},
    {YUV_COLOUR_BT601_FULL, {235, 128, 128}, {235, 235, 235}},
    {YUV_COLOUR_BT601_FULL, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT601_FULL, {81, 90, 240}, {14, 14, 238}},
    {YUV_COLOUR_BT601_FULL, {145, 54, 34}, {14, 238, 13}},
    {YUV_COLOUR_BT601_FULL, {41, 240, 110}, {239, 15, 16}},
    {YUV_COLOUR_BT709_LIMITED, {0, 0, 0}, {0, 77, 0}},
    {YUV_COLOUR_BT709_LIMITED, {0, 0, 255}, {0, 0, 209}},
    {YUV_COLOUR_BT709_LIMITED, {0, 255, 0}, {250, 23, 0}},
    {YUV_COLOUR_BT709_LIMITED, {0, 255, 255}, {250, 0, 209}},
    {YUV_COLOUR_BT709_LIMITED, {255, 0, 0}, {8, 255, 49}},
    {YUV_COLOUR_BT709_LIMITED, {255, 0, 255}, {8, 238, 255}},
    {YUV_COLOUR_BT709_LIMITED, {255, 255, 0}, {255, 255, 49}},
    {YUV_COLOUR_BT709_LIMITED, {255, 255, 255}, {255, 184, 255}},
    {YUV_COLOUR_BT709_LIMITED, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT709_LIMITED, {16, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT709_LIMITED, {128, 128, 128}, {130, 130, 130}},
    {YUV_COLOUR_BT709_LIMITED, {235, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT709_LIMITED, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT709_LIMITED, {81, 90, 240}, {0, 24, 255}},
    {YUV_COLOUR_BT709_LIMITED, {145, 54, 34}, {0, 216, 0}},
    {YUV_COLOUR_BT709_LIMITED, {41, 240, 110}, {255, 15, 0}},
    {YUV_COLOUR_BT709_FULL, {0, 0, 0}, {0, 84, 0}},
    {YUV_COLOUR_BT709_FULL, {0, 0, 255}, {0, 0, 200}},
    {YUV_COLOUR_BT709_FULL, {0, 255, 0}, {236, 36, 0}},
    {YUV_COLOUR_BT709_FULL, {0, 255, 255}, {236, 0, 200}},
    {YUV_COLOUR_BT709_FULL, {255, 0, 0}, {17, 255, 53}},
    {YUV_COLOUR_BT709_FULL, {255, 0, 255}, {17, 220, 255}},
    {YUV_COLOUR_BT709_FULL, {255, 255, 0}, {255, 255, 53}},
    {YUV_COLOUR_BT709_FULL, {255, 255, 255}, {255, 172, 255}},
    {YUV_COLOUR_BT709_FULL, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT709_FULL, {16, 128, 128}, {16, 16, 16}},
    {YUV_COLOUR_BT709_FULL, {128, 128, 128}, {128, 128, 128}},
    {YUV_COLOUR_BT709_FULL, {235, 128, 128}, {235, 235, 235}},
    {YUV_COLOUR_BT709_FULL, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT709_FULL, {81, 90, 240}, {10, 36, 255}},
    {YUV_COLOUR_BT709_FULL, {145, 54, 34}, {8, 203, 0}},
    {YUV_COLOUR_BT709_FULL, {41, 240, 110}, {249, 28, 13}},
    {YUV_COLOUR_BT2020_LIMITED, {0, 0, 0}, {0, 89, 0}},
    {YUV_COLOUR_BT2020_LIMITED, {0, 0, 255}, {0, 0, 195}},
    {YUV_COLOUR_BT2020_LIMITED, {0, 255, 0}, {253, 41, 0}},
    {YUV_COLOUR_BT2020_LIMITED, {0, 255, 255}, {253, 0, 195}},
    {YUV_COLOUR_BT2020_LIMITED, {255, 0, 0}, {4, 255, 63}},
    {YUV_COLOUR_BT2020_LIMITED, {255, 0, 255}, {4, 220, 255}},
    {YUV_COLOUR_BT2020_LIMITED, {255, 255, 0}, {255, 255, 63}},
    {YUV_COLOUR_BT2020_LIMITED, {255, 255, 255}, {255, 172, 255}},
    {YUV_COLOUR_BT2020_LIMITED, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT2020_LIMITED, {16, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT2020_LIMITED, {128, 128, 128}, {130, 130, 130}},
    {YUV_COLOUR_BT2020_LIMITED, {235, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT2020_LIMITED, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT2020_LIMITED, {81, 90, 240}, {0, 10, 255}},
    {YUV_COLOUR_BT2020_LIMITED, {145, 54, 34}, {0, 225, 0}},
    {YUV_COLOUR_BT2020_LIMITED, {41, 240, 110}, {255, 20, 0}},
    {YUV_COLOUR_BT2020_FULL, {0, 0, 0}, {0, 94, 0}},
    {YUV_COLOUR_BT2020_FULL, {0, 0, 255}, {0, 0, 187}},
    {YUV_COLOUR_BT2020_FULL, {0, 255, 0}, {239, 52, 0}},
    {YUV_COLOUR_BT2020_FULL, {0, 255, 255}, {239, 0, 187}},
    {YUV_COLOUR_BT2020_FULL, {255, 0, 0}, {14, 255, 66}},
    {YUV_COLOUR_BT2020_FULL, {255, 0, 255}, {14, 204, 255}},
    {YUV_COLOUR_BT2020_FULL, {255, 255, 0}, {255, 255, 66}},
    {YUV_COLOUR_BT2020_FULL, {255, 255, 255}, {255, 162, 255}},
    {YUV_COLOUR_BT2020_FULL, {0, 128, 128}, {0, 0, 0}},
    {YUV_COLOUR_BT2020_FULL, {16, 128, 128}, {16, 16, 16}},
    {YUV_COLOUR_BT2020_FULL, {128, 128, 128}, {128, 128, 128}},
    {YUV_COLOUR_BT2020_FULL, {235, 128, 128}, {235, 235, 235}},
    {YUV_COLOUR_BT2020_FULL, {255, 128, 128}, {255, 255, 255}},
    {YUV_COLOUR_BT2020_FULL, {81, 90, 240}, {10, 23, 246}},
    {YUV_COLOUR_BT2020_FULL, {145, 54, 34}, {6, 211, 6}},
    {YUV_COLOUR_BT2020_FULL, {41, 240, 110}, {252, 33, 14}},
};

// A frame of W x H pixels of one colour in a YUV layout beyond the first two (a grey frame for
// Y800, which carries no chroma).
Bytes UniformFrame(InputFormatCode code, uint32_t W, uint32_t H, const uint8_t (&yuv)[3])
{
    uint32_t cbFrame = 0;
    // This function returns a value, and ASSERT macros work only in functions returning void, so a
    // failure is recorded and the function goes on.
    EXPECT_TRUE(FrameByteCount(code, int32_t(W), int32_t(H), &cbFrame));
    // Every byte starts as luma, so the cases below only have to place chroma and Y800 is already
    // complete.
    Bytes f(cbFrame, yuv[0]);
    const uint32_t cbLuma = W * H;
    switch (code)
    {
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU:
        for (uint32_t m = 0; m < cbFrame / 4; ++m)
        {
            // Four bytes carry two pixels: U Y V Y in one layout and Y V Y U in the other. U
            // therefore sits at byte 0 or 3, V at byte 2 or 1, and luma in the two places left.
            const bool bUyvy = code == INPUT_FORMAT_UYVY;
            f[m * 4 + (bUyvy ? 0 : 3)] = yuv[1];
            f[m * 4 + (bUyvy ? 2 : 1)] = yuv[2];
            f[m * 4 + (bUyvy ? 1 : 0)] = f[m * 4 + (bUyvy ? 3 : 2)] = yuv[0];
        }
        break;
    case INPUT_FORMAT_NV12:
        // NV12 keeps one plane of U and V pairs after the luma. The bound i + 1 keeps the last
        // pair inside the frame.
        for (uint32_t i = cbLuma; i + 1 < cbFrame; i += 2)
            f[i] = yuv[1], f[i + 1] = yuv[2];
        break;
    case INPUT_FORMAT_I420:
        // U comes before V here, the reverse of YV12. Each plane is a quarter of the luma, 40
        // bytes for 80 x 2 pixels, so W * H has to be a multiple of 4.
        std::fill(f.begin() + cbLuma, f.begin() + cbLuma + cbLuma / 4, yuv[1]);
        std::fill(f.begin() + cbLuma + cbLuma / 4, f.end(), yuv[2]);
        break;
    default:
        break;
    }
    return f;
}

// Each vector through the table routines and every path, in every YUV layout, as a row long
// enough for every kernel's widest block; and each within one of the real-valued formula. Grey
// frames (Y800) give the vectors of neutral chroma in the standard modes.
TEST(YuvColourModes, VectorsOnEveryPathAndLayout)
{
    const uint32_t W = 80;
    for (const Vector &t : VECTORS)
    {
        const char *name = YuvColourModeName(t.mode);
        double real[3];
        RealPixel(RealOf(t.mode), t.yuv[0], t.yuv[1], t.yuv[2], real);
        // Checks the table itself against the formula first, so that a mistyped vector is not
        // blamed on the converter.
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::fabs(t.bgr[i] - std::min(255.0, std::max(0.0, real[i]))), 1.0) << name << " " << i;

        // YUY2 needs one row of 160 bytes. YV12 shares chroma between two rows, so it takes 160
        // luma bytes and two planes of 40, 240 in all.
        Bytes yuy2(W * 2), yv12(W * 2 + W); // YV12: two rows, chroma planes of W / 2 bytes
        for (uint32_t m = 0; m < W / 2; ++m)
        {
            const uint8_t macro[4] = {t.yuv[0], t.yuv[1], t.yuv[0], t.yuv[2]};
            std::copy(macro, macro + 4, &yuy2[m * 4]);
        }
        std::fill(yv12.begin(), yv12.begin() + W * 2, t.yuv[0]);
        std::fill(yv12.begin() + W * 2, yv12.begin() + W * 2 + W / 2, t.yuv[2]); // V
        std::fill(yv12.begin() + W * 2 + W / 2, yv12.end(), t.yuv[1]);           // U
        Bytes expect;
        // Holds two rows. The YUY2 results have only one, so those comparisons stop at the image's
        // end and use the first half.
        for (uint32_t i = 0; i < W * 2; ++i)
            expect.insert(expect.end(), t.bgr, t.bgr + 3);

        std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(t.mode));
        Bytes image(W * 3);
        // The table routines take row length, height, visible width, while ConvertFrameToRgb24
        // takes row length, visible width, height. Swapping the last two would still compile.
        conv->ConvertYUY2ToRGB24(yuy2.data(), image.data(), W, 1, W, true);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), expect.begin())) << name << " yuy2 table routine";
        image.assign(W * 2 * 3, 0);
        conv->ConvertYV12ToRGB24(yv12.data(), image.data(), W, 2, W, true);
        EXPECT_EQ(expect, image) << name << " yv12 table routine";
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            // Cleared before each conversion, so that correct bytes left by the path before cannot
            // hide one that writes nothing.
            image.assign(W * 3, 0);
            ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YUY2, W, W, 1, yuy2.data(), uint32_t(yuy2.size()),
                                                  image.data(), uint32_t(image.size())));
            EXPECT_TRUE(std::equal(image.begin(), image.end(), expect.begin())) << name << " yuy2 path " << path;
            image.assign(W * 2 * 3, 0);
            ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YV12, W, W, 2, yv12.data(), uint32_t(yv12.size()),
                                                  image.data(), uint32_t(image.size())));
            EXPECT_EQ(expect, image) << name << " yv12 path " << path;
            for (InputFormatCode code :
                 {INPUT_FORMAT_NV12, INPUT_FORMAT_I420, INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU, INPUT_FORMAT_Y800})
            {
                // Y800 has no chroma to pass on, so only vectors with U and V at 128 can match it.
                // The mode as specified is skipped because its result for chroma 128 is not a
                // neutral grey.
                const bool bNeutral = t.yuv[1] == 128 && t.yuv[2] == 128;
                if (code == INPUT_FORMAT_Y800 && (!bNeutral || t.mode == YUV_COLOUR_AS_SPECIFIED))
                    continue;
                EXPECT_EQ(expect, ConvertExact(*conv, code, W, W, 2, UniformFrame(code, W, 2, t.yuv)))
                    << name << " layout " << code << " path " << path;
            }
        }
    }
}

// Every (Y, U, V) triple once: YUY2 rows of 256 pixels, one row per (U, V), Y = 0..255; the
// image is flipped, so image row k holds (U, V) = 65535 - k.
const Bytes &EveryTripleYuy2()
{
    // Built on the first call and then shared by the tests that use it, since it takes 32 MiB.
    // Callers get a const reference and must not change it.
    static const Bytes frame = [] {
        Bytes f(size_t(256) * 2 * 65536);
        for (uint32_t uv = 0; uv < 65536; ++uv)
            for (uint32_t m = 0; m < 128; ++m)
            {
                // Two neighbouring pixels share U and V, so 128 groups of four bytes cover Y =
                // 0..255 for one pair: group m carries 2m and 2m + 1. U is the high byte of uv and
                // V the low one. 65536 rows of 256 pixels make the 2^24 triples.
                uint8_t *p = &f[(size_t(uv) * 128 + m) * 4];
                p[0] = uint8_t(2 * m);
                p[1] = uint8_t(uv >> 8);
                p[2] = uint8_t(2 * m + 1);
                p[3] = uint8_t(uv);
            }
        return f;
    }();
    return frame;
}

// The same in YV12: each chroma row carries two (U, V) pairs of 64 bytes each, so that its two
// luma rows hold Y = 0..255 once per pair.
const Bytes &EveryTripleYv12()
{
    static const Bytes frame = [] {
        // 2^24 luma bytes followed by two chroma planes of 2^22 bytes each, V first.
        const uint32_t S = 256, H = 65536, cbLuma = S * H, cbPlane = cbLuma / 4;
        Bytes f(cbLuma + 2 * cbPlane);
        // Even rows hold 0..127 twice and odd rows 128..255 twice, so each half of a row pair sees
        // all 256 luma values.
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < S; ++x)
                f[y * S + x] = uint8_t((y & 1) * 128 + (x & 127));
        for (uint32_t cy = 0; cy < H / 2; ++cy)
            for (uint32_t cx = 0; cx < S / 2; ++cx)
            {
                // A chroma row has 128 samples, the first 64 for one pair and the rest for the
                // next. For cy = 1 and cx = 64 this is pair 3, so U = 0 and V = 3, applied to luma
                // rows 2 and 3 from column 128 on. 32768 chroma rows times two give all 65536
                // pairs.
                const uint32_t uv = cy * 2 + cx / 64;
                f[cbLuma + cy * (S / 2) + cx] = uint8_t(uv);
                f[cbLuma + cbPlane + cy * (S / 2) + cx] = uint8_t(uv >> 8);
            }
        return f;
    }();
    return frame;
}

// The real-valued formulas of each mode against its bytes, over every triple: no byte is more
// than 1 from the clamped real value. Prints the largest distance and the share of bytes that
// equal the real value rounded to the nearest integer.
TEST(YuvColourModes, EveryTripleWithinOneOfTheRealFormula)
{
    const Bytes &frame = EveryTripleYuy2();
    Bytes image(size_t(256) * 65536 * 3);
    std::printf("accuracy against the real-valued formulas, all 2^24 triples x 3 channels:\n");
    for (YuvColourMode mode : AllModes())
    {
        std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(mode));
        // Only the table routine is measured here. The exhaustive and random tests below compare
        // the vector paths with the formula or with this routine.
        conv->ConvertYUY2ToRGB24(frame.data(), image.data(), 256, 65536, 256, true);
        const RealCoefficients c = RealOf(mode);
        double maxDistance = 0;
        uint64_t exact = 0;
        int maxRounded = 0;
        for (uint32_t k = 0; k < 65536; ++k)
        {
            // The conversion flips the image, so its first row belongs to the last pair, U = V =
            // 255.
            const uint32_t uv = 65535 - k;
            for (uint32_t y = 0; y < 256; ++y)
            {
                double real[3];
                RealPixel(c, int(y), int(uv >> 8), int(uv & 255), real);
                const uint8_t *p = &image[(size_t(k) * 256 + y) * 3];
                for (int i = 0; i < 3; ++i)
                {
                    // The real value is clamped before comparing, because a byte cannot follow it
                    // outside 0..255 and would otherwise seem far off.
                    const double r = std::min(255.0, std::max(0.0, real[i]));
                    maxDistance = std::max(maxDistance, std::fabs(p[i] - r));
                    // Two measures are kept: the distance from the real value, and the distance
                    // from that value rounded to nearest, which is 0 for an exact byte. With a
                    // real value of 130.4 the byte 130 counts as exact, and 131 is 1 off.
                    const int d = std::abs(int(p[i]) - int(std::floor(r + 0.5)));
                    maxRounded = std::max(maxRounded, d);
                    exact += d == 0;
                }
            }
        }
        // The share is taken over 3 * 16777216 bytes, one for each channel of each triple.
        std::printf("  %-15s largest distance %.4f, largest from the rounded value %d, exact %.4f%%\n",
                    YuvColourModeName(mode), maxDistance, maxRounded, 100.0 * double(exact) / (3.0 * 16777216));
        EXPECT_LE(maxRounded, 1) << YuvColourModeName(mode);
        EXPECT_LT(maxDistance, 1.0) << YuvColourModeName(mode);
    }
}

// Every triple through the table routines and every path of every mode, both layouts, against
// the closed form.
TEST(YuvColourModes, EveryTripleOnEveryPathMatchesTheFormula)
{
    const uint32_t S = 256, H = 65536;
    const Bytes &yuy2 = EveryTripleYuy2();
    const Bytes &yv12 = EveryTripleYv12();
    // Each buffer takes 48 MiB, so they are allocated once and reused for all modes.
    Bytes expectYuy2(size_t(S) * H * 3), expectYv12(expectYuy2.size()), image(expectYuy2.size());
    const uint32_t cbLuma = S * H, cbPlane = cbLuma / 4;
    for (YuvColourMode mode : AllModes())
    {
        if (mode == YUV_COLOUR_AS_SPECIFIED)
            continue; // the conversion's own tests prove it
        const char *name = YuvColourModeName(mode);
        for (uint32_t r = 0; r < H; ++r)
        {
            // Because of the flip, image row r comes from source row H - 1 - r. In the YUY2 frame
            // that number is also the chroma pair; in the YV12 frame it gives the luma row, and
            // half of it the chroma row.
            const uint32_t uv = H - 1 - r, y = H - 1 - r, cy = y / 2;
            for (uint32_t x = 0; x < S; ++x)
            {
                ModePixel(mode, int(x), int(uv >> 8), int(uv & 255), &expectYuy2[(size_t(r) * S + x) * 3]);
                const uint32_t cx = x / 2;
                // The YV12 expectation is worked out from the frame's own bytes, U from the second
                // plane and V from the first, so it stays right if the arrangement of the triples
                // changes.
                ModePixel(mode, yv12[y * S + x], yv12[cbLuma + cbPlane + cy * (S / 2) + cx],
                          yv12[cbLuma + cy * (S / 2) + cx], &expectYv12[(size_t(r) * S + x) * 3]);
            }
        }
        std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(mode));
        conv->ConvertYUY2ToRGB24(yuy2.data(), image.data(), S, H, S, true);
        ASSERT_TRUE(expectYuy2 == image) << name << " yuy2 table routine";
        conv->ConvertYV12ToRGB24(yv12.data(), image.data(), S, H, S, true);
        ASSERT_TRUE(expectYv12 == image) << name << " yv12 table routine";
        for (Rgb24VectorPath path : AvailablePaths())
        {
            ASSERT_TRUE(conv->UseVectorPath(path));
            // Without clearing, the correct image left by the previous conversion would let a path
            // pass that skipped some pixels.
            std::fill(image.begin(), image.end(), 0);
            ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YUY2, S, S, H, yuy2.data(), uint32_t(yuy2.size()),
                                                  image.data(), uint32_t(image.size())));
            ASSERT_TRUE(expectYuy2 == image) << name << " yuy2 path " << path;
            std::fill(image.begin(), image.end(), 0);
            ASSERT_TRUE(conv->ConvertFrameToRgb24(INPUT_FORMAT_YV12, S, S, H, yv12.data(), uint32_t(yv12.size()),
                                                  image.data(), uint32_t(image.size())));
            ASSERT_TRUE(expectYv12 == image) << name << " yv12 path " << path;
        }
    }
}

// The frame through the table routine (flipped), then through every path of the snapshot step.
void ExpectPathsMatchTheTableRoutine(CRgb24Converter &conv, InputFormatCode code, uint32_t S, uint32_t W, uint32_t H,
                                     const Bytes &frame)
{
    // The result is tightly packed, W * 3 bytes a row without padding, even where the source rows
    // are longer than the visible width.
    Bytes expect(size_t(W) * H * 3);
    if (code == INPUT_FORMAT_YUY2)
        conv.ConvertYUY2ToRGB24(frame.data(), expect.data(), S, H, W, true);
    else
        conv.ConvertYV12ToRGB24(frame.data(), expect.data(), S, H, W, true);
    for (Rgb24VectorPath path : AvailablePaths())
    {
        // The chosen path stays set on the caller's converter after the loop ends.
        ASSERT_TRUE(conv.UseVectorPath(path));
        Bytes image(expect.size());
        ASSERT_TRUE(conv.ConvertFrameToRgb24(code, int32_t(S), int32_t(W), int32_t(H), frame.data(),
                                             uint32_t(frame.size()), image.data(), uint32_t(image.size())));
        ASSERT_EQ(expect, image) << YuvColourModeName(conv.ColourMode()) << " layout " << code << " " << S << "/" << W
                                 << "x" << H << " path " << path;
    }
}

// Random frames of many geometries (odd widths, rows longer than the visible width, one row,
// widths around every block size) through every path of every mode, against the table routines.
TEST(YuvColourModes, RandomFramesMatchTheTableRoutines)
{
    // A fixed seed makes a failure repeatable. The generator runs on from mode to mode.
    std::mt19937 rng(31);
    int checked = 0;
    for (YuvColourMode mode : AllModes())
    {
        std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(mode));
        // Every row length up to 40 is tried, then every third up to 70. For each, the visible
        // width is the full row, one pixel less, or just over half, which leaves a tail of varying
        // length after the last whole block.
        for (uint32_t S = 2; S <= 72; S += (S < 40 ? 1 : 3))
            for (uint32_t W : {S, S - 1, S / 2 + 1})
                for (uint32_t H : {1u, 2u, 3u})
                {
                    if (W < 1)
                        continue;
                    // YUY2 stores pixels in pairs, so an odd row length cannot be described and is
                    // left out.
                    if (S % 2 == 0)
                    {
                        ExpectPathsMatchTheTableRoutine(*conv, INPUT_FORMAT_YUY2, S, W, H,
                                                        RandomBytes(rng, size_t(S) * 2 * H));
                        ++checked;
                    }
                    // YV12 shares chroma between two rows, so a single row is left out. Odd sizes
                    // stay in, and each chroma plane then has S * H / 4 bytes rounded down: 3 x 3
                    // pixels take 9 + 2 * 2 = 13 bytes.
                    if (H >= 2)
                    {
                        ExpectPathsMatchTheTableRoutine(*conv, INPUT_FORMAT_YV12, S, W, H,
                                                        RandomBytes(rng, size_t(S) * H + 2 * (size_t(S) * H / 4)));
                        ++checked;
                    }
                    // A failed ASSERT in the helper ends only the helper. Stopping here keeps one
                    // fault from being reported again for each later geometry.
                    if (HasFatalFailure())
                        return;
                }
    }
    // Guards against loops that quietly check nothing after a change. Each mode contributes 225
    // YUY2 and 294 YV12 frames, 519 together, so two modes are enough to pass 1000.
    EXPECT_GT(checked, 1000);
}
} // namespace
