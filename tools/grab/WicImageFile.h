// WicImageFile.h - a snapshot image as a PNG or JPEG file, encoded by the platform's imaging
// component (WIC).
#ifndef QRX_TOOLS_WICIMAGEFILE_H
#define QRX_TOOLS_WICIMAGEFILE_H

#include "OutputName.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes nWidth x nHeight packed BGR pixels given top row first as a PNG or JPEG file (nQuality
// 1 to 100, JPEG only) at path; name is what messages call the file. COM must be initialised on
// the calling thread. False with the reason in *pError.
bool WriteWicImageFile(const std::string &path, const std::string &name, ImageFileFormat format,
                       const std::vector<uint8_t> &topDownRows, int32_t nWidth, int32_t nHeight, int32_t nQuality,
                       std::string *pError);

// Whether the system's JPEG encoder honours the quality asked of it: a busy picture encoded
// at two qualities gives files of two sizes. (Wine's encodes at one quality whatever it is
// asked.) COM must be initialised.
bool JpegEncoderTakesQuality();

#endif // QRX_TOOLS_WICIMAGEFILE_H
