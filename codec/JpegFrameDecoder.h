// JpegFrameDecoder.h - decoding one compressed camera frame (Motion JPEG) through the platform's
// JPEG codec (WIC's JPEG decoder) into an uncompressed picture that the image step lays out.
//
// The frame is scanned first (JpegFrameScan): anything that is not one whole JPEG frame never
// reaches the codec, a frame without Huffman tables gets the standard ones, and a frame whose
// size is not the one the caller expects is refused. The picture comes out as a bottom-up BGR24
// bitmap with rows padded to 4 bytes: an RGB24 frame, which the image step lays out as asked
// (PictureFields describes it).
//
// Not thread-safe: one decoder per thread that decodes (its frame and picture buffers are reused
// from frame to frame; the codec's objects are made anew for each frame). Decode joins the
// calling thread to COM for the call when it has not joined yet.
#ifndef QRX_CODEC_JPEGFRAMEDECODER_H
#define QRX_CODEC_JPEGFRAMEDECODER_H

#include "HostFramework.h"
#include "VideoFormat.h"

#include <cstdint>
#include <memory>

enum JpegDecodeResult
{
    JPEG_DECODE_OK = 0,
    JPEG_DECODE_BAD_FRAME = 1, // not a whole JPEG frame, the wrong size, or the codec refused it
    JPEG_DECODE_NO_MEMORY = 2,
    JPEG_DECODE_NO_CODEC = 3,  // COM or the codec could not be reached (LastError says why)
};

class CJpegFrameDecoder
{
public:
    CJpegFrameDecoder() = default;
    CJpegFrameDecoder(const CJpegFrameDecoder &) = delete;
    CJpegFrameDecoder &operator=(const CJpegFrameDecoder &) = delete;

    // Decodes the frame's cbFrame bytes. nWidth and nHeight, when not 0, are the size the frame
    // must have. On any failure the previous picture is gone (Picture() is null).
    JpegDecodeResult Decode(const uint8_t *pbFrame, uint32_t cbFrame, int32_t nWidth, int32_t nHeight);

    // The last picture: bottom row first, BGR, rows of PictureStride() bytes.
    const uint8_t *Picture() const { return m_cbPicture ? m_picture.get() : nullptr; }
    uint32_t PictureBytes() const { return m_cbPicture; }
    uint32_t PictureStride() const { return m_cbStride; }
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }

    // The fields of an RGB24 frame that the picture of a frame with frameFields is: the same
    // bitmap width and target rectangle, a positive height, 24 bits.
    static VideoHeaderFields PictureFields(const VideoHeaderFields &frameFields);

    // The platform's answer behind the last failure (S_OK when the scan refused the frame).
    HRESULT LastError() const { return m_hrLast; }

private:
    JpegDecodeResult DecodeScanned(const uint8_t *pbJpeg, uint32_t cbJpeg, int32_t nWidth, int32_t nHeight);
    static bool Reserve(std::unique_ptr<uint8_t[]> *pBuffer, uint32_t *pcbCapacity, uint32_t cb);

    std::unique_ptr<uint8_t[]> m_jpeg; // a frame with the standard tables put in
    uint32_t m_cbJpegCapacity = 0;
    std::unique_ptr<uint8_t[]> m_picture;
    uint32_t m_cbPictureCapacity = 0;
    uint32_t m_cbPicture = 0;
    uint32_t m_cbStride = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    HRESULT m_hrLast = S_OK;
};

#endif // QRX_CODEC_JPEGFRAMEDECODER_H
