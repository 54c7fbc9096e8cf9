/*
 * Turns a media subtype and its bitmap header into one input layout code, in two steps.
 * ReadBitmapCodingFields copies the bit count, compression and colour masks out of a raw format
 * block; LayoutFromSubtype then matches the GUID against the known families and uses those values
 * to accept or refuse it. Subtypes built on a four-character code go through a lookup table, the
 * RGB ones through tests of their own. The code keeps no state, and whatever it does not recognise
 * comes out as INPUT_FORMAT_NONE.
 */
#include "SubtypeLayout.h"

#include <cstring>

namespace
{
// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the subtypes named by a four-character code.
const uint8_t FOURCC_TAIL[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
// {e436ebxx-524f-11ce-9f53-0020af0ba770}: the uncompressed RGB subtypes.
const uint8_t RGB_TAIL[8] = {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70};
// {773c9ac0-3274-11d0-b724-00aa006c1a01}
const uint8_t ARGB32_TAIL[8] = {0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01};

// The first character lands in the lowest byte, so YUY2 gives 0x32595559. Casting through uint8_t
// keeps a negative char from spreading its sign over the higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

bool Is(const SubtypeGuid &g, uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&tail)[8])
{
    return g.nData1 == d1 && g.nData2 == d2 && g.nData3 == d3 && std::memcmp(g.abData4, tail, 8) == 0;
}

bool HasMasks(const BitmapCodingFields &c, uint32_t r, uint32_t g, uint32_t b)
{
    return c.bHasMasks && c.anMasks[0] == r && c.anMasks[1] == g && c.anMasks[2] == b;
}

// The copy lets pb have any alignment; the value is taken in the machine's own byte order.
uint32_t ReadUInt32(const uint8_t *pb)
{
    uint32_t v;
    std::memcpy(&v, pb, sizeof(v));
    return v;
}

InputFormatCode FourCcLayout(uint32_t fourcc, uint16_t nBitCount)
{
    struct Entry
    {
        uint32_t fourcc;
        InputFormatCode code;
        uint16_t nBitCount; // 0: not checked
    };
    static const Entry TABLE[] = {
        {FourCc('Y', 'U', 'Y', '2'), INPUT_FORMAT_YUY2, 0},  {FourCc('Y', 'V', '1', '2'), INPUT_FORMAT_YV12, 0},
        {FourCc('N', 'V', '1', '2'), INPUT_FORMAT_NV12, 12}, {FourCc('I', '4', '2', '0'), INPUT_FORMAT_I420, 12},
        {FourCc('I', 'Y', 'U', 'V'), INPUT_FORMAT_I420, 12}, {FourCc('U', 'Y', 'V', 'Y'), INPUT_FORMAT_UYVY, 16},
        {FourCc('Y', 'V', 'Y', 'U'), INPUT_FORMAT_YVYU, 16}, {FourCc('Y', '8', '0', '0'), INPUT_FORMAT_Y800, 8},
        {FourCc('P', '0', '1', '0'), INPUT_FORMAT_P010, 24}, {FourCc('P', '2', '1', '0'), INPUT_FORMAT_P210, 32},
        {FourCc('Y', '2', '1', '0'), INPUT_FORMAT_Y210, 32}, {FourCc('v', '2', '1', '0'), INPUT_FORMAT_V210, 20},
        {FourCc('A', 'Y', 'U', 'V'), INPUT_FORMAT_AYUV, 32}, {FourCc('H', 'D', 'Y', 'C'), INPUT_FORMAT_HDYC, 16},
    };
    // The first entry with the code decides: NV12 with 16 bits gives INPUT_FORMAT_NONE, while YUY2
    // passes with any count.
    for (const Entry &e : TABLE)
        if (e.fourcc == fourcc)
            return e.nBitCount == 0 || e.nBitCount == nBitCount ? e.code : INPUT_FORMAT_NONE;
    return INPUT_FORMAT_NONE;
}
} // namespace

bool ReadBitmapCodingFields(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                            BitmapCodingFields *pFields)
{
    const uint32_t offBitmap = BitmapHeaderOffset(layout);
    // Has to come before the fixed-offset reads below, which do no bounds checks of their own.
    if (!pbFormat || cbFormat < VideoInfoHeaderBytes(layout))
        return false;
    BitmapCodingFields f = {};
    std::memcpy(&f.nBitCount, pbFormat + offBitmap + 14, sizeof(f.nBitCount));
    f.nCompression = ReadUInt32(pbFormat + offBitmap + 16);
    // The masks follow a 40-byte header; the larger headers hold them at the same place.
    const uint32_t offMasks = offBitmap + 40;
    // Tells only that the bytes are there, not that they are masks; nCompression decides that.
    // With the bitmap header at offset 48, the masks take bytes 88 to 99 and the block must hold
    // at least 100.
    f.bHasMasks = cbFormat >= offMasks + 12;
    if (f.bHasMasks)
        for (int i = 0; i < 3; ++i)
            f.anMasks[i] = ReadUInt32(pbFormat + offMasks + 4 * i);
    *pFields = f;
    return true;
}

InputFormatCode LayoutFromSubtype(const SubtypeGuid &subtype, const BitmapCodingFields &coding)
{
    // Cameras state all sorts of bit counts for their JPEG frames; the compression says it.
    const uint32_t MJPG = FourCc('M', 'J', 'P', 'G');
    // Must precede the general four-character test, whose table has no MJPG entry and would refuse
    // it.
    if (Is(subtype, MJPG, 0x0000, 0x0010, FOURCC_TAIL))
        return coding.nCompression == MJPG ? INPUT_FORMAT_MJPG : INPUT_FORMAT_NONE;
    // Passing the subtype's own nData1 makes that comparison always true, so only the shared rest
    // of the GUID is tested.
    if (Is(subtype, subtype.nData1, 0x0000, 0x0010, FOURCC_TAIL))
        return FourCcLayout(subtype.nData1, coding.nBitCount);
    if (Is(subtype, 0xe436eb7d, 0x524f, 0x11ce, RGB_TAIL))
        return INPUT_FORMAT_RGB24;
    if (Is(subtype, 0xe436eb7e, 0x524f, 0x11ce, RGB_TAIL))
        return INPUT_FORMAT_RGB32;
    // Plain BI_RGB is refused here because 16-bit BI_RGB means 5-5-5.
    if (Is(subtype, 0xe436eb7b, 0x524f, 0x11ce, RGB_TAIL))
        return coding.nBitCount == 16 && coding.nCompression == BITMAP_CODING_BITFIELDS &&
                       HasMasks(coding, 0xF800, 0x07E0, 0x001F)
                   ? INPUT_FORMAT_RGB565
                   : INPUT_FORMAT_NONE;
    if (Is(subtype, 0xe436eb7c, 0x524f, 0x11ce, RGB_TAIL))
        return coding.nBitCount == 16 &&
                       (coding.nCompression == BITMAP_CODING_RGB ||
                        (coding.nCompression == BITMAP_CODING_BITFIELDS && HasMasks(coding, 0x7C00, 0x03E0, 0x001F)))
                   ? INPUT_FORMAT_RGB555
                   : INPUT_FORMAT_NONE;
    // Only the three colour masks are compared; an alpha mask is not looked at.
    if (Is(subtype, 0x773c9ac0, 0x3274, 0x11d0, ARGB32_TAIL))
        return coding.nBitCount == 32 && (coding.nCompression == BITMAP_CODING_RGB ||
                                          (coding.nCompression == BITMAP_CODING_BITFIELDS &&
                                           HasMasks(coding, 0x00FF0000, 0x0000FF00, 0x000000FF)))
                   ? INPUT_FORMAT_ARGB32
                   : INPUT_FORMAT_NONE;
    return INPUT_FORMAT_NONE;
}
