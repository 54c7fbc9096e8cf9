// JpegFrameEncoder.h - encoding a picture as one JPEG frame through the platform's codec (WIC's
// JPEG encoder), for sources that stand in for a camera: the grab tool's built-in source, the
// test capture devices and the tests.
#ifndef QRX_CODEC_JPEGFRAMEENCODER_H
#define QRX_CODEC_JPEGFRAMEENCODER_H

#include "HostFramework.h"

#include <cstdint>
#include <vector>

// Encodes a top-down BGR24 picture (rows of cbStride bytes) at the quality (0 to 1) into
// *pFrame, which holds exactly the frame's bytes (SOI to EOI) on success. The calling thread
// must be in COM.
HRESULT EncodeJpegFrame(const uint8_t *pbPicture, uint32_t cbStride, int32_t nWidth, int32_t nHeight, float quality,
                        std::vector<uint8_t> *pFrame);

// The same frame as a camera that relies on the standard Huffman tables sends it: without its
// DHT segments. False when the frame does not scan.
bool DropJpegHuffmanTables(std::vector<uint8_t> *pFrame);

#endif // QRX_CODEC_JPEGFRAMEENCODER_H
