#include "SnapshotImage.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace
{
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
    for (int32_t x = 0; x < nWidth; ++x, pRgb += 3, pOut += 4)
    {
        pOut[0] = pRgb[0];
        pOut[1] = pRgb[1];
        pOut[2] = pRgb[2];
        pOut[3] = 0xff;
    }
}
} // namespace

SnapshotPlanResult PlanSnapshotImage(InputFormatCode code, const VideoHeaderFields &fields,
                                     const SnapshotImageLayout &layout, SnapshotImagePlan *pPlan)
{
    if (layout.nPixelFormat != SNAPSHOT_IMAGE_BGR24 && layout.nPixelFormat != SNAPSHOT_IMAGE_BGRA32)
        return SNAPSHOT_PLAN_NO_IMAGE;
    if (fields.nBitmapWidth <= 0 || fields.nBitmapHeight == 0 || fields.nBitmapHeight == INT32_MIN)
        return SNAPSHOT_PLAN_NO_IMAGE;
    SnapshotImagePlan plan;
    plan.code = code;
    plan.nStride = fields.nBitmapWidth;
    plan.nRows = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    plan.bStoredTopDown = code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_YV12 || fields.nBitmapHeight < 0;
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
        std::unique_ptr<uint8_t[]> pWhole(new (std::nothrow) uint8_t[cbRgbRow * size_t(plan.nRows)]);
        if (!pWhole)
            return SNAPSHOT_WRITE_NO_MEMORY;
        if (!converter.ConvertFrameToRgb24(plan.code, plan.nStride, nRight, plan.nRows, pFrame, cbFrame, pWhole.get(),
                                           uint32_t(cbRgbRow * size_t(plan.nRows))))
            return SNAPSHOT_WRITE_SHORT_FRAME;
        for (int32_t i = 0; i < plan.nHeight; ++i)
        {
            const int32_t y = plan.nTop + (plan.layout.bTopDown ? i : plan.nHeight - 1 - i);
            // The converted frame is flipped: picture row y is its row nRows - 1 - y.
            const uint8_t *pRgb = pWhole.get() + size_t(plan.nRows - 1 - y) * cbRgbRow + size_t(plan.nLeft) * 3;
            uint8_t *pOut = pImage + size_t(i) * plan.cbRow;
            PutRow(pRgb, pOut, plan.nWidth, plan.layout.nPixelFormat);
            std::memset(pOut + size_t(plan.nWidth) * BytesPerPixel(plan.layout.nPixelFormat), 0,
                        plan.cbRow - size_t(plan.nWidth) * BytesPerPixel(plan.layout.nPixelFormat));
        }
        return SNAPSHOT_WRITE_OK;
    }

    // YUY2 and RGB rows stand alone: each is converted on its own, straight into the image when
    // its pixels need no placing, otherwise through one working row.
    std::unique_ptr<uint8_t[]> pRow;
    if (plan.layout.nPixelFormat != SNAPSHOT_IMAGE_BGR24 || plan.nLeft != 0)
    {
        pRow.reset(new (std::nothrow) uint8_t[cbRgbRow]);
        if (!pRow)
            return SNAPSHOT_WRITE_NO_MEMORY;
    }
    const uint32_t cbPitch = RowPitchBytes(plan.code, plan.nStride);
    const size_t cbPixels = size_t(plan.nWidth) * BytesPerPixel(plan.layout.nPixelFormat);
    for (int32_t i = 0; i < plan.nHeight; ++i)
    {
        const int32_t y = plan.nTop + (plan.layout.bTopDown ? i : plan.nHeight - 1 - i);
        const int32_t nStored = plan.bStoredTopDown ? y : plan.nRows - 1 - y;
        const size_t cbOffset = size_t(nStored) * cbPitch;
        const uint8_t *pIn = pFrame + cbOffset;
        const uint32_t cbIn = cbFrame - uint32_t(cbOffset);
        uint8_t *pOut = pImage + size_t(i) * plan.cbRow;
        if (pRow)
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
