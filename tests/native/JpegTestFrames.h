// JpegTestFrames.h - camera JPEG frames built segment by segment for the tests of the code that
// scans, splits and sends them. The entropy-coded bytes are not a real picture: only the markers
// matter here (the Windows tests decode real frames).
#ifndef QRX_TESTS_JPEGTESTFRAMES_H
#define QRX_TESTS_JPEGTESTFRAMES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace jpegtest
{
using Bytes = std::vector<uint8_t>;

inline void Append(Bytes *p, std::initializer_list<uint8_t> bytes) { p->insert(p->end(), bytes.begin(), bytes.end()); }

// A segment: marker, length (counting itself), payload.
inline void Segment(Bytes *p, uint8_t marker, const Bytes &payload)
{
    const size_t cb = payload.size() + 2;
    Append(p, {0xFF, marker, uint8_t(cb >> 8), uint8_t(cb)});
    p->insert(p->end(), payload.begin(), payload.end());
}

inline Bytes FrameHeader(uint16_t width, uint16_t height, uint8_t components)
{
    Bytes b = {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), components};
    for (uint8_t c = 0; c < components; ++c)
        Append(&b, {uint8_t(c + 1), c ? uint8_t(0x11) : uint8_t(0x21), c ? uint8_t(1) : uint8_t(0)});
    return b;
}

static const Bytes kScanHeader = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
// Entropy-coded bytes with a stuffed 0xFF, a restart marker and fill bytes before the marker
// that ends them: none of these ends the scan early.
static const Bytes kEntropy = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD7, 0x78, 0xFF, 0xFF};

struct FrameParts
{
    uint8_t sof = 0xC0;
    uint16_t width = 1920, height = 1080;
    uint8_t components = 3;
    bool dht = false;
    bool dhtAfterFirstScan = false;
    bool secondScan = false;
    bool eoi = true;
    Bytes trailing;
};

// A camera frame as cameras write it: SOI, APP0 "AVI1", DQT, SOF, (DHT), SOS, data, EOI.
inline Bytes MakeFrame(const FrameParts &f, uint32_t *pOffFirstScan = nullptr)
{
    Bytes b = {0xFF, 0xD8};
    Segment(&b, 0xE0, {'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes dqt(65, 1);
    dqt[0] = 0;
    Segment(&b, 0xDB, dqt);
    Segment(&b, f.sof, FrameHeader(f.width, f.height, f.components));
    if (f.dht)
        Segment(&b, 0xC4, {0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (pOffFirstScan)
        *pOffFirstScan = uint32_t(b.size());
    Segment(&b, 0xDA, kScanHeader);
    b.insert(b.end(), kEntropy.begin(), kEntropy.end());
    if (f.dhtAfterFirstScan)
        Segment(&b, 0xC4, {0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (f.secondScan)
    {
        Segment(&b, 0xDA, kScanHeader);
        b.insert(b.end(), kEntropy.begin(), kEntropy.end());
    }
    if (f.eoi)
        Append(&b, {0xFF, 0xD9});
    b.insert(b.end(), f.trailing.begin(), f.trailing.end());
    return b;
}

} // namespace jpegtest

#endif // QRX_TESTS_JPEGTESTFRAMES_H
