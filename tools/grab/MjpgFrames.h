// MjpgFrames.h - a source of compressed camera frames: JPEG frames of one size, sent in turn,
// the first again after the last.
//
// Platform-free: the frames come from a file of JPEG frames back to back (split on their
// markers) or from whoever encoded them (the built-in pattern, the test cameras).
#ifndef QRX_TOOLS_MJPGFRAMES_H
#define QRX_TOOLS_MJPGFRAMES_H

#include "FrameProducer.h"

#include <cstdint>
#include <string>
#include <vector>

class CMjpgFrames : public CFrameProducer
{
public:
    // Takes the frames; each must be one whole JPEG frame (SOI to EOI) of the size. False with
    // the reason in *pError otherwise, or when there is none.
    bool SetFrames(std::vector<std::vector<uint8_t>> frames, int32_t nWidth, int32_t nHeight, std::string *pError);

    // Splits the bytes into JPEG frames: each starts with SOI where the one before ended (its
    // EOI), and all have the first one's size. False with the reason (and the offending frame's
    // number and offset) for anything else: bytes that are no frame, a frame cut short or
    // damaged, a frame of another size, no frame at all.
    bool SplitFrames(const uint8_t *pb, size_t cb, const std::string &name, std::string *pError);
    // Reads the file (at most 1 GB: the frames are kept in memory) and splits it.
    bool Open(const std::string &path, std::string *pError);

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    size_t FrameCount() const { return m_frames.size(); }
    const std::vector<uint8_t> &Frame(size_t i) const { return m_frames[i]; }

    // CFrameProducer: the one MJPG format; samples as long as the longest frame.
    std::vector<FrameFormat> Formats() const override;
    bool NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame) override;
    uint32_t SampleBytes(const FrameFormat &fmt) const override;
    bool NextSample(const FrameFormat &fmt, uint8_t *pbBuffer, uint32_t cbBuffer, uint32_t *pcbUsed) override;

private:
    bool IsOurs(const FrameFormat &fmt) const;

    std::vector<std::vector<uint8_t>> m_frames;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_cbLongest = 0;
    size_t m_iNext = 0;
};

#endif // QRX_TOOLS_MJPGFRAMES_H
