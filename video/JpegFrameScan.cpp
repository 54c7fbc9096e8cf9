/*
 * Walks the marker segments of a compressed frame and copies the frame with Huffman tables put in
 * or taken out. The scan checks the structure once and records offsets and properties; the writers
 * then cut the frame at the first scan's offset instead of parsing it all again. The standard
 * tables are stored as a finished segment, marker and length included, so that inserting them is a
 * plain copy.
 */
#include "JpegFrameScan.h"

#include <cstring>

namespace
{
const uint8_t SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, DHT = 0xC4, TEM = 0x01;

bool IsRestart(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

// SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
bool IsFrameHeader(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != DHT && m != 0xC8 && m != 0xCC; }

// Meant for a marker that IsFrameHeader accepted, since values below 0xC0 would pass here too. Of
// the frame headers, 0xC9 and above are arithmetic coded.
bool IsHuffmanFrame(uint8_t m) { return m <= 0xC3 || (m >= 0xC5 && m <= 0xC7); }

// The standard tables, as published with the JPEG standard (its tables K.3 to K.6): for each,
// the table class and number, the count of codes of each length 1 to 16, then the symbols in
// code order.
const uint8_t kStandardTables[] = {
    0xFF, 0xC4, 0x01, 0xA2, // DHT, length 2 + 4 x 17 + 12 + 12 + 162 + 162 = 418
    // luminance DC
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // luminance AC
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
    0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5,
    0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
    // chrominance DC
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // chrominance AC
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0,
    0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26,
    0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,
    0xF9, 0xFA,
};
static_assert(sizeof(kStandardTables) == 2 + 418, "the DHT segment's length field counts itself and the tables");

// From just after an SOS segment's header: the offset of the marker that ends the
// entropy-coded data, or cb when the bytes end first. Inside the data 0xFF is followed by a
// stuffed 0x00 or a restart marker; fill bytes (more 0xFF) may come before a real marker.
uint32_t EndOfEntropyData(const uint8_t *p, uint32_t pos, uint32_t cb)
{
    while (pos < cb)
    {
        const void *pFF = std::memchr(p + pos, 0xFF, cb - pos);
        if (!pFF)
            return cb;
        pos = uint32_t(static_cast<const uint8_t *>(pFF) - p);
        // A lone 0xFF as the last byte has no second byte to classify, so the data counts as cut
        // off.
        if (pos + 1 >= cb)
            return cb;
        const uint8_t next = p[pos + 1];
        // FF 00 and FF D0 to FF D7 belong to the data and are skipped whole. Of FF FF D9 only the
        // first byte is skipped, so the offset returned is that of FF D9.
        if (next == 0x00 || IsRestart(next))
            pos += 2;
        else if (next == 0xFF)
            pos += 1;
        else
            return pos;
    }
    return cb;
}
} // namespace

// Each pass of the loop handles one marker and its segment, and after an SOS the entropy-coded
// data as well. The only successful way out is an EOI after at least one scan.
JpegScanResult ScanJpegFrame(const uint8_t *pbFrame, uint32_t cbFrame, JpegFrameInfo *pInfo)
{
    if (!pbFrame || !pInfo || cbFrame < 2 || pbFrame[0] != 0xFF || pbFrame[1] != SOI)
        return JPEG_SCAN_NOT_JPEG;
    // Collected in a local, so that a failed scan leaves the caller's *pInfo as it was.
    JpegFrameInfo info = {};
    bool bFrameHeader = false, bScan = false;
    uint32_t pos = 2;
    for (;;)
    {
        if (pos >= cbFrame)
            return JPEG_SCAN_TRUNCATED;
        if (pbFrame[pos] != 0xFF)
            return JPEG_SCAN_BAD_MARKER;
        // Any number of fill bytes may precede a marker, so the whole run of 0xFF is passed to
        // reach the marker's code.
        while (pos < cbFrame && pbFrame[pos] == 0xFF)
            ++pos;
        if (pos >= cbFrame)
            return JPEG_SCAN_TRUNCATED;
        // Only the last 0xFF of the run belongs to the marker: FF FF DA at offset 100 gives 101.
        const uint32_t offMarker = pos - 1;
        const uint8_t m = pbFrame[pos++];
        // These markers stand alone, without a length field, so the next marker follows at once.
        if (m == TEM || IsRestart(m))
            continue;
        if (m == 0x00 || m == SOI)
            return JPEG_SCAN_BAD_MARKER;
        if (m == EOI)
        {
            if (!bScan)
                return JPEG_SCAN_BAD_MARKER;
            // pos is already past the marker's code, so the count includes both bytes of EOI.
            info.cbFrame = pos;
            *pInfo = info;
            return JPEG_SCAN_OK;
        }
        // pos never exceeds cbFrame here, so the subtraction cannot wrap, whereas a sum such as
        // pos + cbSegment could.
        if (cbFrame - pos < 2)
            return JPEG_SCAN_TRUNCATED;
        // The length is big-endian and counts its own two bytes but not the marker. It is
        // therefore at least 2, and the segment's content starts 2 bytes in.
        const uint32_t cbSegment = uint32_t(pbFrame[pos]) << 8 | pbFrame[pos + 1];
        if (cbSegment < 2)
            return JPEG_SCAN_BAD_MARKER;
        if (cbFrame - pos < cbSegment)
            return JPEG_SCAN_TRUNCATED;
        const uint8_t *pSeg = pbFrame + pos + 2;
        if (IsFrameHeader(m))
        {
            if (bFrameHeader)
                return JPEG_SCAN_BAD_MARKER;
            // Two length bytes and six fixed ones: precision, height, width and the component
            // count. The check comes before pSeg[5] is read.
            if (cbSegment < 8)
                return JPEG_SCAN_BAD_HEADER;
            const uint8_t nComponents = pSeg[5];
            // Each component adds three bytes, so a frame of 3 components must state a length of
            // exactly 17.
            if (nComponents < 1 || nComponents > 4 || cbSegment != 8u + 3u * nComponents)
                return JPEG_SCAN_BAD_HEADER;
            info.nPrecision = pSeg[0];
            info.nHeight = uint16_t(pSeg[1] << 8 | pSeg[2]);
            info.nWidth = uint16_t(pSeg[3] << 8 | pSeg[4]);
            if (info.nHeight == 0 || info.nWidth == 0)
                return JPEG_SCAN_BAD_HEADER;
            info.nComponents = nComponents;
            info.nFrameMarker = m;
            info.bHuffman = IsHuffmanFrame(m);
            bFrameHeader = true;
        }
        else if (m == DHT && !bScan)
        {
            info.bHasHuffmanTables = true;
        }
        // Lands on the next marker or, after an SOS header, on the first byte of entropy-coded
        // data.
        pos += cbSegment;
        if (m == SOS)
        {
            if (!bFrameHeader)
                return JPEG_SCAN_BAD_MARKER;
            // A progressive frame has several scans; the tables have to come before the first.
            if (!bScan)
                info.offFirstScan = offMarker;
            bScan = true;
            // The loop goes on at the marker that ended the scan. If the bytes ran out, pos equals
            // cbFrame and the next pass reports truncation.
            pos = EndOfEntropyData(pbFrame, pos, cbFrame);
        }
    }
}

bool JpegNeedsStandardTables(const JpegFrameInfo &info) { return info.bHuffman && !info.bHasHuffmanTables; }

const uint8_t *JpegStandardHuffmanSegment(uint32_t *pcbSegment)
{
    *pcbSegment = uint32_t(sizeof(kStandardTables));
    return kStandardTables;
}

// The tables' segment takes 420 bytes, so a frame of 50000 bytes without tables needs 50420.
uint32_t DecodableJpegBytes(const JpegFrameInfo &info)
{
    return info.cbFrame + (JpegNeedsStandardTables(info) ? uint32_t(sizeof(kStandardTables)) : 0u);
}

bool WriteDecodableJpeg(const uint8_t *pbFrame, const JpegFrameInfo &info, uint8_t *pbOut, uint32_t cbOut)
{
    // The last test keeps cbFrame - offFirstScan below from wrapping to a huge copy length.
    if (!pbFrame || !pbOut || cbOut < DecodableJpegBytes(info) || info.offFirstScan > info.cbFrame)
        return false;
    if (!JpegNeedsStandardTables(info))
    {
        std::memcpy(pbOut, pbFrame, info.cbFrame);
        return true;
    }
    // The output is the segments before the first scan, the tables, then everything from the SOS
    // marker on, together DecodableJpegBytes(info) bytes. The buffers must not overlap, as memcpy
    // is used.
    std::memcpy(pbOut, pbFrame, info.offFirstScan);
    std::memcpy(pbOut + info.offFirstScan, kStandardTables, sizeof(kStandardTables));
    std::memcpy(pbOut + info.offFirstScan + sizeof(kStandardTables), pbFrame + info.offFirstScan,
                info.cbFrame - info.offFirstScan);
    return true;
}

uint32_t WriteJpegWithoutHuffmanTables(const uint8_t *pbFrame, const JpegFrameInfo &info, uint8_t *pbOut,
                                       uint32_t cbOut)
{
    if (!pbFrame || !pbOut || info.offFirstScan > info.cbFrame)
        return 0;
    // Two walks over the segments between SOI and the first scan (the scan checked them): the
    // first counts the bytes the tables take, the second copies everything else.
    auto walk = [&](uint8_t *pOut) -> uint32_t {
        // pos reads the frame and to counts the output; both start behind SOI. With a null pOut
        // the walk only counts, yet takes the same path, so both walks arrive at the same size.
        uint32_t pos = 2, to = 2;
        if (pOut)
            std::memcpy(pOut, pbFrame, 2);
        while (pos < info.offFirstScan)
        {
            // pos stays at the first 0xFF while at moves on to the marker's code, so fill bytes
            // are kept or dropped together with their segment.
            uint32_t at = pos;
            while (at < info.offFirstScan && pbFrame[at] == 0xFF)
                ++at;
            // Only fill bytes are left before the SOS marker; the final copy starts at pos and so
            // keeps them.
            if (at >= info.offFirstScan)
                break;
            const uint8_t m = pbFrame[at];
            uint32_t end = at + 1;
            // The length starts right after the code. A DHT with its 0xFF at 20, code at 21 and
            // length 418 ends at 22 + 418 = 440.
            if (m != TEM && !IsRestart(m))
                end += uint32_t(pbFrame[at + 1]) << 8 | pbFrame[at + 2];
            if (end > info.offFirstScan)
                return 0;
            if (m != DHT)
            {
                if (pOut)
                    std::memcpy(pOut + to, pbFrame + pos, end - pos);
                to += end - pos;
            }
            pos = end;
        }
        // From the first scan on everything is copied unchanged, including any DHT between later
        // scans.
        if (pOut)
            std::memcpy(pOut + to, pbFrame + pos, info.cbFrame - pos);
        return to + (info.cbFrame - pos);
    };
    // Counting first means that nothing is written unless the whole result fits.
    const uint32_t cbKept = walk(nullptr);
    if (!cbKept || cbOut < cbKept)
        return 0;
    return walk(pbOut);
}
