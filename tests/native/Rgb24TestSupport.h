// What the conversion tests share: the pixel formula in closed form (written apart from the
// tables), the vector paths this machine has, random frames, and the snapshot step into an
// image buffer of exactly the image's size.
#ifndef QRX_TESTS_RGB24TESTSUPPORT_H
#define QRX_TESTS_RGB24TESTSUPPORT_H

#include "Rgb24Converter.h"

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
    for (Rgb24VectorPath p : {RGB24_PATH_TABLE, RGB24_PATH_SSE2, RGB24_PATH_SSSE3, RGB24_PATH_AVX2})
        if (CRgb24Converter::IsVectorPathAvailable(p))
            paths.push_back(p);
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
