// libFuzzer target: the format description over arbitrary format blocks, block lengths and
// buffer lengths. The block and the output buffer are heap allocations of exactly their sizes,
// so AddressSanitizer reports any read past the block or write past the caller's length.
//
// Input: byte 0 picks the format type (the four that the description knows, the null GUID, or
// 16 GUID bytes taken from the input), bytes 1-2 the buffer length (-1 to 400), byte 3 bit 0 a
// null block pointer that still claims a length; the rest is the block.
#include "MediaTypeTextCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
const QrxGuid FORMAT_TYPES[] = {
    {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}}, // FORMAT_VideoInfo
    {0x05589f82, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}}, // FORMAT_MPEGVideo
    {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}}, // FORMAT_WaveFormatEx
    {0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}}, // FORMAT_VideoInfo2
    {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
};
const size_t KNOWN_TYPES = sizeof(FORMAT_TYPES) / sizeof(FORMAT_TYPES[0]);
const size_t HEADER_BYTES = 4;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER_BYTES)
        return 0;
    const size_t selector = data[0] % (KNOWN_TYPES + 1);
    const int32_t cchText = int32_t((data[1] | (data[2] << 8)) % 402) - 1;
    const bool bNullBlock = (data[3] & 1) != 0;
    data += HEADER_BYTES;
    size -= HEADER_BYTES;

    QrxGuid formattype = FORMAT_TYPES[selector % KNOWN_TYPES];
    if (selector == KNOWN_TYPES)
    {
        if (size < sizeof(QrxGuid))
            return 0;
        std::memcpy(&formattype, data, sizeof(QrxGuid));
        data += sizeof(QrxGuid);
        size -= sizeof(QrxGuid);
    }

    std::unique_ptr<uint8_t[]> block(bNullBlock ? nullptr : new uint8_t[size]);
    if (block && size > 0)
        std::memcpy(block.get(), data, size);
    const uint32_t cbFormat = uint32_t(size);

    // The whole description, and the same cut to the caller's length.
    char szFull[FORMAT_TEXT_CHARS];
    DescribeFormat(szFull, FORMAT_TEXT_CHARS, formattype, block.get(), cbFormat);
    Check(std::memchr(szFull, '\0', sizeof(szFull)) != nullptr);

    const size_t cchAlloc = cchText > 0 ? size_t(cchText) : 0;
    std::unique_ptr<char[]> text(new char[cchAlloc]);
    DescribeFormat(text.get(), cchText, formattype, block.get(), cbFormat);
    if (cchAlloc > 0)
    {
        const size_t len = std::strlen(text.get());
        const size_t lenFull = std::strlen(szFull);
        Check(len < cchAlloc);
        Check(len == (lenFull < cchAlloc - 1 ? lenFull : cchAlloc - 1));
        Check(std::memcmp(text.get(), szFull, len) == 0);
    }
    return 0;
}
