/*
 * Turns a media type into a flat byte record and back. The Put and Get helpers move each integer
 * byte by byte at a fixed offset, so neither struct padding nor the host's byte order reaches the
 * record. DecodeSavedFormat lets DecodeSavedFormatHeader check the fixed part first and only then
 * takes the block whose length the header gave.
 */
#include "SavedFormat.h"

#include <cstring>

namespace
{
const uint8_t MAGIC[4] = {'Q', 'R', 'X', 'F'};

void PutU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t *p, uint32_t v)
{
    // Lowest byte first: 0x00010203 is stored as 03 02 01 00.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t GetU16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t *p)
{
    // Each byte is widened before its shift; a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutGuid(uint8_t *p, const QrxGuid &g)
{
    PutU32(p, g.Data1);
    PutU16(p + 4, g.Data2);
    PutU16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

QrxGuid GetGuid(const uint8_t *p)
{
    QrxGuid g;
    g.Data1 = GetU32(p);
    g.Data2 = GetU16(p + 4);
    g.Data3 = GetU16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}
} // namespace

size_t SavedFormatSize(size_t cbFormat)
{
    return SAVED_FORMAT_HEADER_SIZE + cbFormat;
}

bool EncodeSavedFormat(const SavedMediaType &mt, std::vector<uint8_t> *pOut)
{
    pOut->clear();
    if (mt.format.size() > SAVED_FORMAT_MAX_BLOCK)
        return false;
    pOut->assign(SavedFormatSize(mt.format.size()), 0);
    uint8_t *p = pOut->data();
    std::memcpy(p, MAGIC, 4);
    PutU16(p + 4, SAVED_FORMAT_VERSION);
    PutU16(p + 6, uint16_t(SAVED_FORMAT_HEADER_SIZE));
    PutGuid(p + 8, mt.majortype);
    PutGuid(p + 24, mt.subtype);
    // Any nonzero flag is stored as 1, because the decoder refuses values above 1.
    PutU32(p + 40, mt.bFixedSizeSamples ? 1 : 0);
    PutU32(p + 44, mt.bTemporalCompression ? 1 : 0);
    PutU32(p + 48, mt.lSampleSize);
    PutGuid(p + 52, mt.formattype);
    PutU32(p + 68, uint32_t(mt.format.size()));
    if (!mt.format.empty())
        std::memcpy(p + SAVED_FORMAT_HEADER_SIZE, mt.format.data(), mt.format.size());
    return true;
}

SavedFormatResult DecodeSavedFormatHeader(const uint8_t *pData, size_t cbData, SavedMediaType *pmt, uint32_t *pcbFormat)
{
    // Eight bytes reach through the header size field, so a short record of another version is
    // reported as UnknownVersion, not Truncated.
    if (!pData || cbData < 8)
        return SavedFormatResult::Truncated;
    if (std::memcmp(pData, MAGIC, 4) != 0)
        return SavedFormatResult::NotARecord;
    if (GetU16(pData + 4) != SAVED_FORMAT_VERSION)
        return SavedFormatResult::UnknownVersion;
    if (GetU16(pData + 6) != SAVED_FORMAT_HEADER_SIZE)
        return SavedFormatResult::Malformed;
    if (cbData < SAVED_FORMAT_HEADER_SIZE)
        return SavedFormatResult::Truncated;

    // The range checks come before the first write to *pmt, which keeps the caller's value intact
    // on failure.
    const uint32_t bFixed = GetU32(pData + 40);
    const uint32_t bTemporal = GetU32(pData + 44);
    const uint32_t cbFormat = GetU32(pData + 68);
    if (bFixed > 1 || bTemporal > 1 || cbFormat > SAVED_FORMAT_MAX_BLOCK)
        return SavedFormatResult::Malformed;

    pmt->majortype = GetGuid(pData + 8);
    pmt->subtype = GetGuid(pData + 24);
    pmt->bFixedSizeSamples = bFixed;
    pmt->bTemporalCompression = bTemporal;
    pmt->lSampleSize = GetU32(pData + 48);
    pmt->formattype = GetGuid(pData + 52);
    pmt->format.clear();
    *pcbFormat = cbFormat;
    return SavedFormatResult::Ok;
}

SavedFormatResult DecodeSavedFormat(const uint8_t *pData, size_t cbData, SavedMediaType *pmt, size_t *pcbUsed)
{
    // Decoded into a local, since the block can still prove truncated after the header has been
    // accepted.
    SavedMediaType mt;
    uint32_t cbFormat = 0;
    const SavedFormatResult result = DecodeSavedFormatHeader(pData, cbData, &mt, &cbFormat);
    if (result != SavedFormatResult::Ok)
        return result;
    // The subtraction cannot wrap, as the header decoder has made sure of at least 72 bytes. With
    // cbData 100 and cbFormat 29, 28 < 29 gives Truncated.
    if (cbData - SAVED_FORMAT_HEADER_SIZE < cbFormat)
        return SavedFormatResult::Truncated;
    mt.format.assign(pData + SAVED_FORMAT_HEADER_SIZE, pData + SAVED_FORMAT_HEADER_SIZE + cbFormat);
    *pmt = std::move(mt);
    if (pcbUsed)
        *pcbUsed = SavedFormatSize(cbFormat);
    return SavedFormatResult::Ok;
}
