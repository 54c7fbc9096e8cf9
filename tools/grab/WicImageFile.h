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

#endif // QRX_TOOLS_WICIMAGEFILE_H
