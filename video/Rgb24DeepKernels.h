// Rgb24DeepKernels.h - the row kernels of the capture cards' layouts (P010, P210, Y210, v210,
// AYUV) and of the layouts that had only the per-pixel step (grey, 16-bit RGB), one table per
// colour mode and instruction set, beside Rgb24Kernels.h's.
//
// Each kernel converts the leading pixels of a row, in whole steps, to BGR24 at pDst and returns
// how many it did; the caller converts the rest through the converter's per-pixel step. A kernel
// reads nothing past the samples of the pixels it is given, writes nothing past their 3 x nPixels
// bytes, and gives exactly the per-pixel step's bytes (YuvColourMode.h's 10-bit formula for the
// 10-bit layouts, the 8-bit one for AYUV) in its mode.
#ifndef QRX_VIDEO_RGB24DEEPKERNELS_H
#define QRX_VIDEO_RGB24DEEPKERNELS_H

#include "YuvColourMode.h"

#include <cstdint>

struct Rgb24DeepRowKernels
{
    // P010 and P210: nPixels luma words at pY; pair x / 2 (U, V words) at pUV for pixel x.
    uint32_t (*pfnPlanarRow)(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels);
    // Y210: words Y0, U, Y1, V for each two pixels; nPixels even.
    uint32_t (*pfnY210Row)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    // AYUV: bytes V, U, Y, A for each pixel.
    uint32_t (*pfnAyuvRow)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    // v210 to P210's words (no colour): the leading whole groups of pixels of nPixels from pSrc
    // (16 bytes for each 6), their luma words to pY and their pair words to pUV, each buffer
    // written up to 4 bytes past the pixels done; returns how many it did.
    uint32_t (*pfnV210ToWords)(const uint8_t *pSrc, uint8_t *pY, uint8_t *pUV, uint32_t nPixels);
    // v210 (16 bytes for each 6 pixels from pSrc) straight to BGR24: the leading whole blocks of
    // 192 pixels of nPixels; null where the path has none (the caller then unpacks to P210's words).
    uint32_t (*pfnV210Row)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    // Y800: a byte for each pixel, B = G = R the mode's grey of it.
    uint32_t (*pfnGreyRow)(const uint8_t *pY, uint8_t *pDst, uint32_t nPixels);
    // RGB565 and RGB555 (no colour mode): little-endian 16-bit pixels.
    uint32_t (*pfnRgb565Row)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    uint32_t (*pfnRgb555Row)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
};

// Null when the build has none, or for a value outside the modes (the CPU check is the caller's).
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx2(YuvColourMode mode);
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512(YuvColourMode mode);
// The same rows with streaming stores of the image (whole lines written without being read first)
// where the walks stream large images (P010, P210, Y210, AYUV); fenced by FenceStreamedRows
// (Rgb24Kernels.h).
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512Streaming(YuvColourMode mode);

#endif // QRX_VIDEO_RGB24DEEPKERNELS_H
