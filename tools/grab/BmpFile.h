// BmpFile.h - a snapshot image as a 24-bit BMP file, and the image's row order.
//
// Platform-free. The snapshot image is packed BGR with no row padding; a BMP pads each row to a
// multiple of 4 bytes and says its row order by the sign of its height: positive for bottom-up
// (the first stored row is the picture's bottom row), negative for top-down.
#ifndef QRX_TOOLS_BMPFILE_H
#define QRX_TOOLS_BMPFILE_H

#include "VideoFormat.h"

#include <cstdint>
#include <string>
#include <vector>

enum ImageRowOrder
{
    ROWS_BOTTOM_UP = 0,
    ROWS_TOP_DOWN = 1,
};

// The filter's image from frames of this layout: bottom-up from YUY2 and YV12, and from RGB
// frames the frame's own order, which the bitmap height of the connection states (positive:
// bottom-up, negative: top-down).
ImageRowOrder SnapshotRowOrder(InputFormatCode code, int32_t nBitmapHeight);

const uint32_t BMP_FILE_HEADER_BYTES = 14;
const uint32_t BMP_INFO_HEADER_BYTES = 40;

// The whole file for an image of nWidth x nHeight packed BGR pixels (nWidth x nHeight x 3
// bytes) stored in the given row order. False (and *pFile untouched) when the size is not
// positive or the file would not fit in 32 bits.
bool BuildBmpFile(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder order,
                  std::vector<uint8_t> *pFile);

// The image's rows, stored in order from, rearranged into order to (packed).
std::vector<uint8_t> RowsInOrder(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder from,
                                 ImageRowOrder to);

// The image's rows in top-down order, packed (what encoders that take top-down rows want).
std::vector<uint8_t> TopDownRows(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder order);

// Writes bytes to a file, replacing it. False with the reason in *pError.
bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *pError);

// Output name of snapshot i (from 1) of nCount (0: a series until stopped): the path itself
// for a single snapshot, else the number in three or more digits before the extension
// ("shot.bmp" -> "shot-002.bmp").
std::string NumberedOutputPath(const std::string &path, int32_t i, int32_t nCount);

// The name ends in ".png" (any letter case).
bool IsPngPath(const std::string &path);

#endif // QRX_TOOLS_BMPFILE_H
