// The layouts beyond the filter's first four. NV12, UYVY and (on the AVX2 and AVX-512 paths) YVYU
// have row kernels of their own; on the SSE paths YVYU reuses the YUY2 kernel: a row is repacked
// into its order in a small buffer on the stack, a block at a time, so that those paths give the
// per-pixel step's bytes by construction of the kernel they feed.
#include "Rgb24Converter.h"

#include "Rgb24DeepKernels.h"
#include "Rgb24Kernels.h"
#include "Rgb24RowWalk.h"

#include <cstddef>

namespace
{
// Where the bytes of a macro-pixel of the packed 4:2:2 layouts are.
struct PackedOrder
{
    uint8_t y0, u, y1, v;
};

PackedOrder PackedOrderOf(InputFormatCode code)
{
    if (code == INPUT_FORMAT_UYVY)
        return PackedOrder{1, 0, 3, 2};
    return PackedOrder{0, 3, 2, 1}; // YVYU
}

// NV12's pair plane: rows of nStride bytes holding nStride / 2 whole pairs, half as many rows as
// the luma plane (the plane is nStride x nRows / 2 bytes, so with an odd row count it may end
// inside a row; only whole rows are used).
struct PairPlane
{
    uint64_t cbLuma;
    uint32_t nPairs; // whole pairs in a row
    uint32_t nRows;  // whole rows in the plane
};

PairPlane Nv12Pairs(uint64_t nStride, uint64_t nRows)
{
    PairPlane p;
    p.cbLuma = nStride * nRows;
    p.nPairs = uint32_t(nStride / 2);
    p.nRows = uint32_t(p.cbLuma / 2 / nStride);
    return p;
}

uint8_t Expand5(uint32_t v)
{
    return uint8_t(v << 3 | v >> 2);
}

uint8_t Expand6(uint32_t v)
{
    return uint8_t(v << 2 | v >> 4);
}

// Pixels a repacked block holds: the stack buffer stays a few kilobytes.
const uint32_t PACKED_BLOCK_PIXELS = 1024;
} // namespace

uint64_t CRgb24Converter::OtherLayoutBytesRead(InputFormatCode code, uint64_t S, uint64_t W, uint64_t H)
{
    switch (code)
    {
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_HDYC:
        // An odd width's last pixel reads U, Y0, V: three bytes of its macro-pixel.
        return S * 2 * (H - 1) + (W % 2 ? 2 * (W - 1) + 3 : 2 * W);
    case INPUT_FORMAT_NV12: {
        const PairPlane plane = Nv12Pairs(S, H);
        if (plane.nPairs == 0 || plane.nRows == 0)
            return 0;
        const uint64_t lastRow = Min32(uint32_t((H - 1) / 2), plane.nRows - 1);
        const uint64_t lastPair = Min32(uint32_t((W - 1) / 2), plane.nPairs - 1);
        return plane.cbLuma + lastRow * S + lastPair * 2 + 2;
    }
    case INPUT_FORMAT_Y800:
        return S * (H - 1) + W;
    case INPUT_FORMAT_RGB565:
    case INPUT_FORMAT_RGB555: {
        const uint64_t cbPitch = RowPitchBytes(code, int32_t(S));
        return cbPitch == 0 ? 0 : cbPitch * (H - 1) + W * 2;
    }
    default:
        return DeepLayoutBytesRead(code, S, W, H);
    }
}

bool CRgb24Converter::ConvertOtherLayout(InputFormatCode code, uint32_t S, uint32_t W, uint32_t H,
                                         const uint8_t *pFrame, uint8_t *pImage) const
{
    switch (code)
    {
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU:
        ConvertPackedRows(code, pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_HDYC:
        ConvertPackedRows(INPUT_FORMAT_UYVY, pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_NV12:
        ConvertNv12Rows(pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_Y800:
        ConvertGreyRows(pFrame, pImage, S, H, W);
        return true;
    case INPUT_FORMAT_RGB565:
    case INPUT_FORMAT_RGB555:
        ConvertRgb16Rows(code, pFrame, pImage, S, H, W);
        return true;
    default:
        return ConvertDeepLayout(code, S, W, H, pFrame, pImage);
    }
}

void CRgb24Converter::ConvertPackedRows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride,
                                        uint32_t nRows, uint32_t nWidth) const
{
    const PackedOrder order = PackedOrderOf(code);
    const size_t cbRow = size_t(nStride) * 2;
    // The pixels x..nEnd - 1 of a row through the tables.
    auto putPixels = [&](const uint8_t *pRow, uint8_t *pOut, uint32_t x, uint32_t nEnd) {
        for (; x < nEnd; ++x)
        {
            const uint8_t *pMacro = pRow + size_t(x) / 2 * 4;
            PutPixel(pOut + size_t(x) * 3, pMacro[x & 1 ? order.y1 : order.y0], pMacro[order.u], pMacro[order.v]);
        }
    };
    // Whole macro-pixels only: an odd width's last one may end outside the frame.
    const uint32_t nKernelPixels = nWidth & ~1u;
    uint8_t abYuy2[PACKED_BLOCK_PIXELS * 2];
    const ImageWalk walk = WalkFor(code, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    const Rgb24RowKernels *pKernels = walk.pKernels;
    const RowOrder rows = walk.order;
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = rows.Row(k);
        const uint8_t *pRow = pSrc + size_t(y) * cbRow;
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        uint32_t yNext = 0;
        const bool bAhead = pKernels && rows.Ahead(k, 1, &yNext);
        auto prefetch = [&](uint32_t x0, uint32_t n) {
            if (bAhead)
                PrefetchRow(pSrc + size_t(yNext) * cbRow + size_t(x0) * 2, size_t(n) * 2);
        };
        const auto pfnRow = !pKernels                     ? nullptr
                            : code == INPUT_FORMAT_UYVY ? pKernels->pfnUyvyRow
                                                        : pKernels->pfnYvyuRow;
        if (!pKernels)
            putPixels(pRow, pOut, 0, nWidth);
        else if (pfnRow)
            putPixels(pRow, pOut,
                      ConvertInSpans(
                          nKernelPixels, m_nPrefetchSpan,
                          [&](uint32_t x0, uint32_t n) {
                              return pfnRow(pRow + size_t(x0) * 2, pOut + size_t(x0) * 3, n);
                          },
                          prefetch),
                      nWidth);
        else
        {
            prefetch(0, nWidth);
            for (uint32_t x0 = 0; x0 < nWidth; x0 += PACKED_BLOCK_PIXELS)
            {
                const uint32_t n = Min32(PACKED_BLOCK_PIXELS, nWidth - x0);
                const uint32_t cbDone = pKernels->pfnYvyuToYuy2(pRow + size_t(x0) * 2, abYuy2, n / 2 * 4);
                const uint32_t x = pKernels->pfnYuy2Row(abYuy2, pOut + size_t(x0) * 3, cbDone / 2);
                putPixels(pRow, pOut, x0 + x, x0 + n);
            }
        }
    }
}

void CRgb24Converter::ConvertNv12Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const PairPlane plane = Nv12Pairs(nStride, nRows);
    const uint8_t *pPairs = pSrc + plane.cbLuma;
    // Pixels past twice the pairs of a row (the last one of an odd row length) share its last pair.
    const uint32_t nKernelPixels = Min32(nWidth, plane.nPairs * 2);
    const ImageWalk walk = WalkFor(INPUT_FORMAT_NV12, pDst, nWidth, nRows);
    const StreamedRowsFence fence{walk.bStreamed};
    const RowOrder order = walk.order;
    // Pairs on the streamed walk only: with ordinary stores they measured slower (docs/colour.md).
    const auto pfnPair = walk.bStreamed && m_bPairRows ? walk.pKernels->pfnNv12RowPair : nullptr;
    for (uint32_t k = 0; k < nRows;)
    {
        const uint32_t y = order.Row(k);
        const uint8_t *pUV = pPairs + size_t(Min32(y / 2, plane.nRows - 1)) * nStride;
        // Rows 2j and 2j + 1 share pair row j, and either order visits them one after the other:
        // the partner y ^ 1 is the next row visited whenever it is in the frame.
        const uint32_t nStep = pfnPair && (y ^ 1) < nRows ? 2 : 1;
        uint32_t x = 0;
        if (walk.pKernels)
        {
            for (uint32_t j = 2; j < 2 + nStep; ++j)
            {
                uint32_t yNext;
                if (!order.Ahead(k, j, &yNext))
                    break;
                PrefetchRow(pSrc + size_t(yNext) * nStride, nWidth);
                if (j == 2)
                    PrefetchRow(pPairs + size_t(Min32(yNext / 2, plane.nRows - 1)) * nStride, nKernelPixels);
            }
            if (nStep == 2)
                x = pfnPair(pSrc + size_t(y) * nStride, pSrc + size_t(y ^ 1) * nStride, pUV,
                            pDst + size_t(nRows - 1 - y) * nWidth * 3,
                            pDst + size_t(nRows - 1 - (y ^ 1)) * nWidth * 3, nKernelPixels);
        }
        for (uint32_t j = 0; j < nStep; ++j)
        {
            const uint32_t yRow = j ? y ^ 1 : y;
            const uint8_t *pY = pSrc + size_t(yRow) * nStride;
            uint8_t *pOut = pDst + size_t(nRows - 1 - yRow) * nWidth * 3;
            uint32_t xRow = nStep == 2 ? x : walk.pKernels ? walk.pKernels->pfnNv12Row(pY, pUV, pOut, nKernelPixels) : 0;
            for (; xRow < nWidth; ++xRow)
            {
                const uint8_t *pPair = pUV + size_t(Min32(xRow / 2, plane.nPairs - 1)) * 2;
                PutPixel(pOut + size_t(xRow) * 3, pY[xRow], pPair[0], pPair[1]);
            }
        }
        k += nStep;
    }
}

void CRgb24Converter::ConvertGreyRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                                      uint32_t nWidth) const
{
    const RowOrder order = OrderOfRows(nRows);
    for (uint32_t k = 0; k < nRows; ++k)
    {
        const uint32_t y = order.Row(k);
        const uint8_t *pRow = pSrc + size_t(y) * nStride;
        uint8_t *pOut = pDst + size_t(nRows - 1 - y) * nWidth * 3;
        uint32_t x = 0;
        uint32_t yNext;
        if (m_pDeepKernels)
        {
            if (order.Ahead(k, 1, &yNext))
                PrefetchRow(pSrc + size_t(yNext) * nStride, nWidth);
            x = m_pDeepKernels->pfnGreyRow(pRow, pOut, nWidth);
        }
        for (; x < nWidth; ++x)
            PutGrey(pOut + size_t(x) * 3, pRow[x]);
    }
}

void CRgb24Converter::ConvertRgb16Rows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride,
                                       uint32_t nRows, uint32_t nWidth) const
{
    const size_t cbPitch = RowPitchBytes(code, int32_t(nStride));
    const bool b565 = code == INPUT_FORMAT_RGB565;
    const auto pfnRow = !m_pDeepKernels ? nullptr : b565 ? m_pDeepKernels->pfnRgb565Row : m_pDeepKernels->pfnRgb555Row;
    for (uint32_t r = 0; r < nRows; ++r)
    {
        const uint8_t *pIn = pSrc + r * cbPitch;
        const uint32_t nDone = pfnRow ? pfnRow(pIn, pDst, nWidth) : 0;
        pIn += size_t(nDone) * 2;
        pDst += size_t(nDone) * 3;
        for (uint32_t x = nDone; x < nWidth; ++x, pIn += 2, pDst += 3)
        {
            const uint32_t v = uint32_t(pIn[0]) | uint32_t(pIn[1]) << 8;
            pDst[0] = Expand5(v & 31);
            pDst[1] = b565 ? Expand6(v >> 5 & 63) : Expand5(v >> 5 & 31);
            pDst[2] = Expand5(b565 ? v >> 11 : v >> 10 & 31);
        }
    }
}
