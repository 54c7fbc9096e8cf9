// SnapshotImage.h - laying a frame out as the image an extended snapshot asks for.
//
// The image shows the frame's target rectangle (left and top edges honoured) in BGR24 or BGRA32
// (alpha 255), with the row order and the row padding the caller chose, whatever the input
// layout. The colours are those of CRgb24Converter::ConvertFrameToRgb24, bit for bit: every row
// goes through that call (the rectangle's rows at once where they come out in the image's order,
// one row at a time where rows are independent, row pairs where YV12 shares chroma between
// rows) or, for YV12 and for YUY2 to BGRA32 on a vector path, through the converter's own row
// kernel (its 4-byte stores for BGRA32) with the row's end through that call; this step only
// places and widens the pixels. RGB32 pixels, of which the conversion keeps the first three
// bytes, are placed by this step directly.
//
// Platform-free: no Windows headers, so it builds and is tested natively too.
#ifndef QRX_VIDEO_SNAPSHOTIMAGE_H
#define QRX_VIDEO_SNAPSHOTIMAGE_H

#include "Rgb24Converter.h"
#include "VideoFormat.h"

#include <cstdint>

enum SnapshotPixelFormat : int32_t
{
    SNAPSHOT_IMAGE_BGR24 = 1,
    SNAPSHOT_IMAGE_BGRA32 = 2,
};

struct SnapshotImageLayout
{
    SnapshotPixelFormat nPixelFormat;
    bool bTopDown; // first image row is the picture's top row
    bool bDibRows; // rows padded to a multiple of 4 bytes
};

enum SnapshotPlanResult
{
    SNAPSHOT_PLAN_OK = 0,
    SNAPSHOT_PLAN_NO_IMAGE = 1,     // the layout and geometry cannot be converted
    SNAPSHOT_PLAN_RECT_OUTSIDE = 2, // the target rectangle reaches outside the bitmap
};

// Where the image comes from and how it is laid out. The picture's rows are counted from its
// top; a frame stores them top first (YUY2, YV12, RGB with a negative height) or bottom first.
struct SnapshotImagePlan
{
    InputFormatCode code;
    int32_t nStride; // row length in pixels (biWidth)
    int32_t nRows;   // rows in the frame (|biHeight|)
    bool bStoredTopDown;
    int32_t nLeft, nTop; // the rectangle's first column and its top row
    int32_t nWidth, nHeight;
    SnapshotImageLayout layout;
    uint32_t cbRow;       // bytes from one image row to the next
    uint32_t cbImage;     // cbRow x nHeight
    uint32_t cbFrameRead; // bytes from the frame's start that the image needs
};

// The rectangle: an edge pair with right (bottom) 0 spans the bitmap's whole width (height);
// otherwise it must satisfy 0 <= left < right <= biWidth (0 <= top < bottom <= |biHeight|).
// SNAPSHOT_PLAN_NO_IMAGE also for an unknown layout or pixel format, and for an image or frame
// that does not fit in 32 bits. *pPlan is written only with SNAPSHOT_PLAN_OK.
SnapshotPlanResult PlanSnapshotImage(InputFormatCode code, const VideoHeaderFields &fields,
                                     const SnapshotImageLayout &layout, SnapshotImagePlan *pPlan);

enum SnapshotWriteResult
{
    SNAPSHOT_WRITE_OK = 0,
    SNAPSHOT_WRITE_BAD_ARGUMENT = 1, // a null pointer, or cbImage below the plan's image size
    SNAPSHOT_WRITE_SHORT_FRAME = 2,  // cbFrame below the plan's cbFrameRead
    SNAPSHOT_WRITE_NO_MEMORY = 3,    // a working row or frame image could not be allocated
};

// Writes the plan's image (cbImage bytes; padding bytes are 0) at pImage. On failure the image
// is left untouched. Reads nothing of the frame past cbFrameRead, writes nothing past cbImage.
SnapshotWriteResult WriteSnapshotImage(const CRgb24Converter &converter, const SnapshotImagePlan &plan,
                                       const uint8_t *pFrame, uint32_t cbFrame, uint8_t *pImage, uint32_t cbImage);

#endif // QRX_VIDEO_SNAPSHOTIMAGE_H
