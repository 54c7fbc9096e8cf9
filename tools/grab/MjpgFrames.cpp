#include "MjpgFrames.h"

#include "JpegFrameScan.h"

#include <cstdio>
#include <cstring>
#include <memory>

bool CMjpgFrames::SetFrames(std::vector<std::vector<uint8_t>> frames, int32_t nWidth, int32_t nHeight,
                            std::string *pError)
{
    if (frames.empty())
    {
        *pError = "no JPEG frame";
        return false;
    }
    uint32_t cbLongest = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        JpegFrameInfo info;
        if (frames[i].size() > UINT32_MAX ||
            ScanJpegFrame(frames[i].data(), uint32_t(frames[i].size()), &info) != JPEG_SCAN_OK ||
            info.cbFrame != frames[i].size())
        {
            *pError = "frame " + std::to_string(i) + " is not one whole JPEG frame";
            return false;
        }
        if (info.nWidth != nWidth || info.nHeight != nHeight)
        {
            *pError = "frame " + std::to_string(i) + " is " + std::to_string(info.nWidth) + "x" +
                      std::to_string(info.nHeight) + ", not " + std::to_string(nWidth) + "x" + std::to_string(nHeight);
            return false;
        }
        cbLongest = info.cbFrame > cbLongest ? info.cbFrame : cbLongest;
    }
    m_frames = std::move(frames);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_cbLongest = cbLongest;
    m_iNext = 0;
    return true;
}

bool CMjpgFrames::SplitFrames(const uint8_t *pb, size_t cb, const std::string &name, std::string *pError)
{
    std::vector<std::vector<uint8_t>> frames;
    int32_t nWidth = 0, nHeight = 0;
    size_t pos = 0;
    while (pos < cb)
    {
        const size_t cbLeft = cb - pos;
        JpegFrameInfo info;
        const JpegScanResult r = ScanJpegFrame(pb + pos, cbLeft > UINT32_MAX ? UINT32_MAX : uint32_t(cbLeft), &info);
        if (r != JPEG_SCAN_OK)
        {
            const char *pszWhy = r == JPEG_SCAN_NOT_JPEG    ? "does not start with a JPEG frame"
                                 : r == JPEG_SCAN_TRUNCATED ? "holds a JPEG frame cut short"
                                                            : "holds a damaged JPEG frame";
            *pError = name + " " + pszWhy + " (frame " + std::to_string(frames.size()) + ", at byte " +
                      std::to_string(pos) + ")";
            return false;
        }
        if (frames.empty())
        {
            nWidth = info.nWidth;
            nHeight = info.nHeight;
        }
        frames.emplace_back(pb + pos, pb + pos + info.cbFrame);
        pos += info.cbFrame;
    }
    if (frames.empty())
    {
        *pError = name + " holds no JPEG frame";
        return false;
    }
    std::string error;
    if (!SetFrames(std::move(frames), nWidth, nHeight, &error))
    {
        *pError = name + ": " + error;
        return false;
    }
    return true;
}

bool CMjpgFrames::Open(const std::string &path, std::string *pError)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> pFile(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!pFile)
    {
        *pError = "cannot open " + path;
        return false;
    }
    // The frames are kept in memory, each sent as it is: a file past this is refused, not
    // allowed to exhaust the process.
    const long kMaxBytes = 1L << 30;
    if (std::fseek(pFile.get(), 0, SEEK_END) != 0)
    {
        *pError = "cannot read " + path;
        return false;
    }
    const long cbFile = std::ftell(pFile.get());
    if (cbFile < 0 || cbFile > kMaxBytes || std::fseek(pFile.get(), 0, SEEK_SET) != 0)
    {
        *pError = cbFile > kMaxBytes ? path + " is larger than 1 GB" : "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(cbFile));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), pFile.get()) != bytes.size())
    {
        *pError = "cannot read " + path;
        return false;
    }
    if (std::ferror(pFile.get()))
    {
        *pError = "cannot read " + path;
        return false;
    }
    return SplitFrames(bytes.data(), bytes.size(), path, pError);
}

bool CMjpgFrames::IsOurs(const FrameFormat &fmt) const
{
    return !m_frames.empty() && fmt.code == INPUT_FORMAT_MJPG && fmt.nWidth == m_nWidth && fmt.nHeight == m_nHeight;
}

std::vector<FrameFormat> CMjpgFrames::Formats() const
{
    if (m_frames.empty())
        return {};
    return {FrameFormat{INPUT_FORMAT_MJPG, m_nWidth, m_nHeight}};
}

bool CMjpgFrames::NextFrame(const FrameFormat &, uint8_t *, uint32_t)
{
    return false; // no fixed frame length: samples come through NextSample
}

uint32_t CMjpgFrames::SampleBytes(const FrameFormat &fmt) const
{
    return IsOurs(fmt) ? m_cbLongest : 0;
}

bool CMjpgFrames::NextSample(const FrameFormat &fmt, uint8_t *pbBuffer, uint32_t cbBuffer, uint32_t *pcbUsed)
{
    if (!IsOurs(fmt) || !pbBuffer)
        return false;
    const std::vector<uint8_t> &frame = m_frames[m_iNext];
    if (cbBuffer < frame.size())
        return false;
    std::memcpy(pbBuffer, frame.data(), frame.size());
    *pcbUsed = uint32_t(frame.size());
    m_iNext = (m_iNext + 1) % m_frames.size();
    return true;
}
