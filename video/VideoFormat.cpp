/*
 * Turns a video-info block into checked frame sizes. ReadVideoHeaderFields copies raw fields out
 * of the bytes, and InputGeometryFromHeader or VisibleSizeFromHeader then applies the target
 * rectangle and the size limits to them. RowPitchBytes gives the bytes of a row, FrameByteCount
 * builds a whole frame from it, and InputGeometryFromHeader uses that count as its last test.
 * Sizes are worked out in 64 bits and narrowed only after a range check; no state is kept between
 * calls.
 */
#include "VideoFormat.h"

#include <cstring>

namespace
{
const int64_t MAX_BYTES = INT32_MAX;

// Copying with memcpy allows any alignment of pb; the value is taken in the machine's own byte
// order.
int32_t ReadInt32(const uint8_t *pb)
{
    int32_t v;
    std::memcpy(&v, pb, sizeof(v));
    return v;
}

uint16_t ReadUInt16(const uint8_t *pb)
{
    uint16_t v;
    std::memcpy(&v, pb, sizeof(v));
    return v;
}

// The 64-bit argument matters: a height of INT32_MIN becomes 2147483648, which an int32_t could
// not hold.
int64_t Abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// Applies the target rectangle to a width and height held in 64 bits, so that no edge
// difference or absolute value can overflow.
void ApplyTarget(const VideoHeaderFields &f, int64_t *pWidth, int64_t *pHeight)
{
    // A right edge of 0 leaves the width alone even when left is not 0. Left 8 and right 648 give
    // 640, and so do swapped edges.
    if (f.nTargetRight != 0)
        *pWidth = Abs64(int64_t(f.nTargetRight) - f.nTargetLeft);
    if (f.nTargetBottom != 0)
        *pHeight = Abs64(int64_t(f.nTargetBottom) - f.nTargetTop);
}
} // namespace

bool IsYuvLayout(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
    case INPUT_FORMAT_YV12:
    case INPUT_FORMAT_NV12:
    case INPUT_FORMAT_I420:
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU:
    case INPUT_FORMAT_Y800:
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210:
    case INPUT_FORMAT_Y210:
    case INPUT_FORMAT_V210:
    case INPUT_FORMAT_AYUV:
    case INPUT_FORMAT_HDYC:
        return true;
    default:
        return false;
    }
}

bool IsDeepLayout(InputFormatCode code)
{
    // All four are in IsYuvLayout's list too, so a deep layout is also a YUV one.
    return code == INPUT_FORMAT_P010 || code == INPUT_FORMAT_P210 || code == INPUT_FORMAT_Y210 ||
           code == INPUT_FORMAT_V210;
}

uint32_t BitmapHeaderOffset(VideoInfoLayout layout)
{
    return layout == VIDEO_INFO2_LAYOUT ? 72 : 48;
}

uint32_t VideoInfoHeaderBytes(VideoInfoLayout layout)
{
    return layout == VIDEO_INFO2_LAYOUT ? VIDEOINFOHEADER2_BYTES : VIDEOINFOHEADER_BYTES;
}

bool ReadVideoHeaderFields(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                           VideoHeaderFields *pFields)
{
    const uint32_t offBitmap = BitmapHeaderOffset(layout);
    // Must precede the reads: the last one ends 16 bytes into the bitmap header, at byte 64 or 88,
    // within the required 88 or 112.
    if (!pbFormat || cbFormat < VideoInfoHeaderBytes(layout))
        return false;
    pFields->nTargetLeft = ReadInt32(pbFormat + 16);
    pFields->nTargetTop = ReadInt32(pbFormat + 20);
    pFields->nTargetRight = ReadInt32(pbFormat + 24);
    pFields->nTargetBottom = ReadInt32(pbFormat + 28);
    pFields->nBitmapWidth = ReadInt32(pbFormat + offBitmap + 4);
    pFields->nBitmapHeight = ReadInt32(pbFormat + offBitmap + 8);
    pFields->nBitCount = ReadUInt16(pbFormat + offBitmap + 14);
    return true;
}

bool InputGeometryFromHeader(const VideoHeaderFields &fields, InputFormatCode code, FrameGeometry *pGeometry)
{
    int64_t width = fields.nBitmapWidth;
    int64_t height = Abs64(fields.nBitmapHeight);
    ApplyTarget(fields, &width, &height);
    // The raw biWidth is tested as well, because a target rectangle can replace a negative one
    // with a positive width. Limiting both sides to 31 bits keeps the product below from
    // overflowing.
    if (fields.nBitmapWidth <= 0 || width <= 0 || height <= 0 || height > INT32_MAX || width > INT32_MAX)
        return false;
    // Dividing the limit gives 715827882 pixels: 32768 x 21845 passes, 32768 x 21846 does not.
    if (width * height > MAX_BYTES / 3)
        return false;
    // A compressed frame has no size of its own to check; its picture fits (above).
    uint32_t cbFrame = 0;
    // Measured with the stride, not the visible width, since rows are stored at full length. This
    // also rejects codes that have no row pitch, such as INPUT_FORMAT_NONE.
    if (code != INPUT_FORMAT_MJPG && !FrameByteCount(code, fields.nBitmapWidth, static_cast<int32_t>(height), &cbFrame))
        return false;
    pGeometry->nStride = fields.nBitmapWidth;
    pGeometry->nWidth = static_cast<int32_t>(width);
    pGeometry->nHeight = static_cast<int32_t>(height);
    return true;
}

bool VisibleSizeFromHeader(const VideoHeaderFields &fields, int32_t *pWidth, int32_t *pHeight)
{
    // Unlike InputGeometryFromHeader, this accepts a negative biWidth by its size, and a width or
    // height of 0 passes.
    int64_t width = Abs64(fields.nBitmapWidth);
    int64_t height = Abs64(fields.nBitmapHeight);
    ApplyTarget(fields, &width, &height);
    if (width > INT32_MAX || height > INT32_MAX || width * height > MAX_BYTES / 3)
        return false;
    *pWidth = static_cast<int32_t>(width);
    *pHeight = static_cast<int32_t>(height);
    return true;
}

uint32_t RowPitchBytes(InputFormatCode code, int32_t nStride)
{
    if (nStride <= 0)
        return 0;
    int64_t cb = 0;
    switch (code)
    {
    case INPUT_FORMAT_RGB24:
        // Rounds up to a multiple of 4: 5 pixels take 15 bytes, padded to 16.
        cb = (int64_t(nStride) * 3 + 3) & ~int64_t(3);
        break;
    case INPUT_FORMAT_RGB32:
    case INPUT_FORMAT_ARGB32:
    // Two pixels share four 16-bit words here, so the average is 4 bytes a pixel.
    case INPUT_FORMAT_Y210:
    case INPUT_FORMAT_AYUV:
        cb = int64_t(nStride) * 4;
        break;
    case INPUT_FORMAT_V210:
        // A started group of 48 counts whole: 1280 pixels make 27 groups, 3456 bytes.
        cb = (int64_t(nStride) + 47) / 48 * 128;
        break;
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210:
        cb = int64_t(nStride) * 2;
        break;
    case INPUT_FORMAT_RGB565:
    case INPUT_FORMAT_RGB555:
        cb = (int64_t(nStride) * 2 + 3) & ~int64_t(3);
        break;
    case INPUT_FORMAT_YUY2:
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU:
    case INPUT_FORMAT_HDYC:
        cb = int64_t(nStride) * 2;
        break;
    case INPUT_FORMAT_YV12:
    case INPUT_FORMAT_I420:
    case INPUT_FORMAT_NV12:
    case INPUT_FORMAT_Y800:
        cb = nStride;
        break;
    default:
        return 0;
    }
    // 0 doubles as the failure value, which FrameByteCount tests for.
    return cb > MAX_BYTES ? 0 : static_cast<uint32_t>(cb);
}

bool FrameByteCount(InputFormatCode code, int32_t nStride, int32_t nHeight, uint32_t *pcbFrame)
{
    const uint32_t cbRow = RowPitchBytes(code, nStride);
    if (cbRow == 0 || nHeight <= 0)
        return false;
    // Both factors are below 2^31, so even P210's doubling stays within 64 bits.
    int64_t cb = int64_t(cbRow) * nHeight;
    // The division comes first, so each plane is rounded down by itself: a 5 x 3 frame has 15 luma
    // bytes and 15 + 2 * 3 = 21 in all, while NV12 gives 15 + 7 = 22.
    if (code == INPUT_FORMAT_YV12 || code == INPUT_FORMAT_I420)
        cb += 2 * (cb / 4); // two chroma planes of a quarter each
    else if (code == INPUT_FORMAT_NV12 || code == INPUT_FORMAT_P010)
        cb += cb / 2; // one plane of pairs, half as many rows
    else if (code == INPUT_FORMAT_P210)
        cb *= 2; // one plane of pairs, as many rows
    if (cb > MAX_BYTES)
        return false;
    *pcbFrame = static_cast<uint32_t>(cb);
    return true;
}
