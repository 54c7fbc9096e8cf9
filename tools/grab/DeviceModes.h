// DeviceModes.h - a capture pin's modes through IAMStreamConfig, and the media type that sets
// one of them at a chosen size and rate.
#ifndef QRX_TOOLS_DEVICEMODES_H
#define QRX_TOOLS_DEVICEMODES_H

#include "HostFramework.h"
#include "MediaType.h"
#include "VideoMode.h"

#include <string>
#include <vector>

// The pin's modes and each mode's media type, in the pin's order. E_NOINTERFACE when the pin
// has no IAMStreamConfig; modes of another kind than video-info blocks are left out.
HRESULT ReadDeviceModes(IPin *pPin, std::vector<VideoMode> *pModes, std::vector<CMediaType> *pTypes);

// The layout's name of a video subtype: the tool's name, else its FourCC, else "other".
std::string SubtypeLayoutName(const AM_MEDIA_TYPE &mt);

// The mode's type at the chosen size and time per frame (0: the mode's own): the bitmap
// header's size and image size, AvgTimePerFrame, and the sample size follow. False when the
// type has no video-info block or memory runs out.
bool TypeForMode(const AM_MEDIA_TYPE &modeType, const VideoModeChoice &choice, CMediaType *pmt);

#endif // QRX_TOOLS_DEVICEMODES_H
