// What the conversion tests share: the pixel formulas of every colour mode in closed form
// (written apart from the tables), the vector paths this machine has, random frames, and the
// snapshot step into an image buffer of exactly the image's size.
#ifndef QRX_TESTS_RGB24TESTSUPPORT_H
#define QRX_TESTS_RGB24TESTSUPPORT_H

#include "Rgb24Converter.h"
#include "YuvColourMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace rgb24test
{
typedef std::vector<uint8_t> Bytes;

inline std::vector<Rgb24VectorPath> AvailablePaths()
{
    std::vector<Rgb24VectorPath> paths;
    for (int32_t p = 0; p < RGB24_PATH_COUNT; ++p)
        if (CRgb24Converter::IsVectorPathAvailable(Rgb24VectorPath(p)))
            paths.push_back(Rgb24VectorPath(p));
    return paths;
}

inline uint8_t Clamp(int v)
{
    return uint8_t(std::min(255, std::max(0, v)));
}

inline void OraclePixel(int y, int u, int v, uint8_t *pOut)
{
    pOut[0] = Clamp(y + ((58065 * (2 * u - 255) + 32768) >> 16));
    pOut[1] = Clamp(y + ((-11277 * (2 * u - 255) - 23401 * (2 * v - 255) + 32768) >> 16));
    pOut[2] = Clamp(y + ((45941 * (2 * v - 255) + 32768) >> 16));
}

// YuvColourMode.h's formulas of the standard modes; "as specified" is OraclePixel.
inline void ModePixel(YuvColourMode mode, int y, int u, int v, uint8_t *pOut)
{
    if (mode == YUV_COLOUR_AS_SPECIFIED)
        return OraclePixel(y, u, v, pOut);
    const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[mode];
    if (RangeOfMode(mode) == YUV_RANGE_FULL)
    {
        pOut[0] = Clamp(y + ((4 * k.nCbToB * u + k.nBStart) >> 16));
        pOut[1] = Clamp(y + ((4 * k.nCbToG * u + 4 * k.nCrToG * v + k.nGStart) >> 16));
        pOut[2] = Clamp(y + ((4 * k.nCrToR * v + k.nRStart) >> 16));
        return;
    }
    const int l = (y * k.nLumaGain) >> 8;
    pOut[0] = Clamp((l + ((2 * k.nCbToB * u + k.nBStart) >> 8)) >> 6);
    pOut[1] = Clamp((l + ((2 * k.nCbToG * u + 2 * k.nCrToG * v + k.nGStart) >> 8)) >> 6);
    pOut[2] = Clamp((l + ((2 * k.nCrToR * v + k.nRStart) >> 8)) >> 6);
}

// A grey (Y800) pixel: Y itself in "as specified" (its chroma zero is 127.5, so no chroma byte
// is neutral), the mode's colour of Y with U = V = 128 in the others.
inline uint8_t ModeGrey(YuvColourMode mode, int y)
{
    if (mode == YUV_COLOUR_AS_SPECIFIED)
        return uint8_t(y);
    uint8_t bgr[3];
    ModePixel(mode, y, 128, 128, bgr);
    return bgr[0];
}

inline std::vector<YuvColourMode> AllModes()
{
    std::vector<YuvColourMode> modes;
    for (int32_t m = 0; m < YUV_COLOUR_MODE_COUNT; ++m)
        modes.push_back(YuvColourMode(m));
    return modes;
}

inline Bytes RandomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &v : b)
        v = uint8_t(rng());
    return b;
}

// The snapshot step into an image buffer of exactly the image's size, first filled with 0xCD.
// Without pOk a refusal is a test failure.
inline Bytes ConvertExact(const CRgb24Converter &conv, InputFormatCode code, int32_t S, int32_t W, int32_t H,
                          const Bytes &frame, bool *pOk = nullptr)
{
    Bytes image(size_t(W) * H * 3, 0xCD);
    const bool ok = conv.ConvertFrameToRgb24(code, S, W, H, frame.data(), uint32_t(frame.size()), image.data(),
                                             uint32_t(image.size()));
    if (pOk)
        *pOk = ok;
    else
        EXPECT_TRUE(ok) << "code " << code << " " << S << "/" << W << "x" << H;
    return image;
}
} // namespace rgb24test

#endif // QRX_TESTS_RGB24TESTSUPPORT_H
