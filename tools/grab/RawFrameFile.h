// RawFrameFile.h - frames of one layout and size read from a file, one after the other, looping.
//
// Platform-free (C stdio). The file holds whole frames back to back, nothing else: YUV frames
// (YUY2, YV12, NV12, I420, UYVY, YVYU, Y800) top row first with rows of the width and planes
// without gaps, RGB frames as bottom-up DIB pixels with rows padded to 4 bytes.
#ifndef QRX_TOOLS_RAWFRAMEFILE_H
#define QRX_TOOLS_RAWFRAMEFILE_H

#include "FrameProducer.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CRawFrameFile : public CFrameProducer
{
public:
    CRawFrameFile() = default;
    ~CRawFrameFile() override;
    CRawFrameFile(const CRawFrameFile &) = delete;
    CRawFrameFile &operator=(const CRawFrameFile &) = delete;

    // Opens the file for frames of fmt. False with the reason in *pError: a size that does not
    // fit the layout, a file that cannot be opened or read, an empty file, or a length that is
    // not a whole number of frames.
    bool Open(const std::string &path, const FrameFormat &fmt, std::string *pError);

    // A file of cbFile bytes holds a whole number of frames of cbFrame bytes (at least one):
    // false with the reason otherwise.
    static bool CheckFraming(uint64_t cbFile, uint32_t cbFrame, const std::string &path, std::string *pError);

    uint32_t FrameBytes() const { return m_cbFrame; }
    uint64_t FrameCount() const { return m_nFrames; }

    // CFrameProducer: the one format of the file; frames in file order, the first again after
    // the last.
    std::vector<FrameFormat> Formats() const override;
    bool NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame) override;

private:
    std::FILE *m_pFile = nullptr;
    FrameFormat m_format = {INPUT_FORMAT_NONE, 0, 0};
    uint32_t m_cbFrame = 0;
    uint64_t m_nFrames = 0;
    uint64_t m_iNext = 0;
};

#endif // QRX_TOOLS_RAWFRAMEFILE_H
