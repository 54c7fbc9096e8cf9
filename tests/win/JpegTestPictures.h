// JpegTestPictures.h - pictures for the tests that encode real JPEG frames: smooth ramps (which
// JPEG keeps well) with a dark top-left quarter, so that an image upside down or mirrored shows.
#ifndef QRX_TESTS_WIN_JPEGTESTPICTURES_H
#define QRX_TESTS_WIN_JPEGTESTPICTURES_H

#include <cstdint>
#include <vector>

// A top-down BGR24 picture with rows padded to 4 bytes (*pcbStride bytes each).
inline std::vector<uint8_t> MakeJpegTestPicture(int32_t w, int32_t h, uint32_t *pcbStride, int shift = 0)
{
    const uint32_t cbStride = (uint32_t(w) * 3 + 3) & ~3u;
    std::vector<uint8_t> p(size_t(cbStride) * size_t(h), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t *px = &p[size_t(y) * cbStride + size_t(x) * 3];
            const bool dark = x < w / 2 && y < h / 2;
            px[0] = uint8_t(dark ? 20 : 60 + 150 * x / w);
            px[1] = uint8_t(dark ? 20 : 60 + 150 * y / h);
            px[2] = uint8_t(dark ? 20 + shift : 200 - 100 * x / w);
        }
    *pcbStride = cbStride;
    return p;
}

#endif // QRX_TESTS_WIN_JPEGTESTPICTURES_H
