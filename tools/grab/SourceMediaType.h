// SourceMediaType.h - the media types of the built-in source, and reading a video type back.
#ifndef QRX_TOOLS_SOURCEMEDIATYPE_H
#define QRX_TOOLS_SOURCEMEDIATYPE_H

#include "FrameProducer.h"
#include "MediaType.h"

// The type of fmt's frames: MEDIATYPE_Video, the layout's subtype, FORMAT_VideoInfo with a
// positive bitmap height (RGB bottom-up, YUV top row first), fixed-size samples of the frame's
// byte count. RGB565 is BI_BITFIELDS with its three masks after the header. MJPG frames
// (biCompression MJPG, 24 bits) vary in length: samples of variable size, cbSample (the longest
// frame) as biSizeImage. False when the size does not fit the layout or memory runs out.
bool BuildSourceMediaType(const FrameFormat &fmt, int32_t nFramesPerSecond, CMediaType *pmt, uint32_t cbSample = 0);
// The same at a time per frame in 100 ns units.
bool BuildSourceMediaTypeAt(const FrameFormat &fmt, int64_t rtInterval, CMediaType *pmt, uint32_t cbSample = 0);

// AvgTimePerFrame of a video-info block of either kind; 0 for any other type.
int64_t TimePerFrame(const AM_MEDIA_TYPE &mt);

// Layout, size and bitmap height of an uncompressed video type with a video-info block of either
// kind. False for any other type, or a block too short for its header.
bool ReadFrameFormat(const AM_MEDIA_TYPE &mt, FrameFormat *pFormat, int32_t *pnBitmapHeight);

#endif // QRX_TOOLS_SOURCEMEDIATYPE_H
