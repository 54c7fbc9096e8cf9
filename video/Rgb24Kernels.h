// Rgb24Kernels.h - the vector row kernels behind CRgb24Converter::ConvertFrameToRgb24.
//
// Each kernel converts the leading pixels of one row in whole blocks and returns how many it
// converted; the converter finishes the row through its tables. A kernel reads no byte outside
// the source pixels it was given and writes no byte past 3 x nPixels.
//
// Why the arithmetic is exact: the four table steps (91882, 22554, 46802, 116130) are 7 times
// 13126, 3222, 6686 and 16590. With 7 x U and 7 x V as 16-bit inputs, one 16-bit multiply-add
// gives each table sum exactly in 32 bits; its high half is the arithmetic shift by 16, and
// adding Y in 16 bits and packing with unsigned saturation is the clamp table.
//
// The other colour modes (YuvColourMode.h) have kernels of their own: each kernel file writes its
// row walks once, as templates over a colour policy (how luma and chroma are taken from the
// layout's bytes, the chroma terms, the pixels), and KernelsOf<policy>() there makes one table per
// mode, so that every mode is exact on every path. A new layout's row kernel is one more entry
// here, a walk in each kernel file written against the policy, and its name in KernelsOf. The
// repacking kernel moves bytes only and knows no colour: every mode's table holds the same one,
// and a repacked row goes through that mode's YUY2 kernel. The AVX-512 tables are the AVX2 ones
// with the BGR24 rows of YUY2, UYVY, YVYU, YV12 and NV12 replaced; those rows hand the pixels past
// their last 64-pixel step to the AVX2 rows of the same mode.
#ifndef QRX_VIDEO_RGB24KERNELS_H
#define QRX_VIDEO_RGB24KERNELS_H

#include "YuvColourMode.h"

#include <cstdint>

struct Rgb24RowKernels
{
    // YUY2: 4 x ceil(nPixels / 2) bytes at pSrc.
    uint32_t (*pfnYuy2Row)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    // UYVY: YUY2's bytes, each 16-bit word's two swapped.
    uint32_t (*pfnUyvyRow)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    // YV12: nPixels luma bytes; chroma byte x / 2 of both chroma rows for pixel x.
    uint32_t (*pfnYv12Row)(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels);
    // NV12: nPixels luma bytes; pair x / 2 (U, V) at pUV for pixel x.
    uint32_t (*pfnNv12Row)(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels);

    // YVYU reuses the YUY2 kernel: nBytes at pSrc to pDst in YUY2 order, in whole blocks of the
    // leading bytes; returns how many it did.
    uint32_t (*pfnYvyuToYuy2)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes);

    // The YUY2 and YV12 rows above with each pixel stored as 4 bytes (blue, green, red, 255),
    // 4 x nPixels bytes at pDst: the extended snapshot's BGRA32 image without a BGR24 row to
    // widen. Null where an instruction set has none.
    uint32_t (*pfnYuy2RowBgra)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
    uint32_t (*pfnYv12RowBgra)(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst,
                               uint32_t nPixels);

    // YVYU: YUY2's bytes with each macro-pixel's U and V swapped, converted in place without the
    // repacking pass. Null where an instruction set has none (the walk then repacks).
    uint32_t (*pfnYvyuRow)(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);

    // YV12 and NV12, two rows of luma (pY0, pY1) sharing one chroma row, each to its own image
    // row (pDst0, pDst1): pfnYv12Row and pfnNv12Row on both rows with the chroma read once.
    // Returns the pixels converted in both rows. Null where an instruction set has none (the walk
    // then converts one row at a time).
    uint32_t (*pfnYv12RowPair)(const uint8_t *pY0, const uint8_t *pY1, const uint8_t *pU, const uint8_t *pV,
                               uint8_t *pDst0, uint8_t *pDst1, uint32_t nPixels);
    uint32_t (*pfnNv12RowPair)(const uint8_t *pY0, const uint8_t *pY1, const uint8_t *pUV, uint8_t *pDst0,
                               uint8_t *pDst1, uint32_t nPixels);
};

// The multiply-add constants, shared by every instruction set.
namespace rgb24k
{
const int16_t CB_TO_B = 16590; // 116130 / 7
const int16_t CB_TO_G = -3222; // -22554 / 7
const int16_t CR_TO_G = -6686; // -46802 / 7
const int16_t CR_TO_R = 13126; // 91882 / 7
const int32_t B_START = -14773807;
const int32_t G_START = 2875635 + 6000023;
const int32_t R_START = -11682187;
} // namespace rgb24k

// Null when the build has no such kernels (the CPU check is the caller's). Without a mode: the
// kernels of "as specified".
const Rgb24RowKernels *GetRgb24KernelsSse2();
const Rgb24RowKernels *GetRgb24KernelsSsse3();
const Rgb24RowKernels *GetRgb24KernelsAvx2();
const Rgb24RowKernels *GetRgb24KernelsAvx512();
// Also null for a value outside the modes.
const Rgb24RowKernels *GetRgb24KernelsSse2(YuvColourMode mode);
const Rgb24RowKernels *GetRgb24KernelsSsse3(YuvColourMode mode);
const Rgb24RowKernels *GetRgb24KernelsAvx2(YuvColourMode mode);
const Rgb24RowKernels *GetRgb24KernelsAvx512(YuvColourMode mode);

// The AVX-512 rows of GetRgb24KernelsAvx512(mode) whose BGR24 rows (YUY2, UYVY, YVYU, YV12 and
// NV12, one row or a pair) write the image with streaming stores (whole lines to memory, not
// read first and not kept in the caches) wherever a step's destination is 16-byte aligned, and
// ordinary stores elsewhere (past the last 64-pixel step among them, and for the first pixels of
// a 4:2:0 row that starts inside a line); the BGRA32 rows are the same as there.
// For large images (CRgb24Converter::WalkFor), measured faster from main memory (docs/colour.md).
// Null for a value outside the modes and where the build has no such kernels.
const Rgb24RowKernels *GetRgb24KernelsAvx512Streaming(YuvColourMode mode);
// Orders the streaming stores of those rows before every store after it: called once a walk has
// written its rows through them, before the image is handed on. Only after they ran.
void FenceStreamedRows();

// What the CPU and the operating system let us run.
struct CpuVectorFeatures
{
    bool bSse2;
    bool bSsse3;
    bool bAvx2; // with the YMM state saved by the operating system
    // AVX-512 F, BW and VBMI, with the ZMM and mask state saved by the operating system
    bool bAvx512;
};
CpuVectorFeatures DetectCpuVectorFeatures();

#endif // QRX_VIDEO_RGB24KERNELS_H
