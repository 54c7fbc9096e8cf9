// SavedFormat.h - the record in which the filter saves its forced media type (IPersistStream):
// small, versioned, little-endian, and read without trusting a byte of it. Platform-free.
//
// Layout, version 1 (72 bytes and the format block):
//   0  'Q' 'R' 'X' 'F'      magic
//   4  u16 version (1)      a reader refuses versions it does not know
//   6  u16 header size (72) so that a later version can grow the header
//   8  GUID majortype, 24 GUID subtype (each as the platform lays it out)
//  40  u32 bFixedSizeSamples (0 or 1), 44 u32 bTemporalCompression (0 or 1), 48 u32 lSampleSize
//  52  GUID formattype
//  68  u32 cbFormat (at most SAVED_FORMAT_MAX_BLOCK), then cbFormat bytes of format block
// The empty type (any type allowed) is all zeros but the magic, version and header size.
#ifndef QRX_PERSIST_SAVEDFORMAT_H
#define QRX_PERSIST_SAVEDFORMAT_H

#include "PortableGuid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

const uint16_t SAVED_FORMAT_VERSION = 1;
const size_t SAVED_FORMAT_HEADER_SIZE = 72;
// Far above any video-info block, far below what would hurt to allocate.
const uint32_t SAVED_FORMAT_MAX_BLOCK = 64 * 1024;

struct SavedMediaType
{
    QrxGuid majortype;
    QrxGuid subtype;
    uint32_t bFixedSizeSamples;
    uint32_t bTemporalCompression;
    uint32_t lSampleSize;
    QrxGuid formattype;
    std::vector<uint8_t> format;
};

enum class SavedFormatResult
{
    Ok,
    Truncated,      // fewer bytes than the record says it has
    NotARecord,     // wrong magic
    UnknownVersion, // a version this reader does not know
    Malformed,      // a field outside its range (header size, flags, block size)
};

// Bytes the record of a type with a cbFormat-byte block takes.
size_t SavedFormatSize(size_t cbFormat);

// Writes the record of mt into out (resized to SavedFormatSize). False, with out empty, when the
// block is larger than SAVED_FORMAT_MAX_BLOCK.
bool EncodeSavedFormat(const SavedMediaType &mt, std::vector<uint8_t> *pOut);

// Reads the fixed header from its first SAVED_FORMAT_HEADER_SIZE bytes: the fields into *pmt
// (format left empty) and the block length into *pcbFormat. *pmt and *pcbFormat are written only
// when the result is Ok.
SavedFormatResult DecodeSavedFormatHeader(const uint8_t *pData, size_t cbData, SavedMediaType *pmt,
                                          uint32_t *pcbFormat);

// Reads a whole record; cbData may exceed it (the bytes after it are not looked at), and
// *pcbUsed (when not null) tells how many it took. *pmt is written only when the result is Ok.
SavedFormatResult DecodeSavedFormat(const uint8_t *pData, size_t cbData, SavedMediaType *pmt, size_t *pcbUsed);

#endif // QRX_PERSIST_SAVEDFORMAT_H
