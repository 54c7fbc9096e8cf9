// FramePacking.h - storing a picture in one of the frame layouts.
//
// Platform-free. A picture is packed 24-bit BGR, top row first, no row padding. The colour
// transform is the inverse of the filter's original tables: full-range BT.601 with the chroma
// zero point at 127.5, so that a picture survives YUV and back within rounding. HDYC alone,
// BT.709 by definition, is packed in BT.709 limited range.
#ifndef QRX_TOOLS_FRAMEPACKING_H
#define QRX_TOOLS_FRAMEPACKING_H

#include "FrameProducer.h"

#include <cstdint>

struct YuvPixel
{
    uint8_t y;
    uint8_t u; // Cb
    uint8_t v; // Cr
};

YuvPixel BgrToYuv(uint8_t b, uint8_t g, uint8_t r);
// The same picture as HDYC carries it: BT.709, limited range.
YuvPixel BgrToYuv709Limited(uint8_t b, uint8_t g, uint8_t r);

// Writes the picture (fmt.nWidth x fmt.nHeight BGR pixels) as a frame of fmt into pbFrame.
// False, writing nothing, when cbFrame is not the frame's byte count or the size does not fit
// the layout (FrameSizeProblem). 4:2:2 chroma (YUY2, UYVY, YVYU) is the mean of each pixel
// pair, 4:2:0 chroma (YV12, NV12, I420) the mean of each 2x2 block; Y800 keeps the luma;
// RGB565 and RGB555 keep each channel's top bits; ARGB32 pixels are opaque (alpha 255). The
// 10-bit layouts (P010, P210, Y210, v210) hold 4 x the samples of NV12, YUY2 or UYVY, AYUV each
// pixel's own (opaque), HDYC UYVY's layout in BT.709 limited range (its subtype's definition).
bool PackPicture(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame, uint32_t cbFrame);

// The frame's byte count, or 0 when the size does not fit the layout.
uint32_t FrameBytes(const FrameFormat &fmt);

#endif // QRX_TOOLS_FRAMEPACKING_H
