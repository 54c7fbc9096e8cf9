#include "Rgb24Converter.h"

#include "Rgb24DeepKernels.h"
#include "Rgb24Kernels.h"
#include "Rgb24RowWalk.h"
#include "SnapshotWiden.h"

#include <cstddef>
#include <cstring>

namespace
{
// Null means there are no kernels to use, as for the table path, and the row code then falls back
// to the table routines. The default mode serves availability checks, which ask only whether the
// build has the path.
const Rgb24RowKernels *KernelsFor(Rgb24VectorPath path, YuvColourMode mode = YUV_COLOUR_AS_SPECIFIED)
{
    switch (path)
    {
    case RGB24_PATH_SSE2:
        return GetRgb24KernelsSse2(mode);
    case RGB24_PATH_SSSE3:
        return GetRgb24KernelsSsse3(mode);
    case RGB24_PATH_AVX2:
        return GetRgb24KernelsAvx2(mode);
    case RGB24_PATH_AVX512:
        return GetRgb24KernelsAvx512(mode);
    default:
        return nullptr;
    }
}

const CpuVectorFeatures &Features()
{
    // Detected once, at the first call, and shared by all converters; C++ makes the initialisation
    // of a local static thread-safe.
    static const CpuVectorFeatures features = DetectCpuVectorFeatures();
    return features;
}

// YV12 chroma geometry: rows of nStride / 2 bytes, planes of nStride x nRows / 4 bytes, so a
// plane may end inside a row when the row count is odd; only whole rows are used.
struct ChromaGeometry
{
    size_t cbLuma;  // the Y plane
    size_t cbPlane; // each chroma plane
    uint32_t cbRow; // a chroma row
    uint32_t nRows; // whole chroma rows in a plane
};

ChromaGeometry Yv12Chroma(uint32_t nStride, uint32_t nRows)
{
    // For example, a row length of 5 and 3 rows give cbLuma 15, cbPlane 15 / 4 = 3, cbRow 2 and
    // one whole chroma row, the third byte being left over.
    ChromaGeometry g;
    g.cbLuma = size_t(nStride) * nRows;
    g.cbPlane = g.cbLuma / 4;
    g.cbRow = nStride / 2;
    // A row length below 2 has no chroma byte, so the test avoids a division by zero. A single row
    // also gives 0, as S / 4 is less than S / 2. Callers must treat 0 as "no chroma" before they
    // compute nRows - 1.
    g.nRows = g.cbRow ? uint32_t(g.cbPlane / g.cbRow) : 0;
    return g;
}
} // namespace

CRgb24Converter::CRgb24Converter() : CRgb24Converter(YUV_COLOUR_AS_SPECIFIED)
{
}

CRgb24Converter::CRgb24Converter(YuvColourMode mode)
    : m_pClip(m_abClip + 256), m_nColourMode(IsYuvColourMode(mode) ? mode : YUV_COLOUR_AS_SPECIFIED),
      m_bScaledLuma(RangeOfMode(m_nColourMode) == YUV_RANGE_LIMITED), m_nVectorPath(RGB24_PATH_TABLE),
      m_pKernels(nullptr), m_deep(Deep10ConstantsOf(m_nColourMode)), m_pDeepKernels(nullptr),
      m_pDeepStreamKernels(nullptr), m_nRowOrder(ROWS_MEASURED_FASTER), m_nPrefetchSpan(PREFETCH_SPAN_PIXELS),
      m_pStreamKernels(nullptr), m_bStreamImages(true), m_bPairRows(true)
{
    BuildConversionTables();
    UseVectorPath(BestVectorPath());
}

void CRgb24Converter::BuildConversionTables()
{
    if (m_nColourMode == YUV_COLOUR_AS_SPECIFIED)
    {
        for (int32_t i = 0; i < 256; ++i)
        {
            // The start value puts the zero at 127.5 and adds one half for rounding: 91882 x 127.5
            // - 32768 = 11682187. Red offsets run from -179 to 179 and blue ones from -226 to 226,
            // so with luma added the index stays inside m_pClip's -256..511.
            m_aCrToR[i] = (-11682187 + 91882 * i) >> 16;
            // Green stays unshifted so that PutPixel rounds the sum of both terms once. With U = V
            // = 127 the terms are 11277 and 56169: their sum shifted by 16 is 1, but each shifted
            // alone is 0.
            m_aCbToG[i] = 2875635 - 22554 * i;
            m_aCrToG[i] = 6000023 - 46802 * i;
            m_aCbToB[i] = (-14773807 + 116130 * i) >> 16;
            m_aYToLuma[i] = i;
        }
    }
    else if (RangeOfMode(m_nColourMode) == YUV_RANGE_FULL)
    {
        // The factor 4 matches the multiplier the kernels apply to full-range chroma, so both
        // paths round alike. The green start value sits in the U table alone, as PutPixel adds the
        // U and V entries and must count it once.
        const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[m_nColourMode];
        for (int32_t i = 0; i < 256; ++i)
        {
            m_aYToLuma[i] = i;
            m_aCbToB[i] = (4 * k.nCbToB * i + k.nBStart) >> 16;
            m_aCbToG[i] = 4 * k.nCbToG * i + k.nGStart;
            m_aCrToG[i] = 4 * k.nCrToG * i;
            m_aCrToR[i] = (4 * k.nCrToR * i + k.nRStart) >> 16;
        }
    }
    else
    {
        // Shifting by 8 rather than 16 leaves 6 fraction bits, which PutPixel drops after adding
        // luma and chroma. The kernels cut at the same places: the high half of Y x 256 x gain
        // equals i x gain >> 8, and they take the chroma sums from bit 8 up.
        const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[m_nColourMode];
        for (int32_t i = 0; i < 256; ++i)
        {
            m_aYToLuma[i] = (i * k.nLumaGain) >> 8;
            m_aCbToB[i] = (2 * k.nCbToB * i + k.nBStart) >> 8;
            m_aCbToG[i] = 2 * k.nCbToG * i + k.nGStart;
            m_aCrToG[i] = 2 * k.nCrToG * i;
            m_aCrToR[i] = (2 * k.nCrToR * i + k.nRStart) >> 8;
        }
    }
    for (int i = 0; i < 256; ++i)
    {
        // One pass fills the three runs that replace clamping by comparison: -10 lands on entry
        // 246 and gives 0, 300 lands on entry 556 and gives 255.
        m_abClip[i] = 0;
        m_abClip[256 + i] = uint8_t(i);
        m_abClip[512 + i] = 255;
    }
    m_pClip = m_abClip + 256;
    // Grey has neutral chroma: in the standard modes U = V = 128 gives no colour (their start
    // values centre the chroma there exactly), so a grey pixel is the mode's own colour of it,
    // and the limited-range modes spread luma 16..235 as they do for YUV. "As specified" has
    // its chroma zero at 127.5, so no byte of chroma is neutral there: grey stays Y.
    for (int i = 0; i < 256; ++i)
    {
        uint8_t abPixel[3];
        // PutPixel needs the colour tables, the clamp table and m_pClip, so this loop comes last.
        // In "as specified" its result is not used: Y = 100 with U = V = 128 would give blue 101,
        // green 99, red 101, which is not grey.
        PutPixel(abPixel, i, 128, 128);
        m_abGrey[i] = m_nColourMode == YUV_COLOUR_AS_SPECIFIED ? uint8_t(i) : abPixel[1];
    }
}

void CRgb24Converter::ConvertYUY2ToRGB24(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                         uint32_t nWidth, bool bFlip) const
{
    const uint32_t nPixels = Min32(nWidth, nStride);
    const size_t cbRow = size_t(nStride) * 2;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        // Flipping changes only which source row is read; the output pointer moves forward in both
        // cases.
        const uint8_t *pRow = pSrc + size_t(bFlip ? nRows - 1 - k : k) * cbRow;
        for (uint32_t j = 0; j < nPixels; j += 2)
        {
            const uint8_t *pMacro = pRow + size_t(j) * 2;
            PutPixel(pDst, pMacro[0], pMacro[1], pMacro[3]);
            pDst += 3;
            // An odd width ends with half a macro-pixel. With 5 pixels the step at j = 4 writes
            // one pixel; a second would shift all later rows by 3 bytes and overrun the image.
            if (j + 1 < nPixels)
            {
                PutPixel(pDst, pMacro[2], pMacro[1], pMacro[3]);
                pDst += 3;
            }
        }
    }
}

void CRgb24Converter::ConvertYV12ToRGB24(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                         uint32_t nWidth, bool bFlip) const
{
    ConvertThreePlaneTable(pSrc, pDst, nStride, nRows, nWidth, false, bFlip);
}

void CRgb24Converter::ConvertThreePlaneTable(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                             uint32_t nWidth, bool bUFirst, bool bFlip) const
{
    const ChromaGeometry chroma = Yv12Chroma(nStride, nRows);
    // Without this return, nRows - 1 below would wrap round and the clamp would no longer hold the
    // chroma offset inside the plane.
    if (chroma.nRows == 0)
        return;
    const uint32_t nPixels = Min32(nWidth, nStride);
    const uint8_t *pFirstPlane = pSrc + chroma.cbLuma;
    const uint8_t *pVPlane = bUFirst ? pFirstPlane + chroma.cbPlane : pFirstPlane;
    const uint8_t *pUPlane = bUFirst ? pFirstPlane : pFirstPlane + chroma.cbPlane;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = bFlip ? nRows - 1 - k : k;
        // The clamp matters for odd row counts. With a row length of 6 and 5 rows, a plane has 7
        // bytes, so 2 whole rows of 3; luma row 4 asks for chroma row 2 and gets row 1.
        const size_t offChroma = size_t(Min32(y / 2, chroma.nRows - 1)) * chroma.cbRow;
        const uint8_t *pY = pSrc + size_t(y) * nStride;
        const uint8_t *pV = pVPlane + offChroma;
        const uint8_t *pU = pUPlane + offChroma;
        for (uint32_t j = 0; j < nPixels; j += 2)
        {
            // With a row length of 5 the chroma row has 2 bytes, so pixel 4 asks for byte 2 and
            // takes byte 1.
            const uint32_t c = Min32(j / 2, chroma.cbRow - 1);
            PutPixel(pDst, pY[j], pU[c], pV[c]);
            pDst += 3;
            if (j + 1 < nPixels)
            {
                PutPixel(pDst, pY[j + 1], pU[c], pV[c]);
                pDst += 3;
            }
        }
    }
}

// The same images as the table routines with flip set, the bulk of each row through a kernel.
// The walks read the frame forwards and write the image's rows from its last: from main memory,
// reading rows backwards (the table routines' order) cost a third more than a forward copy, and
// writing them backwards nothing.
void CRgb24Converter::ConvertYUY2Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const size_t cbRow = size_t(nStride) * 2;
    const ImageWalk walk = WalkFor(INPUT_FORMAT_YUY2, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    const RowOrder order = walk.order;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = order.Row(k);
        const uint8_t *pRow = pSrc + size_t(y) * cbRow;
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        uint32_t yNext = 0;
        const bool bAhead = order.Ahead(k, 1, &yNext);
        uint32_t x = ConvertInSpans(
            nWidth, m_nPrefetchSpan,
            [&](uint32_t x0, uint32_t n) { return walk.pKernels->pfnYuy2Row(pRow + size_t(x0) * 2, pOut + size_t(x0) * 3, n); },
            [&](uint32_t x0, uint32_t n) {
                if (bAhead)
                    PrefetchRow(pSrc + size_t(yNext) * cbRow + size_t(x0) * 2, size_t(n) * 2);
            });
        for (; x < nWidth; ++x)
        {
            const uint8_t *pMacro = pRow + size_t(x / 2) * 4;
            PutPixel(pOut + size_t(x) * 3, pMacro[(x & 1) * 2], pMacro[1], pMacro[3]);
        }
    }
}

void CRgb24Converter::ConvertThreePlaneRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                            uint32_t nWidth, bool bUFirst) const
{
    const ChromaGeometry chroma = Yv12Chroma(nStride, nRows);
    const uint8_t *pFirstPlane = pSrc + chroma.cbLuma;
    const uint8_t *pVPlane = bUFirst ? pFirstPlane + chroma.cbPlane : pFirstPlane;
    const uint8_t *pUPlane = bUFirst ? pFirstPlane : pFirstPlane + chroma.cbPlane;
    // Pixels past twice the chroma row (the last one of an odd row length) share its last byte.
    const uint32_t nKernelPixels = Min32(nWidth, chroma.cbRow * 2);
    const ImageWalk walk = WalkFor(bUFirst ? INPUT_FORMAT_I420 : INPUT_FORMAT_YV12, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    const RowOrder order = walk.order;
    // Pairs on the streamed walk only: with ordinary stores they measured slower (docs/colour.md).
    const auto pfnPair = walk.bStreamed && m_bPairRows ? walk.pKernels->pfnYv12RowPair : nullptr;
    size_t offPrefetched = SIZE_MAX; // the chroma rows last prefetched
    auto prefetchAhead = [&](uint32_t k, uint32_t nAhead) {
        uint32_t yNext;
        if (!order.Ahead(k, nAhead, &yNext))
            return;
        const size_t offNextChroma = size_t(Min32(yNext / 2, chroma.nRows - 1)) * chroma.cbRow;
        PrefetchRow(pSrc + size_t(yNext) * nStride, nWidth);
        if (offNextChroma != offPrefetched)
        {
            PrefetchRow(pVPlane + offNextChroma, nKernelPixels / 2 + 1);
            PrefetchRow(pUPlane + offNextChroma, nKernelPixels / 2 + 1);
            offPrefetched = offNextChroma;
        }
    };
    for (uint32_t k = 0; k < nRows;)
    {
        const uint32_t y = order.Row(k);
        const size_t offChroma = size_t(Min32(y / 2, chroma.nRows - 1)) * chroma.cbRow;
        const uint8_t *pV = pVPlane + offChroma;
        const uint8_t *pU = pUPlane + offChroma;
        if (offPrefetched == SIZE_MAX)
            offPrefetched = offChroma;
        // Rows 2j and 2j + 1 share chroma row j, and either order visits them one after the
        // other: the partner y ^ 1 is the next row visited whenever it is in the frame.
        const uint32_t nStep = pfnPair && (y ^ 1) < nRows ? 2 : 1;
        for (uint32_t j = 2; j < 2 + nStep; ++j)
            prefetchAhead(k, j);
        uint32_t x = 0;
        if (nStep == 2)
            x = pfnPair(pSrc + size_t(y) * nStride, pSrc + size_t(y ^ 1) * nStride, pU, pV,
                        pDst + size_t(nRows - 1 - y) * nWidth * 3, pDst + size_t(nRows - 1 - (y ^ 1)) * nWidth * 3,
                        nKernelPixels);
        for (uint32_t j = 0; j < nStep; ++j)
        {
            const uint32_t yRow = j ? y ^ 1 : y;
            const uint8_t *pY = pSrc + size_t(yRow) * nStride;
            uint8_t *pOut = pDst + size_t(nRows - 1 - yRow) * nWidth * 3;
            uint32_t xRow = nStep == 2 ? x : walk.pKernels->pfnYv12Row(pY, pU, pV, pOut, nKernelPixels);
            for (; xRow < nWidth; ++xRow)
            {
                const uint32_t c = Min32(xRow / 2, chroma.cbRow - 1);
                PutPixel(pOut + size_t(xRow) * 3, pY[xRow], pU[c], pV[c]);
            }
        }
        k += nStep;
    }
}

uint32_t CRgb24Converter::FrameBytesRead(InputFormatCode code, int32_t nStride, int32_t nWidth, int32_t nHeight)
{
    if (nStride <= 0 || nWidth <= 0 || nHeight <= 0 || nWidth > nStride)
        return 0;
    // Sums are in 64 bits: even four bytes a pixel with the largest positive int32_t sizes stay
    // below 2^64.
    const uint64_t S = uint64_t(nStride), W = uint64_t(nWidth), H = uint64_t(nHeight);
    uint64_t cb = 0;
    switch (code)
    {
    case INPUT_FORMAT_RGB24: {
        const uint64_t cbPitch = RowPitchBytes(code, nStride);
        if (cbPitch == 0)
            return 0;
        cb = cbPitch * (H - 1) + W * 3;
        break;
    }
    case INPUT_FORMAT_RGB32:
    case INPUT_FORMAT_ARGB32:
        cb = S * 4 * (H - 1) + W * 4;
        break;
    case INPUT_FORMAT_YUY2:
    case INPUT_FORMAT_YVYU:
        // The last pixel of an odd width reads its macro-pixel's last byte (V, or U) too.
        cb = S * 2 * (H - 1) + (W + 1) / 2 * 4;
        break;
    case INPUT_FORMAT_YV12:
    case INPUT_FORMAT_I420: {
        // Yv12Chroma multiplies in size_t, which may be only 32 bits wide, so the luma size must
        // be known to fit first.
        if (S * H > UINT32_MAX)
            return 0;
        const ChromaGeometry chroma = Yv12Chroma(uint32_t(S), uint32_t(H));
        if (chroma.nRows == 0)
            return 0;
        // The farthest byte read is in the U plane, the last: its last chroma row used, as far
        // as the visible width reaches.
        const uint64_t lastRow = Min32(uint32_t(H - 1) / 2, chroma.nRows - 1);
        const uint64_t lastByte = Min32(uint32_t(W - 1) / 2, chroma.cbRow - 1);
        // A 4 x 4 frame gives 16 + 4 + 1 x 2 + 1 + 1 = 24, the whole frame; with a visible width
        // of 2 it is 23. Swapping the chroma planes changes nothing here, so I420 shares the
        // count.
        cb = chroma.cbLuma + chroma.cbPlane + lastRow * chroma.cbRow + lastByte + 1;
        break;
    }
    default:
        cb = OtherLayoutBytesRead(code, S, W, H);
        break;
    }
    // A count beyond 32 bits is refused, as cbFrame could not describe a frame that long.
    return cb > UINT32_MAX ? 0 : uint32_t(cb);
}

bool CRgb24Converter::ConvertFrameToRgb24(InputFormatCode code, int32_t nStride, int32_t nWidth, int32_t nHeight,
                                          const uint8_t *pFrame, uint32_t cbFrame, uint8_t *pImage,
                                          uint32_t cbImage) const
{
    if (!pFrame || !pImage)
        return false;
    // All checks come before the first write, so a refused frame leaves the image as it was.
    const uint32_t cbRead = FrameBytesRead(code, nStride, nWidth, nHeight);
    if (cbRead == 0 || cbRead > cbFrame)
        return false;
    // Widened before multiplying, as the product of two int32_t sizes can overflow 32 bits.
    if (uint64_t(nWidth) * uint64_t(nHeight) * 3 > cbImage)
        return false;

    const uint32_t S = uint32_t(nStride), W = uint32_t(nWidth), H = uint32_t(nHeight);
    const size_t cbOutRow = size_t(W) * 3;
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
        if (m_pKernels)
            ConvertYUY2Rows(pFrame, pImage, S, H, W);
        else
            ConvertYUY2ToRGB24(pFrame, pImage, S, H, W, true);
        return true;
    case INPUT_FORMAT_YV12:
    case INPUT_FORMAT_I420:
        if (m_pKernels)
            ConvertThreePlaneRows(pFrame, pImage, S, H, W, code == INPUT_FORMAT_I420);
        else
            ConvertThreePlaneTable(pFrame, pImage, S, H, W, code == INPUT_FORMAT_I420, true);
        return true;
    case INPUT_FORMAT_RGB32:
    case INPUT_FORMAT_ARGB32: {
        const size_t cbInRow = size_t(S) * 4;
        for (uint32_t r = 0; r < H; ++r)
            NarrowRgb32Row(pFrame + r * cbInRow, pImage + r * cbOutRow, W);
        return true;
    }
    case INPUT_FORMAT_RGB24: {
        const size_t cbInRow = RowPitchBytes(code, nStride);
        // Copies the visible bytes and leaves the row padding behind: 5 pixels in a row of 5 take
        // 15 of its 16 bytes.
        for (uint32_t r = 0; r < H; ++r)
            std::memcpy(pImage + r * cbOutRow, pFrame + r * cbInRow, cbOutRow);
        return true;
    }
    default:
        return ConvertOtherLayout(code, S, W, H, pFrame, pImage);
    }
}

void CRgb24Converter::NarrowRgb32Row(const uint8_t *pIn, uint8_t *pOut, uint32_t nPixels) const
{
    // Stays 0 unless the shuffle kernel runs, so the loop below does either the whole row or just
    // what the kernel left. The path test relies on the enum's order and on every path above SSSE3
    // also requiring SSSE3.
    uint32_t x = 0;
#if QRX_SNAPSHOT_WIDEN_SSSE3
    // The image step's shuffle kernel: the same bytes, a shuffle per four pixels.
    if (m_nVectorPath >= RGB24_PATH_SSSE3)
        x = NarrowBgra32ToBgr24Ssse3(pIn, pOut, nPixels);
#endif
    for (; x < nPixels; ++x)
    {
        pOut[size_t(x) * 3] = pIn[size_t(x) * 4];
        pOut[size_t(x) * 3 + 1] = pIn[size_t(x) * 4 + 1];
        pOut[size_t(x) * 3 + 2] = pIn[size_t(x) * 4 + 2];
    }
}

// Streaming stores write whole lines without reading them, so the image's rows may go from its
// last (the frame read forwards, as the hardware prefetcher likes): with ordinary stores that
// order waits on each image row's line reads, and reading the frame backwards instead leaves
// its rows to software prefetches (docs/colour.md). The packed 4:2:2 layouts, and the 4:2:0 ones,
// whose streamed walks convert two rows a step (one row a step streamed measured no faster).
CRgb24Converter::ImageWalk CRgb24Converter::WalkFor(InputFormatCode code, const uint8_t *pImage, uint32_t nWidth,
                                                    uint32_t nRows) const
{
    // HDYC arrives here as UYVY, whose bytes it has.
    const bool bLayout = code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_UYVY || code == INPUT_FORMAT_YVYU ||
                         code == INPUT_FORMAT_YV12 || code == INPUT_FORMAT_I420 || code == INPUT_FORMAT_NV12;
    return ChooseWalk(bLayout, m_pKernels, m_pStreamKernels, pImage, nWidth, nRows);
}

// Each path also demands the features of the narrower ones, because wider paths call into them:
// the AVX-512 rows pass their remainders to AVX2 kernels. A null from KernelsFor rules the path
// out even when the CPU has the features.
bool CRgb24Converter::IsVectorPathAvailable(Rgb24VectorPath path)
{
    const CpuVectorFeatures &f = Features();
    switch (path)
    {
    case RGB24_PATH_TABLE:
        return true;
    case RGB24_PATH_SSE2:
        return f.bSse2 && KernelsFor(path);
    case RGB24_PATH_SSSE3:
        return f.bSse2 && f.bSsse3 && KernelsFor(path);
    case RGB24_PATH_AVX2:
        return f.bSse2 && f.bSsse3 && f.bAvx2 && KernelsFor(path);
    case RGB24_PATH_AVX512:
        return f.bSse2 && f.bSsse3 && f.bAvx2 && f.bAvx512 && KernelsFor(path);
    default:
        return false;
    }
}

Rgb24VectorPath CRgb24Converter::BestVectorPath()
{
    // Ordered from widest to narrowest, as the first available path wins.
    static const Rgb24VectorPath PREFERENCE[] = {RGB24_PATH_AVX512, RGB24_PATH_AVX2, RGB24_PATH_SSSE3, RGB24_PATH_SSE2};
    for (Rgb24VectorPath path : PREFERENCE)
        if (IsVectorPathAvailable(path))
            return path;
    return RGB24_PATH_TABLE;
}

const char *CRgb24Converter::VectorPathName(Rgb24VectorPath path)
{
    switch (path)
    {
    case RGB24_PATH_TABLE:
        return "table";
    case RGB24_PATH_SSE2:
        return "sse2";
    case RGB24_PATH_SSSE3:
        return "ssse3";
    case RGB24_PATH_AVX2:
        return "avx2";
    case RGB24_PATH_AVX512:
        return "avx512";
    }
    return "?";
}

bool CRgb24Converter::UseVectorPath(Rgb24VectorPath path)
{
    if (!IsVectorPathAvailable(path))
        return false;
    m_nVectorPath = path;
    m_pKernels = KernelsFor(path, m_nColourMode);
    m_pStreamKernels = path == RGB24_PATH_AVX512 ? GetRgb24KernelsAvx512Streaming(m_nColourMode) : nullptr;
    m_pDeepStreamKernels = path == RGB24_PATH_AVX512 ? GetRgb24DeepKernelsAvx512Streaming(m_nColourMode) : nullptr;
    m_pDeepKernels = path == RGB24_PATH_AVX512 ? GetRgb24DeepKernelsAvx512(m_nColourMode)
                     : path == RGB24_PATH_AVX2 ? GetRgb24DeepKernelsAvx2(m_nColourMode)
                                               : nullptr;
    return true;
}
