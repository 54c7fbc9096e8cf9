// JpegFrameScan.h - finding the markers of one compressed camera frame (Motion JPEG) before it
// is handed to a JPEG decoder.
//
// A camera frame is one JPEG interchange stream: SOI, table and frame segments, one or more
// scans of entropy-coded data, EOI. The scan walks the segments (never decoding anything),
// takes the picture's size from the frame header, notes whether any Huffman table is defined
// before the first scan, and finds where the first scan starts and where EOI ends. Many
// cameras leave the Huffman tables out and rely on the standard ones (the "AVI1" convention);
// a general decoder refuses such a frame, so the standard tables are put in before the first
// scan (WriteDecodableJpeg).
//
// Platform-free: no Windows headers, so it builds and is tested and fuzzed natively. The frame
// is untrusted: nothing is read outside [pbFrame, pbFrame + cbFrame).
#ifndef QRX_VIDEO_JPEGFRAMESCAN_H
#define QRX_VIDEO_JPEGFRAMESCAN_H

#include <cstdint>

enum JpegScanResult
{
    JPEG_SCAN_OK = 0,
    JPEG_SCAN_NOT_JPEG = 1,    // no SOI at the start
    JPEG_SCAN_TRUNCATED = 2,   // the bytes end inside a segment or a scan, or before EOI
    JPEG_SCAN_BAD_MARKER = 3,  // a segment length below 2, a second SOI, EOI before any scan,
                               // a scan before the frame header, a second frame header
    JPEG_SCAN_BAD_HEADER = 4,  // a frame header of the wrong length, a size of 0 (a height
                               // given later in DNL included), or not 1 to 4 components
};

struct JpegFrameInfo
{
    uint16_t nWidth;     // samples per line (the frame header's X)
    uint16_t nHeight;    // lines (Y)
    uint8_t nComponents; // 1 (grey) to 4
    uint8_t nPrecision;  // bits per sample
    uint8_t nFrameMarker; // the SOFn marker's second byte (0xC0 baseline, 0xC2 progressive, ...)
    bool bHuffman;       // Huffman coded (SOF0-3, SOF5-7); arithmetic coding has no DHT
    bool bHasHuffmanTables; // a DHT segment comes before the first scan
    uint32_t offFirstScan;  // where the first SOS marker starts
    uint32_t cbFrame;       // bytes from SOI to the end of EOI (anything after EOI is not the frame's)
};

// Walks the frame's segments. *pInfo is written only with JPEG_SCAN_OK.
JpegScanResult ScanJpegFrame(const uint8_t *pbFrame, uint32_t cbFrame, JpegFrameInfo *pInfo);

// True when the frame must have the standard Huffman tables put in before a decoder reads it: a
// Huffman-coded frame with no DHT before its first scan.
bool JpegNeedsStandardTables(const JpegFrameInfo &info);

// One DHT segment (marker included) that defines the four standard tables: luminance DC and AC
// as tables 0, chrominance DC and AC as tables 1.
const uint8_t *JpegStandardHuffmanSegment(uint32_t *pcbSegment);

// Bytes of the frame a decoder should read: cbFrame, plus the standard tables' segment when the
// frame needs them.
uint32_t DecodableJpegBytes(const JpegFrameInfo &info);

// Writes the frame as a decoder should read it (SOI to EOI, with the standard tables inserted
// just before the first scan when the frame needs them) to pbOut, which holds cbOut bytes.
// False, with nothing written, when cbOut is below DecodableJpegBytes(info) or a pointer is null.
// info must be the scan of pbFrame.
bool WriteDecodableJpeg(const uint8_t *pbFrame, const JpegFrameInfo &info, uint8_t *pbOut, uint32_t cbOut);

// Writes the frame (SOI to EOI) without the DHT segments before its first scan, as a camera
// that relies on the standard tables sends it, to pbOut (cbOut bytes, at most info.cbFrame
// needed). Returns the bytes written, 0 (nothing written) when they do not fit or a pointer is
// null. For test sources whose encoder wrote the standard tables. info must be the scan of
// pbFrame.
uint32_t WriteJpegWithoutHuffmanTables(const uint8_t *pbFrame, const JpegFrameInfo &info, uint8_t *pbOut,
                                       uint32_t cbOut);

#endif // QRX_VIDEO_JPEGFRAMESCAN_H
