// PngFile.h - a snapshot image as a PNG file, encoded by the platform's imaging component (WIC).
#ifndef QRX_TOOLS_PNGFILE_H
#define QRX_TOOLS_PNGFILE_H

#include <cstdint>
#include <string>
#include <vector>

// Writes nWidth x nHeight packed BGR pixels given top row first. COM must be initialised on
// the calling thread. False with the reason in *pError.
bool WritePngFile(const std::string &path, const std::vector<uint8_t> &topDownRows, int32_t nWidth, int32_t nHeight,
                  std::string *pError);

#endif // QRX_TOOLS_PNGFILE_H
