/*
 * Lays out a packed BGR image as the bytes of a 24-bit BMP, reorders image rows, and writes
 * finished buffers to files whose names can carry a series number. The functions share no state
 * and work on their arguments alone. BuildBmpFile keeps the rows as they come and records their
 * order in the sign of the height, while RowsInOrder moves the rows themselves.
 */
#include "BmpFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{
void Put16(std::vector<uint8_t> &out, size_t off, uint16_t v)
{
    out[off] = static_cast<uint8_t>(v);
    out[off + 1] = static_cast<uint8_t>(v >> 8);
}

// Stores the low byte first whatever the host's byte order, so 54 becomes 36 00 00 00 in hex. The
// caller makes sure that off + 4 bytes exist.
void Put32(std::vector<uint8_t> &out, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 72 dots per inch in dots per metre.
const uint32_t PELS_PER_METRE = 2835;
} // namespace

ImageRowOrder SnapshotRowOrder(InputFormatCode code, int32_t nBitmapHeight)
{
    if (code == INPUT_FORMAT_RGB24 || code == INPUT_FORMAT_RGB32)
        return nBitmapHeight < 0 ? ROWS_TOP_DOWN : ROWS_BOTTOM_UP;
    return ROWS_BOTTOM_UP;
}

bool BuildBmpFile(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder order,
                  std::vector<uint8_t> *pFile)
{
    if (!pbImage || nWidth <= 0 || nHeight <= 0)
        return false;
    // The sizes are worked out in 64 bits so that even the largest positive width and height
    // cannot wrap before the limit below is tested.
    const uint64_t cbRow = uint64_t(nWidth) * 3;
    // Rounds up to a multiple of 4: width 5 gives 15 bytes and a padded row of 16, width 4 stays
    // at 12.
    const uint64_t cbPaddedRow = (cbRow + 3) & ~uint64_t(3);
    const uint64_t cbPixels = cbPaddedRow * uint64_t(nHeight);
    const uint64_t cbFile = BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES + cbPixels;
    if (cbFile > INT32_MAX)
        return false;

    // The zero fill supplies the row padding and the header fields not set below. Building in a
    // local vector leaves *pFile alone until the swap.
    std::vector<uint8_t> out(static_cast<size_t>(cbFile), 0);
    // BITMAPFILEHEADER
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 2, static_cast<uint32_t>(cbFile));
    Put32(out, 10, BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES);
    // BITMAPINFOHEADER
    const size_t h = BMP_FILE_HEADER_BYTES;
    Put32(out, h + 0, BMP_INFO_HEADER_BYTES);
    Put32(out, h + 4, static_cast<uint32_t>(nWidth));
    // A negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE. The height is
    // positive here, so negating it cannot overflow.
    Put32(out, h + 8, static_cast<uint32_t>(order == ROWS_TOP_DOWN ? -nHeight : nHeight));
    Put16(out, h + 12, 1);  // planes
    Put16(out, h + 14, 24); // bits per pixel
    Put32(out, h + 16, 0);  // BI_RGB
    Put32(out, h + 20, static_cast<uint32_t>(cbPixels));
    Put32(out, h + 24, PELS_PER_METRE);
    Put32(out, h + 28, PELS_PER_METRE);

    uint8_t *pbPixels = out.data() + BMP_FILE_HEADER_BYTES + BMP_INFO_HEADER_BYTES;
    for (int32_t y = 0; y < nHeight; ++y)
        std::memcpy(pbPixels + size_t(y) * cbPaddedRow, pbImage + size_t(y) * cbRow, static_cast<size_t>(cbRow));
    pFile->swap(out);
    return true;
}

std::vector<uint8_t> RowsInOrder(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder from,
                                 ImageRowOrder to)
{
    const size_t cbRow = size_t(nWidth) * 3;
    std::vector<uint8_t> rows(cbRow * size_t(nHeight));
    for (int32_t y = 0; y < nHeight; ++y)
    {
        // Differing orders mirror the index: with 3 rows, output row 0 comes from source row 2.
        const int32_t src = from == to ? y : nHeight - 1 - y;
        std::memcpy(rows.data() + size_t(y) * cbRow, pbImage + size_t(src) * cbRow, cbRow);
    }
    return rows;
}

std::vector<uint8_t> TopDownRows(const uint8_t *pbImage, int32_t nWidth, int32_t nHeight, ImageRowOrder order)
{
    return RowsInOrder(pbImage, nWidth, nHeight, order, ROWS_TOP_DOWN);
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string *pError)
{
    std::FILE *pFile = std::fopen(path.c_str(), "wb");
    if (!pFile)
    {
        *pError = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool bWritten = std::fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show only here. It runs after a failed
    // write too, which keeps the handle from leaking.
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bWritten || !bClosed)
    {
        *pError = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string NumberedOutputPath(const std::string &path, int32_t i, int32_t nCount)
{
    if (nCount == 1)
        return path;
    char number[16];
    std::snprintf(number, sizeof(number), "-%03d", static_cast<int>(i));
    // The extension starts at the last dot after the last directory separator.
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // In these cases the dot starts no extension: "a.b/shot" has it in the directory, and
    // "dir/.shot" has it as the name's first character. The number then goes at the end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1))
        return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

bool IsPngPath(const std::string &path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}
