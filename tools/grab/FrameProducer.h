// FrameProducer.h - what the built-in source filter asks of whatever makes its frames.
//
// Platform-free: the test pattern and the raw file reader implement it and are tested natively;
// the source filter calls it on its streaming thread.
#ifndef QRX_TOOLS_FRAMEPRODUCER_H
#define QRX_TOOLS_FRAMEPRODUCER_H

#include "VideoFormat.h"

#include <cstdint>
#include <vector>

// One frame type: RGB frames are bottom-up DIBs (rows padded to 4 bytes), YUV frames are stored
// top row first, all with a row length equal to the width; MJPG frames are JPEG frames of the
// size, each of its own length.
struct FrameFormat
{
    InputFormatCode code;
    int32_t nWidth;
    int32_t nHeight;
};

class CFrameProducer
{
public:
    virtual ~CFrameProducer() = default;

    // The frame types this producer can make, the preferred one first.
    virtual std::vector<FrameFormat> Formats() const = 0;

    // Makes the next frame of fmt (one of Formats()) into pbFrame, which holds cbFrame bytes,
    // exactly FrameByteCount of the format. False when it cannot (wrong format or size, a read
    // error); the caller then ends the stream.
    virtual bool NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame) = 0;

    // The bytes a sample of fmt needs: the frame's byte count for the uncompressed layouts; a
    // producer of compressed frames says its longest frame.
    virtual uint32_t SampleBytes(const FrameFormat &fmt) const
    {
        uint32_t cb = 0;
        return FrameByteCount(fmt.code, fmt.nWidth, fmt.nHeight, &cb) ? cb : 0;
    }

    // Makes the next frame into a sample's buffer of cbBuffer bytes and says how many it used.
    // Uncompressed frames fill SampleBytes(fmt) bytes through NextFrame.
    virtual bool NextSample(const FrameFormat &fmt, uint8_t *pbBuffer, uint32_t cbBuffer, uint32_t *pcbUsed)
    {
        const uint32_t cb = SampleBytes(fmt);
        if (cb == 0 || cbBuffer < cb || !NextFrame(fmt, pbBuffer, cb))
            return false;
        *pcbUsed = cb;
        return true;
    }
};

#endif // QRX_TOOLS_FRAMEPRODUCER_H
