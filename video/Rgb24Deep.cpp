// The capture cards' layouts: P010, P210 and Y210 (10-bit samples in the top bits of 16-bit
// words), v210 (three 10-bit samples a 32-bit word) and AYUV (8-bit 4:4:4). HDYC is UYVY and goes
// through its walk (Rgb24Layouts.cpp). Each walk is the table routines' bottom-up walk: the bulk
// of a row through the path's kernel where it has one, the rest, and everything on the table
// path, through the per-pixel step, so every path gives the per-pixel step's bytes.
#include "Rgb24Converter.h"

#include "Rgb24DeepKernels.h"
#include "Rgb24RowWalk.h"

#include <cstddef>

namespace
{
// Sample i of a row of little-endian 16-bit words, its 10 bits at the top.
inline int32_t Word10(const uint8_t *pRow, size_t i)
{
    return int32_t((uint32_t(pRow[2 * i]) | uint32_t(pRow[2 * i + 1]) << 8) >> 6);
}

// Sample s of a v210 row: bits 0-9, 10-19 and 20-29 of each little-endian 32-bit word in turn.
inline int32_t V210Sample(const uint8_t *pRow, size_t s)
{
    const uint8_t *p = pRow + s / 3 * 4;
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(w >> (10 * (s % 3)) & 0x3FF);
}

// P010's and P210's pair plane: rows of 2 x nStride bytes holding nStride / 2 whole pairs, after
// the luma plane; P010 has half as many rows as the luma plane (its plane is half the luma
// plane's bytes, so with an odd row count only whole rows are used), P210 as many.
struct WordPairPlane
{
    uint64_t cbLuma;
    uint64_t cbRow;
    uint32_t nPairs; // whole pairs in a row
    uint32_t nRows;  // whole rows in the plane
};

WordPairPlane WordPairsOf(InputFormatCode code, uint64_t nStride, uint64_t nRows)
{
    WordPairPlane p;
    p.cbRow = nStride * 2;
    p.cbLuma = p.cbRow * nRows;
    p.nPairs = uint32_t(nStride / 2);
    p.nRows = uint32_t(code == INPUT_FORMAT_P210 ? nRows : nRows / 2);
    return p;
}

uint32_t PairRowOf(InputFormatCode code, const WordPairPlane &plane, uint32_t y)
{
    return Min32(code == INPUT_FORMAT_P210 ? y : y / 2, plane.nRows - 1);
}

uint64_t Max64(uint64_t a, uint64_t b)
{
    return a > b ? a : b;
}
} // namespace

uint64_t CRgb24Converter::DeepLayoutBytesRead(InputFormatCode code, uint64_t S, uint64_t W, uint64_t H)
{
    switch (code)
    {
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210: {
        const WordPairPlane plane = WordPairsOf(code, S, H);
        if (plane.nPairs == 0 || plane.nRows == 0)
            return 0;
        // The pair plane comes last: its last row used, as far as the last pair used.
        const uint64_t lastRow = PairRowOf(code, plane, uint32_t(H - 1));
        const uint64_t lastPair = Min32(uint32_t((W - 1) / 2), plane.nPairs - 1);
        return plane.cbLuma + lastRow * plane.cbRow + lastPair * 4 + 4;
    }
    case INPUT_FORMAT_Y210: {
        if (S < 2)
            return 0;
        // Words Y0, U, Y1, V: the last pixel's luma word, or its pair's V word.
        const uint64_t lastPair = Min32(uint32_t((W - 1) / 2), uint32_t(S / 2 - 1));
        const uint64_t lastWord = Max64(2 * (W - 1), 4 * lastPair + 3);
        return S * 4 * (H - 1) + (lastWord + 1) * 2;
    }
    case INPUT_FORMAT_V210: {
        const uint64_t cbPitch = RowPitchBytes(code, int32_t(S));
        if (cbPitch == 0)
            return 0;
        // Samples U Y V Y: pixel x's luma is sample 2x + 1, its pair's V sample 4 (x / 2) + 2.
        const uint64_t lastSample = Max64(2 * (W - 1) + 1, 4 * ((W - 1) / 2) + 2);
        return cbPitch * (H - 1) + (lastSample / 3 + 1) * 4;
    }
    case INPUT_FORMAT_AYUV:
        return S * 4 * (H - 1) + W * 4;
    default:
        return 0;
    }
}

bool CRgb24Converter::ConvertDeepLayout(InputFormatCode code, uint32_t S, uint32_t W, uint32_t H,
                                        const uint8_t *pFrame, uint8_t *pImage) const
{
    switch (code)
    {
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210:
        ConvertWordPairRows(code, pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_Y210:
        ConvertY210Rows(pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_V210:
        ConvertV210Rows(pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_AYUV:
        ConvertAyuvRows(pFrame, pImage, S, H, W);
        return true;
    default:
        return false;
    }
}

// Large images with rows aligned for them go through the streaming rows on the AVX-512 path, the
// frame read forwards, as the packed 8-bit layouts' walks do (WalkFor). P010, P210, Y210 and AYUV
// only: v210 and Y800 measured no faster so (docs/colour.md).
CRgb24Converter::DeepImageWalk CRgb24Converter::DeepWalkFor(InputFormatCode code, const uint8_t *pImage,
                                                            uint32_t nWidth, uint32_t nRows) const
{
    const bool bStreams = code == INPUT_FORMAT_P010 || code == INPUT_FORMAT_P210 || code == INPUT_FORMAT_Y210 ||
                          code == INPUT_FORMAT_AYUV;
    return ChooseWalk(bStreams, m_pDeepKernels, m_pDeepStreamKernels, pImage, nWidth, nRows);
}

void CRgb24Converter::ConvertWordPairRows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride,
                                          uint32_t nRows, uint32_t nWidth) const
{
    const WordPairPlane plane = WordPairsOf(code, nStride, nRows);
    const uint8_t *pPairs = pSrc + plane.cbLuma;
    // Pixels past twice the pairs of a row (the last one of an odd row length) share its last pair.
    const uint32_t nKernelPixels = Min32(nWidth, plane.nPairs * 2);
    const DeepImageWalk walk = DeepWalkFor(code, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    const Rgb24DeepRowKernels *pKernels = walk.pKernels;
    const RowOrder order = walk.order;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = order.Row(k);
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        const uint8_t *pY = pSrc + size_t(y) * plane.cbRow;
        const uint32_t nPairRow = PairRowOf(code, plane, y);
        const uint8_t *pUV = pPairs + size_t(nPairRow) * plane.cbRow;
        uint32_t x = 0;
        if (pKernels)
        {
            uint32_t yNext = 0;
            const bool bAhead = order.Ahead(k, 1, &yNext);
            // P010's luma rows read forwards (streamed) are left to the hardware prefetcher: asking
            // for them measured slower.
            const bool bLumaAhead = bAhead && !(walk.bStreamed && code == INPUT_FORMAT_P010);
            const uint8_t *pNextY = pSrc + size_t(yNext) * plane.cbRow;
            // The coming pair rows: P210 has one a row, and each row asks for the next row's. P010
            // shares each between two rows, and the two rows before them ask for half of it each
            // (odd rows the first half), so that every row asks for as many lines (the whole pair
            // row every other row measured slower).
            const uint8_t *pNextUV = nullptr;
            size_t cbNextUV = 0;
            uint32_t yAhead = 0;
            if (code == INPUT_FORMAT_P210 && bAhead)
            {
                pNextUV = pPairs + size_t(PairRowOf(code, plane, yNext)) * plane.cbRow;
                cbNextUV = 2;
            }
            else if (order.Ahead(k, 2, &yAhead) && PairRowOf(code, plane, yAhead) != nPairRow)
            {
                pNextUV = pPairs + size_t(PairRowOf(code, plane, yAhead)) * plane.cbRow + (y % 2 ? 0 : nKernelPixels);
                cbNextUV = 1;
            }
            x = ConvertInSpans(
                nKernelPixels, m_nPrefetchSpan,
                [&](uint32_t x0, uint32_t n) {
                    return pKernels->pfnPlanarRow(pY + size_t(x0) * 2, pUV + size_t(x0) * 2, pOut + size_t(x0) * 3, n);
                },
                [&](uint32_t x0, uint32_t n) {
                    if (bLumaAhead)
                        PrefetchRow(pNextY + size_t(x0) * 2, size_t(n) * 2);
                    if (pNextUV)
                        PrefetchRow(pNextUV + x0 * cbNextUV, n * cbNextUV);
                });
        }
        for (; x < nWidth; ++x)
        {
            const size_t c = Min32(x / 2, plane.nPairs - 1);
            PutPixel10(pOut + size_t(x) * 3, Word10(pY, x), Word10(pUV, 2 * c), Word10(pUV, 2 * c + 1));
        }
    }
}

namespace
{
// The walk of a packed layout's rows (cbRow bytes each) into the bottom-up image: the row
// kernel's leading pixels where the path has one (pfnRow not null), then putPixel(pRow, x, pOut)
// for the rest.
template <class PutPixel>
void WalkPackedRows(const RowOrder &order, const uint8_t *pSrc, uint8_t *pDst, size_t cbRow, uint32_t nWidth,
                    uint32_t nKernelPixels, uint32_t nSpan, uint32_t (*pfnRow)(const uint8_t *, uint8_t *, uint32_t),
                    PutPixel putPixel)
{
    const uint32_t nRows = order.nRows;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = order.Row(k);
        const uint8_t *pRow = pSrc + size_t(y) * cbRow;
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        uint32_t x = 0;
        uint32_t yNext = 0;
        if (pfnRow)
        {
            const bool bAhead = order.Ahead(k, 1, &yNext);
            x = ConvertInSpans(
                nKernelPixels, nSpan,
                [&](uint32_t x0, uint32_t n) { return pfnRow(pRow + size_t(x0) * 4, pOut + size_t(x0) * 3, n); },
                [&](uint32_t x0, uint32_t n) {
                    if (bAhead)
                        PrefetchRow(pSrc + size_t(yNext) * cbRow + size_t(x0) * 4, size_t(n) * 4);
                });
        }
        for (; x < nWidth; ++x)
            putPixel(pRow, x, pOut + size_t(x) * 3);
    }
}
} // namespace

void CRgb24Converter::ConvertY210Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const uint32_t nPairs = nStride / 2;
    // Whole pairs only; a pixel past the last whole pair takes its chroma.
    const uint32_t nKernelPixels = Min32(nWidth, nPairs * 2) & ~1u;
    const DeepImageWalk walk = DeepWalkFor(INPUT_FORMAT_Y210, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    WalkPackedRows(walk.order, pSrc, pDst, size_t(nStride) * 4, nWidth, nKernelPixels, m_nPrefetchSpan,
                   walk.pKernels ? walk.pKernels->pfnY210Row : nullptr,
                   [&](const uint8_t *pRow, uint32_t x, uint8_t *pOut) {
                       const size_t c = Min32(x / 2, nPairs - 1);
                       PutPixel10(pOut, Word10(pRow, 2 * size_t(x)), Word10(pRow, 4 * c + 1), Word10(pRow, 4 * c + 3));
                   });
}

// v210 on a vector path: whole blocks of groups straight to the image where the path has a kernel
// for it (AVX-512); the rest a block of a row at a time unpacked into P210's words in two buffers on
// the stack, and converted from them by the P210 row kernel; the pixels either leaves go through
// the per-pixel step from the row itself. The block is a whole number of groups of 6 pixels and
// of the kernels' steps.
void CRgb24Converter::ConvertV210Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const size_t cbRow = RowPitchBytes(INPUT_FORMAT_V210, int32_t(nStride));
    const uint32_t V210_BLOCK_PIXELS = 192; // the direct kernel's block
    const uint32_t BLOCK = 1536;
    // 4 bytes of slack: the unpacking writes up to 4 bytes past its pixels.
    uint8_t abY[BLOCK * 2 + 4], abUV[BLOCK * 2 + 4];
    const RowOrder order = OrderOfRows(nRows);
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = order.Row(k);
        const uint8_t *pRow = pSrc + size_t(y) * cbRow;
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        uint32_t x0 = 0;
        uint32_t yNext = 0;
        const bool bAhead = m_pDeepKernels && order.Ahead(k, 1, &yNext);
        auto prefetch = [&](uint32_t x, uint32_t n) {
            if (bAhead)
                PrefetchRow(pSrc + size_t(yNext) * cbRow + size_t(x) / 6 * 16, (size_t(n) + 5) / 6 * 16);
        };
        if (m_pDeepKernels && m_pDeepKernels->pfnV210Row)
        {
            // Whole blocks straight to the image, in spans of whole blocks (so that each span
            // starts on a group); the rest through the words.
            const uint32_t nSpan = (m_nPrefetchSpan + V210_BLOCK_PIXELS - 1) / V210_BLOCK_PIXELS * V210_BLOCK_PIXELS;
            x0 = ConvertInSpans(
                nWidth / V210_BLOCK_PIXELS * V210_BLOCK_PIXELS, nSpan,
                [&](uint32_t x, uint32_t n) {
                    return m_pDeepKernels->pfnV210Row(pRow + size_t(x) / 6 * 16, pOut + size_t(x) * 3, n);
                },
                prefetch);
            prefetch(x0, nWidth - x0);
        }
        else
            prefetch(0, nWidth);
        for (; m_pDeepKernels && x0 < nWidth; x0 += BLOCK)
        {
            const uint32_t n = Min32(BLOCK, nWidth - x0);
            const uint32_t nWords = m_pDeepKernels->pfnV210ToWords(pRow + size_t(x0) / 6 * 16, abY, abUV, n);
            const uint32_t nDone = m_pDeepKernels->pfnPlanarRow(abY, abUV, pOut + size_t(x0) * 3, nWords);
            if (nDone < n)
            {
                x0 += nDone;
                break;
            }
        }
        for (uint32_t x = x0; x < nWidth; ++x)
        {
            const size_t c = size_t(x / 2) * 4;
            PutPixel10(pOut + size_t(x) * 3, V210Sample(pRow, 2 * size_t(x) + 1), V210Sample(pRow, c),
                       V210Sample(pRow, c + 2));
        }
    }
}

void CRgb24Converter::ConvertAyuvRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const DeepImageWalk walk = DeepWalkFor(INPUT_FORMAT_AYUV, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    WalkPackedRows(walk.order, pSrc, pDst, size_t(nStride) * 4, nWidth, nWidth, m_nPrefetchSpan,
                   walk.pKernels ? walk.pKernels->pfnAyuvRow : nullptr,
                   [&](const uint8_t *pRow, uint32_t x, uint8_t *pOut) {
                       const uint8_t *p = pRow + size_t(x) * 4;
                       PutPixel(pOut, p[2], p[1], p[0]);
                   });
}
