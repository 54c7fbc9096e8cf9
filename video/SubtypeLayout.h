// SubtypeLayout.h - which pixel layout a media subtype and its bitmap header describe.
//
// Platform-free: the subtype is given as the fields of its GUID and the bitmap header as the
// values read from the format block, so that the rules are tested natively. Nothing here is
// consulted by the filter's negotiation; a caller that takes the extra layouts asks for them.
#ifndef QRX_VIDEO_SUBTYPELAYOUT_H
#define QRX_VIDEO_SUBTYPELAYOUT_H

#include "VideoFormat.h"

#include <cstdint>

// The fields of a GUID in their published order (the platform's GUID has the same layout).
struct SubtypeGuid
{
    uint32_t nData1;
    uint16_t nData2;
    uint16_t nData3;
    uint8_t abData4[8];
};

// The bitmap header values that tell the 16- and 32-bit RGB layouts apart.
struct BitmapCodingFields
{
    uint32_t nCompression; // biCompression
    uint16_t nBitCount;    // biBitCount
    bool bHasMasks;        // the block holds three colour masks after the 40-byte header
    uint32_t anMasks[3];   // red, green, blue
};

const uint32_t BITMAP_CODING_RGB = 0;       // BI_RGB
const uint32_t BITMAP_CODING_BITFIELDS = 3; // BI_BITFIELDS

// False, with *pFields untouched, when the block is missing or shorter than its header. The
// masks are read only when the block reaches past them.
bool ReadBitmapCodingFields(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                            BitmapCodingFields *pFields);

// The layout of a subtype, or INPUT_FORMAT_NONE. The four layouts the filter has always taken
// are told by their subtype alone, as its negotiation does. The others also need:
//  - NV12, I420, IYUV: 12 bits a pixel; UYVY, YVYU, HDYC: 16; Y800: 8; P010: 24; P210, Y210,
//    AYUV: 32; v210: 20 (its FourCC in lower case, as the cards name it);
//  - RGB565: 16 bits, BI_BITFIELDS with the masks F800, 07E0, 001F;
//  - RGB555: 16 bits, BI_RGB, or BI_BITFIELDS with the masks 7C00, 03E0, 001F;
//  - ARGB32: 32 bits, BI_RGB, or BI_BITFIELDS with the masks 00FF0000, 0000FF00, 000000FF;
//  - MJPG: biCompression MJPG, any bit count.
InputFormatCode LayoutFromSubtype(const SubtypeGuid &subtype, const BitmapCodingFields &coding);

#endif // QRX_VIDEO_SUBTYPELAYOUT_H
