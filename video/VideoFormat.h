// VideoFormat.h - reading the geometry of uncompressed video from a video-info format block.
//
// Platform-free: the blocks are read as bytes at their published offsets, so this builds and is
// tested natively as well. Every block is untrusted: nothing is read past cbFormat, and every
// size is checked for overflow before anyone multiplies with it.
#ifndef QRX_VIDEO_VIDEOFORMAT_H
#define QRX_VIDEO_VIDEOFORMAT_H

#include <cstdint>

// Pixel layout of the input, as the filter records it.
enum InputFormatCode : int32_t
{
    INPUT_FORMAT_NONE = 0,
    INPUT_FORMAT_RGB24 = 1,
    INPUT_FORMAT_YUY2 = 2,
    INPUT_FORMAT_RGB32 = 3,
    INPUT_FORMAT_YV12 = 4,
};

// Which published header the block holds: VIDEOINFOHEADER or VIDEOINFOHEADER2.
enum VideoInfoLayout
{
    VIDEO_INFO_LAYOUT = 1,
    VIDEO_INFO2_LAYOUT = 2,
};

// Smallest block that holds the whole header of each layout.
const uint32_t VIDEOINFOHEADER_BYTES = 88;
const uint32_t VIDEOINFOHEADER2_BYTES = 112;

// The fields of a video-info block that the filter reads.
struct VideoHeaderFields
{
    int32_t nTargetLeft;
    int32_t nTargetTop;
    int32_t nTargetRight;
    int32_t nTargetBottom;
    int32_t nBitmapWidth;  // bmiHeader.biWidth
    int32_t nBitmapHeight; // bmiHeader.biHeight: negative for a top-down bitmap
    uint16_t nBitCount;    // bmiHeader.biBitCount
};

// Geometry of the frames of one input type.
struct FrameGeometry
{
    int32_t nStride; // row length in pixels: the bitmap header's width
    int32_t nWidth;  // visible width in pixels
    int32_t nHeight; // visible height in pixels (rows of the frame)
};

// False, with *pFields untouched, when the block is missing or shorter than its header.
bool ReadVideoHeaderFields(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                           VideoHeaderFields *pFields);

// The input record's rule: row length and width biWidth, height |biHeight|; a non-zero right
// edge of the target rectangle makes the width |right - left|, a non-zero bottom edge makes the
// height |bottom - top|. False when that is not valid video: a row length or width that is not
// positive, a height of 0, an image (width x height x 3) or a frame of the layout that does not
// fit in a signed 32-bit byte count.
bool InputGeometryFromHeader(const VideoHeaderFields &fields, InputFormatCode code, FrameGeometry *pGeometry);

// The connection's visible size: width |biWidth|, height |biHeight|, then the same target
// rectangle rule. False when a value does not fit in 32 bits or the image size
// (width x height x 3) does not fit in a signed 32-bit byte count.
bool VisibleSizeFromHeader(const VideoHeaderFields &fields, int32_t *pWidth, int32_t *pHeight);

// Bytes in one row of the layout (RGB rows are padded to 4 bytes); 0 when it does not fit.
uint32_t RowPitchBytes(InputFormatCode code, int32_t nStride);

// Bytes of a whole frame of the layout; false when it does not fit in a signed 32-bit count.
bool FrameByteCount(InputFormatCode code, int32_t nStride, int32_t nHeight, uint32_t *pcbFrame);

#endif // QRX_VIDEO_VIDEOFORMAT_H
