#include "SnapshotImage.h"
#include "Rgb24Kernels.h"
#include "SnapshotWiden.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace
{
#if QRX_SNAPSHOT_WIDEN_SSSE3
const CpuVectorFeatures &Features()
{
    static const CpuVectorFeatures features = DetectCpuVectorFeatures();
    return features;
}
#endif

void PrefetchBytes(const uint8_t *p, size_t cb)
{
#if QRX_SNAPSHOT_WIDEN_SSSE3
    if (Features().bSsse3)
        PrefetchBytesSse(p, cb);
#else
    (void)p;
    (void)cb;
#endif
}

// One edge pair of the target rectangle against the bitmap's extent; false when it reaches out.
bool Span(int32_t nLow, int32_t nHigh, int32_t nExtent, int32_t *pStart, int32_t *pCount)
{
    if (nHigh == 0)
    {
        *pStart = 0;
        *pCount = nExtent;
        return true;
    }
    if (nLow < 0 || nHigh <= nLow || nHigh > nExtent)
        return false;
    *pStart = nLow;
    *pCount = nHigh - nLow;
    return true;
}

uint32_t BytesPerPixel(SnapshotPixelFormat format)
{
    return format == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3;
}

// Places one converted row (nWidth pixels of 3 bytes) in the image's pixel format.
void PutRow(const uint8_t *pRgb, uint8_t *pOut, int32_t nWidth, SnapshotPixelFormat format)
{
    if (format == SNAPSHOT_IMAGE_BGR24)
    {
        std::memcpy(pOut, pRgb, size_t(nWidth) * 3);
        return;
    }
    // The vector widening takes the bulk; four bytes read for three take the rest but the last
    // pixel, which is widened on its own so that no byte past the row is read.
    int32_t x = 0;
#if QRX_SNAPSHOT_WIDEN_SSSE3
    const CpuVectorFeatures &features = Features();
    if (features.bAvx2)
    {
        x = int32_t(WidenBgr24ToBgra32Avx2(pRgb, pOut, uint32_t(nWidth)));
        pRgb += size_t(x) * 3;
        pOut += size_t(x) * 4;
    }
    if (features.bSsse3)
    {
        const int32_t n = int32_t(WidenBgr24ToBgra32Ssse3(pRgb, pOut, uint32_t(nWidth - x)));
        x += n;
        pRgb += size_t(n) * 3;
        pOut += size_t(n) * 4;
    }
#endif
    for (; x + 1 < nWidth; ++x, pRgb += 3, pOut += 4)
    {
        uint32_t v;
        std::memcpy(&v, pRgb, 4);
        v |= 0xff000000u;
        std::memcpy(pOut, &v, 4);
    }
    if (x < nWidth)
    {
        pOut[0] = pRgb[0];
        pOut[1] = pRgb[1];
        pOut[2] = pRgb[2];
        pOut[3] = 0xff;
    }
}

void PutPaddedRow(const uint8_t *pRgb, uint8_t *pOut, const SnapshotImagePlan &plan)
{
    PutRow(pRgb, pOut, plan.nWidth, plan.layout.nPixelFormat);
    const size_t cbPixels = size_t(plan.nWidth) * (plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3);
    std::memset(pOut + cbPixels, 0, plan.cbRow - cbPixels);
}

// The image row (counted in the image's own order) that shows picture row y, or -1 when the
// rectangle leaves that row out.
int32_t ImageRowOf(const SnapshotImagePlan &plan, int32_t y)
{
    if (y < plan.nTop || y >= plan.nTop + plan.nHeight)
        return -1;
    return plan.layout.bTopDown ? y - plan.nTop : plan.nTop + plan.nHeight - 1 - y;
}

// YV12 on a vector path: each row's bulk goes through the converter's own row kernel, straight
// from the frame's planes into the image (BGR24 from the left edge) or into one working row, so
// that no row is gathered. A pixel's colour depends on its own three bytes alone, so the kernel
// gives the bytes the conversion of the whole frame gives. The few pixels the kernel leaves at
// the end of a row are converted by the converter's own call from a small frame of two copies
// of that end of the row, started on an even column so that the chroma columns line up.
SnapshotWriteResult WriteYv12ByKernel(const CRgb24Converter &converter, const Rgb24RowKernels &kernels,
                                      const SnapshotImagePlan &plan, const uint8_t *pFrame, uint8_t *pImage)
{
    const size_t S = size_t(plan.nStride);
    const size_t cbLuma = S * size_t(plan.nRows);
    const size_t cbPlane = cbLuma / 4;
    const size_t cbChromaRow = S / 2;
    const size_t nChromaRows = cbPlane / cbChromaRow;
    const int32_t nRight = plan.nLeft + plan.nWidth;
    const size_t cbRgbRow = size_t(nRight) * 3;
    const uint32_t nKernelPixels = uint32_t(std::min(size_t(nRight), cbChromaRow * 2));
    // The end's small frame starts at most at the column that leaves it two columns, one chroma
    // byte, of its own.
    const size_t nLastStart = (S - 2) & ~size_t(1);
    // BGRA32 from an even column goes straight into the image through the kernel's 4-byte
    // stores, as BGR24 from the left edge does through its 3-byte ones: no row to widen.
    const bool bBgra = plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 && kernels.pfnYv12RowBgra &&
                       plan.nLeft % 2 == 0 && nKernelPixels > uint32_t(plan.nLeft);
    const bool bDirect = bBgra || (plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGR24 && plan.nLeft == 0);
    const auto pfnRow = bBgra ? kernels.pfnYv12RowBgra : kernels.pfnYv12Row;
    const uint32_t nBase = bBgra ? uint32_t(plan.nLeft) : 0;
    const size_t cbOut = bBgra ? 4 : 3;
    const uint32_t nRun = nKernelPixels - nBase;
    std::unique_ptr<uint8_t[]> pEnd(new (std::nothrow) uint8_t[2 * S + 2 * cbChromaRow]());
    std::unique_ptr<uint8_t[]> pEndRgb(new (std::nothrow) uint8_t[2 * cbRgbRow]);
    std::unique_ptr<uint8_t[]> pRgb(bDirect ? nullptr : new (std::nothrow) uint8_t[cbRgbRow]);
    if (!pEnd || !pEndRgb || (!bDirect && !pRgb))
        return SNAPSHOT_WRITE_NO_MEMORY;
    const uint8_t *pVPlane = pFrame + cbLuma;
    const uint8_t *pUPlane = pVPlane + cbPlane;
    const size_t cbPixels = size_t(plan.nWidth) * BytesPerPixel(plan.layout.nPixelFormat);
    // The image is written forwards, where its stores are cheapest, whichever way that walks the
    // frame.
    for (int32_t i = 0; i < plan.nHeight; ++i)
    {
        const int32_t y = plan.layout.bTopDown ? plan.nTop + i : plan.nTop + plan.nHeight - 1 - i;
        uint8_t *pOut = pImage + size_t(i) * plan.cbRow;
        uint8_t *pDst = bDirect ? pOut : pRgb.get();
        const size_t cbChromaOffset = std::min(size_t(y / 2), nChromaRows - 1) * cbChromaRow;
        const uint8_t *pY = pFrame + size_t(y) * S;
        const uint8_t *pV = pVPlane + cbChromaOffset;
        const uint8_t *pU = pUPlane + cbChromaOffset;
        // x counts from nBase, an even column, so that chroma byte x / 2 is the pixel's own.
        uint32_t x = pfnRow(pY + nBase, pU + nBase / 2, pV + nBase / 2, pDst, nRun);
        if (x < nRun && nRun > 64)
        {
            // The kernel stops short of a whole block: once more over the row's last pixels,
            // from an even column, converting some of them twice to the same bytes. A kernel may
            // write any bytes past the pixels it converts as far as the pixels it was given, so
            // the row is right only as far as this run's end, even where the first one reached
            // farther.
            const uint32_t xs = std::min(x, (nRun - 64) & ~1u);
            const uint32_t c = (nBase + xs) / 2;
            x = xs + pfnRow(pY + nBase + xs, pU + c, pV + c, pDst + size_t(xs) * cbOut, nRun - xs);
        }
        const size_t xa = size_t(nBase) + x;
        if (xa < size_t(nRight))
        {
            const size_t x0 = std::min(xa & ~size_t(1), nLastStart);
            const size_t S2 = S - x0;
            const size_t nEnd = size_t(nRight) - x0;
            const size_t cbEndChroma = std::min(S2 / 2, (nEnd - 1) / 2 + 1);
            uint8_t *pSmall = pEnd.get();
            std::memcpy(pSmall, pY + x0, nEnd);
            std::memcpy(pSmall + S2, pY + x0, nEnd);
            std::memcpy(pSmall + 2 * S2, pV + x0 / 2, cbEndChroma);
            std::memcpy(pSmall + 2 * S2 + S2 / 2, pU + x0 / 2, cbEndChroma);
            converter.ConvertFrameToRgb24(INPUT_FORMAT_YV12, int32_t(S2), int32_t(nEnd), 2, pSmall,
                                          uint32_t(2 * S2 + 2 * (S2 / 2)), pEndRgb.get(), uint32_t(2 * nEnd * 3));
            const uint8_t *pEndPixels = pEndRgb.get() + (xa - x0) * 3;
            if (bBgra)
                PutRow(pEndPixels, pDst + size_t(x) * 4, int32_t(size_t(nRight) - xa), SNAPSHOT_IMAGE_BGRA32);
            else
                std::memcpy(pDst + xa * 3, pEndPixels, (size_t(nRight) - xa) * 3);
        }
        if (!bDirect)
            PutRow(pRgb.get() + size_t(plan.nLeft) * 3, pOut, plan.nWidth, plan.layout.nPixelFormat);
        std::memset(pOut + cbPixels, 0, plan.cbRow - cbPixels);
    }
    return SNAPSHOT_WRITE_OK;
}

// YV12 rows 2k and 2k+1 share chroma row k: each pair is gathered into a frame of two rows of
// its own (luma, one V row, one U row, as the layout keeps them) and converted by the same call
// as a whole frame, which gives the same bytes the whole frame's conversion gives those rows.
SnapshotWriteResult WriteYv12ByRowPairs(const CRgb24Converter &converter, const SnapshotImagePlan &plan,
                                        const uint8_t *pFrame, uint8_t *pImage)
{
    const size_t S = size_t(plan.nStride);
    const size_t cbLuma = S * size_t(plan.nRows);
    const size_t cbPlane = cbLuma / 4;
    const size_t cbChromaRow = S / 2;
    const size_t nChromaRows = cbPlane / cbChromaRow;
    const int32_t nRight = plan.nLeft + plan.nWidth;
    // Only the bytes the conversion reads: the visible part of each row.
    const size_t cbLumaUsed = size_t(nRight);
    const size_t cbChromaUsed = std::min(cbChromaRow, size_t(nRight - 1) / 2 + 1);
    const size_t cbPair = 2 * S + 2 * cbChromaRow;
    const size_t cbRgbRow = size_t(nRight) * 3;
    // Two image rows the conversion can write itself: BGR24 from the left edge. It writes them
    // back to back; DIB rows then move the second one up to its padded place.
    const bool bDirect = plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGR24 && plan.nLeft == 0;
    std::unique_ptr<uint8_t[]> pPair(new (std::nothrow) uint8_t[cbPair]());
    std::unique_ptr<uint8_t[]> pRgb(new (std::nothrow) uint8_t[2 * cbRgbRow]);
    if (!pPair || !pRgb)
        return SNAPSHOT_WRITE_NO_MEMORY;
    const uint8_t *pV = pFrame + cbLuma;
    const uint8_t *pU = pV + cbPlane;
    for (int32_t k = plan.nTop / 2; 2 * k < plan.nTop + plan.nHeight; ++k)
    {
        const int32_t y0 = 2 * k;
        const int32_t y1 = std::min(y0 + 1, plan.nRows - 1);
        const size_t cbChromaOffset = std::min(size_t(k), nChromaRows - 1) * cbChromaRow;
        // The conversion flips: its first row comes from the pair's second. Gathered in the
        // image's order, the two rows come out in that order and can go straight to the image.
        const int32_t yFirst = plan.layout.bTopDown ? y1 : y0;
        const int32_t ySecond = plan.layout.bTopDown ? y0 : y1;
        std::memcpy(pPair.get(), pFrame + size_t(yFirst) * S, cbLumaUsed);
        std::memcpy(pPair.get() + S, pFrame + size_t(ySecond) * S, cbLumaUsed);
        std::memcpy(pPair.get() + 2 * S, pV + cbChromaOffset, cbChromaUsed);
        std::memcpy(pPair.get() + 2 * S + cbChromaRow, pU + cbChromaOffset, cbChromaUsed);
        const int32_t iFirst = ImageRowOf(plan, ySecond);
        const int32_t iSecond = y1 == y0 ? -1 : ImageRowOf(plan, yFirst);
        if (bDirect && iFirst >= 0 && iSecond == iFirst + 1)
        {
            uint8_t *pOut = pImage + size_t(iFirst) * plan.cbRow;
            converter.ConvertFrameToRgb24(INPUT_FORMAT_YV12, plan.nStride, nRight, 2, pPair.get(), uint32_t(cbPair),
                                          pOut, 2 * plan.cbRow);
            const size_t cbPad = plan.cbRow - cbRgbRow;
            if (cbPad != 0)
            {
                std::memmove(pOut + plan.cbRow, pOut + cbRgbRow, cbRgbRow);
                std::memset(pOut + cbRgbRow, 0, cbPad);
                std::memset(pOut + plan.cbRow + cbRgbRow, 0, cbPad);
            }
            continue;
        }
        converter.ConvertFrameToRgb24(INPUT_FORMAT_YV12, plan.nStride, nRight, 2, pPair.get(), uint32_t(cbPair),
                                      pRgb.get(), uint32_t(2 * cbRgbRow));
        const int32_t rows[2] = {iFirst, iSecond};
        for (int r = 0; r < 2; ++r)
            if (rows[r] >= 0)
                PutPaddedRow(pRgb.get() + size_t(r) * cbRgbRow + size_t(plan.nLeft) * 3,
                             pImage + size_t(rows[r]) * plan.cbRow, plan);
    }
    return SNAPSHOT_WRITE_OK;
}
// The other layouts: the whole frame as far as the rectangle's right edge is converted once, in
// the conversion's own row order (YUV flipped, RGB as stored), and the rectangle's rows are
// placed from it. One working image per call, no per-layout row walking to get wrong.
SnapshotWriteResult WriteThroughWholeFrame(const CRgb24Converter &converter, const SnapshotImagePlan &plan,
                                           const uint8_t *pFrame, uint32_t cbFrame, uint8_t *pImage)
{
    const int32_t nRight = plan.nLeft + plan.nWidth;
    const size_t cbRgbRow = size_t(nRight) * 3;
    const size_t cbRgb = cbRgbRow * size_t(plan.nRows);
    std::unique_ptr<uint8_t[]> pRgb(new (std::nothrow) uint8_t[cbRgb]);
    if (!pRgb)
        return SNAPSHOT_WRITE_NO_MEMORY;
    if (!converter.ConvertFrameToRgb24(plan.code, plan.nStride, nRight, plan.nRows, pFrame, cbFrame, pRgb.get(),
                                       uint32_t(cbRgb)))
        return SNAPSHOT_WRITE_SHORT_FRAME;
    const bool bFlipped = IsYuvLayout(plan.code);
    for (int32_t y = plan.nTop; y < plan.nTop + plan.nHeight; ++y)
    {
        const int32_t nStored = plan.bStoredTopDown ? y : plan.nRows - 1 - y;
        const int32_t nConverted = bFlipped ? plan.nRows - 1 - nStored : nStored;
        PutPaddedRow(pRgb.get() + size_t(nConverted) * cbRgbRow + size_t(plan.nLeft) * 3,
                     pImage + size_t(ImageRowOf(plan, y)) * plan.cbRow, plan);
    }
    return SNAPSHOT_WRITE_OK;
}
} // namespace

SnapshotPlanResult PlanSnapshotImage(InputFormatCode code, const VideoHeaderFields &fields,
                                     const SnapshotImageLayout &layout, SnapshotImagePlan *pPlan)
{
    if (layout.nPixelFormat != SNAPSHOT_IMAGE_BGR24 && layout.nPixelFormat != SNAPSHOT_IMAGE_BGRA32)
        return SNAPSHOT_PLAN_NO_IMAGE;
    if (code == INPUT_FORMAT_NONE)
        return SNAPSHOT_PLAN_NO_IMAGE;
    if (fields.nBitmapWidth <= 0 || fields.nBitmapHeight == 0 || fields.nBitmapHeight == INT32_MIN)
        return SNAPSHOT_PLAN_NO_IMAGE;
    SnapshotImagePlan plan;
    plan.code = code;
    plan.nStride = fields.nBitmapWidth;
    plan.nRows = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    plan.bStoredTopDown = IsYuvLayout(code) || fields.nBitmapHeight < 0;
    if (!Span(fields.nTargetLeft, fields.nTargetRight, plan.nStride, &plan.nLeft, &plan.nWidth) ||
        !Span(fields.nTargetTop, fields.nTargetBottom, plan.nRows, &plan.nTop, &plan.nHeight))
        return SNAPSHOT_PLAN_RECT_OUTSIDE;
    plan.layout = layout;

    // The image reads columns up to the rectangle's right edge of every frame row it needs; the
    // whole frame's rows, so that YV12 finds its chroma planes where the frame keeps them.
    plan.cbFrameRead = CRgb24Converter::FrameBytesRead(code, plan.nStride, plan.nLeft + plan.nWidth, plan.nRows);
    if (plan.cbFrameRead == 0)
        return SNAPSHOT_PLAN_NO_IMAGE;
    uint64_t cbRow = uint64_t(plan.nWidth) * BytesPerPixel(layout.nPixelFormat);
    if (layout.bDibRows)
        cbRow = (cbRow + 3) & ~uint64_t(3);
    const uint64_t cbImage = cbRow * uint64_t(plan.nHeight);
    if (cbImage > INT32_MAX)
        return SNAPSHOT_PLAN_NO_IMAGE;
    plan.cbRow = uint32_t(cbRow);
    plan.cbImage = uint32_t(cbImage);
    *pPlan = plan;
    return SNAPSHOT_PLAN_OK;
}

SnapshotWriteResult WriteSnapshotImage(const CRgb24Converter &converter, const SnapshotImagePlan &plan,
                                       const uint8_t *pFrame, uint32_t cbFrame, uint8_t *pImage, uint32_t cbImage)
{
    if (!pFrame || !pImage || cbImage < plan.cbImage)
        return SNAPSHOT_WRITE_BAD_ARGUMENT;
    if (cbFrame < plan.cbFrameRead)
        return SNAPSHOT_WRITE_SHORT_FRAME;

    const int32_t nRight = plan.nLeft + plan.nWidth;
    const size_t cbRgbRow = size_t(nRight) * 3;
    const bool bPacked24 = plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGR24 && plan.cbRow == plan.nWidth * 3u;

    if (plan.code != INPUT_FORMAT_YUY2 && plan.code != INPUT_FORMAT_YV12 && plan.code != INPUT_FORMAT_RGB24 &&
        plan.code != INPUT_FORMAT_RGB32)
        return WriteThroughWholeFrame(converter, plan, pFrame, cbFrame, pImage);
    if (plan.code == INPUT_FORMAT_YV12)
    {
        // The conversion's own order for YV12 is bottom-up: when that is what is asked for, over
        // the whole frame, it writes the image itself.
        const bool bWholeFrame = plan.nLeft == 0 && plan.nTop == 0 && plan.nHeight == plan.nRows;
        if (bWholeFrame && bPacked24 && !plan.layout.bTopDown)
            return converter.ConvertFrameToRgb24(plan.code, plan.nStride, plan.nWidth, plan.nRows, pFrame, cbFrame,
                                                 pImage, plan.cbImage)
                       ? SNAPSHOT_WRITE_OK
                       : SNAPSHOT_WRITE_SHORT_FRAME;
        if (const Rgb24RowKernels *pKernels = converter.Kernels())
            return WriteYv12ByKernel(converter, *pKernels, plan, pFrame, pImage);
        return WriteYv12ByRowPairs(converter, plan, pFrame, pImage);
    }

    // YUY2 and RGB rows stand alone. When the image runs in the conversion's own order (bottom-up
    // from YUY2 and from RGB24 stored bottom-up, top-down from RGB24 stored top-down) with packed
    // BGR24 rows from the left edge, the conversion of the rectangle's rows is the image itself:
    // one call writes it, with the conversion's own walk over the frame. RGB32 rows are placed
    // here in every layout: the conversion only keeps the first three bytes of each pixel, which
    // a shuffle does for a third of its byte-by-byte cost.
    const uint32_t cbPitch = RowPitchBytes(plan.code, plan.nStride);
    const int32_t nFirstStored = plan.bStoredTopDown ? plan.nTop : plan.nRows - plan.nTop - plan.nHeight;
    const bool bNaturalOrder =
        plan.code == INPUT_FORMAT_YUY2 ? !plan.layout.bTopDown : plan.layout.bTopDown == plan.bStoredTopDown;
    if (bPacked24 && plan.nLeft == 0 && bNaturalOrder && plan.code != INPUT_FORMAT_RGB32)
    {
        const size_t cbOffset = size_t(nFirstStored) * cbPitch;
        return converter.ConvertFrameToRgb24(plan.code, plan.nStride, plan.nWidth, plan.nHeight, pFrame + cbOffset,
                                             cbFrame - uint32_t(cbOffset), pImage, plan.cbImage)
                   ? SNAPSHOT_WRITE_OK
                   : SNAPSHOT_WRITE_SHORT_FRAME;
    }

    // Otherwise each row is converted on its own, straight into the image when its pixels need no
    // placing, otherwise through one working row.
    std::unique_ptr<uint8_t[]> pRow;
    if ((plan.layout.nPixelFormat != SNAPSHOT_IMAGE_BGR24 || plan.nLeft != 0) && plan.code != INPUT_FORMAT_RGB32)
    {
        pRow.reset(new (std::nothrow) uint8_t[cbRgbRow]);
        if (!pRow)
            return SNAPSHOT_WRITE_NO_MEMORY;
    }
    const size_t cbPixels = size_t(plan.nWidth) * BytesPerPixel(plan.layout.nPixelFormat);
    const bool bReversed = plan.layout.bTopDown != plan.bStoredTopDown;
    const size_t cbRowRead = size_t(nRight) * (plan.code == INPUT_FORMAT_YUY2    ? 2
                                               : plan.code == INPUT_FORMAT_RGB24 ? 3
                                                                                 : 4);
    const Rgb24RowKernels *pKernels = converter.Kernels();
    // YUY2 to BGRA32 from an even column: the kernel's 4-byte stores straight into the image,
    // the pairs it leaves through the converter's call and the widening.
    const auto pfnBgraRow = plan.code == INPUT_FORMAT_YUY2 && plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 &&
                                    plan.nLeft % 2 == 0 && pKernels
                                ? pKernels->pfnYuy2RowBgra
                                : nullptr;
    // The image is written forwards, where its stores are cheapest, whichever way that walks the
    // frame. Walked backwards, the frame's rows are each read forwards, and the stream prefetcher
    // would learn every one anew: the next is asked for while this one converts, as in the
    // conversion's own walk.
    for (int32_t i = 0; i < plan.nHeight; ++i)
    {
        const int32_t nStored = bReversed ? nFirstStored + plan.nHeight - 1 - i : nFirstStored + i;
        if (bReversed && i + 1 < plan.nHeight)
            PrefetchBytes(pFrame + size_t(nStored - 1) * cbPitch, cbRowRead);
        const size_t cbOffset = size_t(nStored) * cbPitch;
        const uint8_t *pIn = pFrame + cbOffset;
        const uint32_t cbIn = cbFrame - uint32_t(cbOffset);
        uint8_t *pOut = pImage + size_t(i) * plan.cbRow;
        if (plan.code == INPUT_FORMAT_RGB32 && plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGR24)
            converter.NarrowRgb32Row(pIn + size_t(plan.nLeft) * 4, pOut, uint32_t(plan.nWidth));
        else if (plan.code == INPUT_FORMAT_RGB32 && plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32)
        {
            // The conversion keeps blue, green and red and drops the fourth byte: in place of
            // that byte goes the alpha, with no working row.
            const uint8_t *pPixels = pIn + size_t(plan.nLeft) * 4;
            int32_t x = 0;
#if QRX_SNAPSHOT_WIDEN_SSSE3
            if (Features().bSsse3)
                x = int32_t(CopyOpaqueBgra32Ssse3(pPixels, pOut, uint32_t(plan.nWidth)));
#endif
            for (; x < plan.nWidth; ++x)
            {
                uint32_t v;
                std::memcpy(&v, pPixels + size_t(x) * 4, 4);
                v |= 0xff000000u;
                std::memcpy(pOut + size_t(x) * 4, &v, 4);
            }
        }
        else if (pfnBgraRow)
        {
            const uint8_t *pPairs = pIn + size_t(plan.nLeft) * 2;
            const uint32_t x = pfnBgraRow(pPairs, pOut, uint32_t(plan.nWidth));
            if (x < uint32_t(plan.nWidth))
            {
                const int32_t nRest = plan.nWidth - int32_t(x);
                converter.ConvertFrameToRgb24(plan.code, nRest, nRest, 1, pPairs + size_t(x) * 2,
                                              cbIn - uint32_t(size_t(plan.nLeft + int32_t(x)) * 2), pRow.get(),
                                              uint32_t(cbRgbRow));
                PutRow(pRow.get(), pOut + size_t(x) * 4, nRest, SNAPSHOT_IMAGE_BGRA32);
            }
        }
        else if (pRow)
        {
            converter.ConvertFrameToRgb24(plan.code, plan.nStride, nRight, 1, pIn, cbIn, pRow.get(),
                                          uint32_t(cbRgbRow));
            PutRow(pRow.get() + size_t(plan.nLeft) * 3, pOut, plan.nWidth, plan.layout.nPixelFormat);
        }
        else
        {
            converter.ConvertFrameToRgb24(plan.code, plan.nStride, nRight, 1, pIn, cbIn, pOut, uint32_t(cbRgbRow));
        }
        std::memset(pOut + cbPixels, 0, plan.cbRow - cbPixels);
    }
    return SNAPSHOT_WRITE_OK;
}
