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
    // Taken only by callers that ask for them; the filter's negotiation does not offer them.
    INPUT_FORMAT_NV12 = 5,    // Y plane, then one plane of U, V pairs (U first), rows of biWidth bytes
    INPUT_FORMAT_I420 = 6,    // I420 and IYUV: Y plane, then U, then V, chroma rows of biWidth / 2
    INPUT_FORMAT_UYVY = 7,    // U, Y0, V, Y1
    INPUT_FORMAT_YVYU = 8,    // Y0, V, Y1, U
    INPUT_FORMAT_Y800 = 9,    // grey, one byte a pixel
    INPUT_FORMAT_RGB565 = 10, // 16 bits a pixel, rows padded to 4 bytes
    INPUT_FORMAT_RGB555 = 11, // 16 bits a pixel, rows padded to 4 bytes, top bit unused
    INPUT_FORMAT_ARGB32 = 12, // as RGB32; the alpha byte is dropped
    // The capture cards' layouts. The 10-bit ones keep each sample in the top 10 bits of a
    // little-endian 16-bit word (P010, P210, Y210) or three to a 32-bit word (v210).
    INPUT_FORMAT_P010 = 13, // Y plane of words, then one plane of U, V word pairs, half as many rows
    INPUT_FORMAT_P210 = 14, // as P010 with as many pair rows as luma rows (4:2:2)
    INPUT_FORMAT_Y210 = 15, // words Y0, U, Y1, V
    INPUT_FORMAT_V210 = 16, // U Y V Y ... three samples a 32-bit word, rows padded to 128 bytes
    INPUT_FORMAT_AYUV = 17, // bytes V, U, Y, A for each pixel (4:4:4); the alpha byte is dropped
    INPUT_FORMAT_HDYC = 18, // UYVY's bytes; BT.709 by definition
    // Compressed: one JPEG frame a sample, of its own length. No row pitch and no fixed frame
    // size (RowPitchBytes 0, FrameByteCount false); the picture comes from a decoder.
    INPUT_FORMAT_MJPG = 19,
};

// True for the layouts whose samples have 10 bits.
bool IsDeepLayout(InputFormatCode code);

// True for the layouts stored top row first whose snapshot image is flipped (the YUV ones).
bool IsYuvLayout(InputFormatCode code);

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

// Where the bitmap header starts in a block of the layout (after the rectangles and rates: 48
// bytes in, or 72 in the second layout), and the smallest block that holds the whole header.
uint32_t BitmapHeaderOffset(VideoInfoLayout layout);
uint32_t VideoInfoHeaderBytes(VideoInfoLayout layout);

// False, with *pFields untouched, when the block is missing or shorter than its header.
bool ReadVideoHeaderFields(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                           VideoHeaderFields *pFields);

// The input record's rule: row length and width biWidth, height |biHeight|; a non-zero right
// edge of the target rectangle makes the width |right - left|, a non-zero bottom edge makes the
// height |bottom - top|. False when that is not valid video: a row length or width that is not
// positive, a height of 0, an image (width x height x 3) or a frame of the layout that does not
// fit in a signed 32-bit byte count (for MJPG, whose frames vary in length, only the image).
bool InputGeometryFromHeader(const VideoHeaderFields &fields, InputFormatCode code, FrameGeometry *pGeometry);

// The connection's visible size: width |biWidth|, height |biHeight|, then the same target
// rectangle rule. False when a value does not fit in 32 bits or the image size
// (width x height x 3) does not fit in a signed 32-bit byte count.
bool VisibleSizeFromHeader(const VideoHeaderFields &fields, int32_t *pWidth, int32_t *pHeight);

// Bytes in one row of the layout (RGB rows are padded to 4 bytes, v210 rows to 128: 16 bytes
// for each 6 pixels, whole groups of 48); 0 when it does not fit. For the planar layouts this is
// a luma row.
uint32_t RowPitchBytes(InputFormatCode code, int32_t nStride);

// Bytes of a whole frame of the layout; false when it does not fit in a signed 32-bit count.
// Planes follow each other without gaps: YV12 and I420 add two chroma planes of a quarter of the
// luma plane each, NV12 and P010 one of half of it, P210 one as large (byte counts rounded down).
bool FrameByteCount(InputFormatCode code, int32_t nStride, int32_t nHeight, uint32_t *pcbFrame);

#endif // QRX_VIDEO_VIDEOFORMAT_H
