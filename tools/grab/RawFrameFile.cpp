/*
 * Serves frames from a raw video file in an endless loop. Open checks the format and the file's
 * length and then records the frame size and count; NextFrame reads one frame at the current file
 * position and goes back to the start after the last. The file position and m_iNext advance
 * together, which is why reading needs no seek except at the wrap. Until an Open succeeds, no
 * formats are offered and NextFrame returns false.
 */
#include "RawFrameFile.h"

#include "FramePacking.h"
#include "GrabOptions.h"

#include <cerrno>
#include <cstring>

namespace
{
// Seeks in 64 bits: raw video files pass 2 GB easily.
bool Seek(std::FILE *pFile, uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(pFile, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(pFile, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Measures by seeking to the end, then puts the position back at the start, where the first
// NextFrame expects it.
bool FileLength(std::FILE *pFile, uint64_t *pcb)
{
#ifdef _WIN32
    if (_fseeki64(pFile, 0, SEEK_END) != 0)
        return false;
    const __int64 cb = _ftelli64(pFile);
#else
    if (fseeko(pFile, 0, SEEK_END) != 0)
        return false;
    const off_t cb = ftello(pFile);
#endif
    if (cb < 0)
        return false;
    *pcb = static_cast<uint64_t>(cb);
    return Seek(pFile, 0);
}
} // namespace

CRawFrameFile::~CRawFrameFile()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CRawFrameFile::CheckFraming(uint64_t cbFile, uint32_t cbFrame, const std::string &path, std::string *pError)
{
    // Must come before the division below. With frames of 614400 bytes, a file of 1000000 bytes is
    // refused as 1 frame and 385600 bytes left over.
    if (cbFrame == 0)
    {
        *pError = "no frame size";
        return false;
    }
    if (cbFile == 0)
    {
        *pError = "raw file " + path + " is empty";
        return false;
    }
    if (cbFile % cbFrame != 0)
    {
        *pError = "raw file " + path + " is " + std::to_string(cbFile) +
                  " bytes long, not a whole number of frames of " + std::to_string(cbFrame) + " bytes (" +
                  std::to_string(cbFile / cbFrame) + " frames and " + std::to_string(cbFile % cbFrame) +
                  " bytes left over)";
        return false;
    }
    return true;
}

bool CRawFrameFile::Open(const std::string &path, const FrameFormat &fmt, std::string *pError)
{
    const std::string problem = FrameSizeProblem(fmt.code, fmt.nWidth, fmt.nHeight);
    if (!problem.empty())
    {
        *pError = problem;
        return false;
    }
    // The :: picks the free function; the member FrameBytes would hide it and takes no format.
    const uint32_t cbFrame = ::FrameBytes(fmt);
    std::FILE *pFile = std::fopen(path.c_str(), "rb");
    if (!pFile)
    {
        *pError = "cannot open raw file " + path + ": " + std::strerror(errno);
        return false;
    }
    uint64_t cbFile = 0;
    if (!FileLength(pFile, &cbFile))
    {
        std::fclose(pFile);
        *pError = "cannot read the length of raw file " + path;
        return false;
    }
    if (!CheckFraming(cbFile, cbFrame, path, pError))
    {
        std::fclose(pFile);
        return false;
    }
    // The old file is given up only now that the new one has passed each check, so a failed Open
    // leaves the object as it was.
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = pFile;
    m_format = fmt;
    m_cbFrame = cbFrame;
    m_nFrames = cbFile / cbFrame;
    m_iNext = 0;
    return true;
}

std::vector<FrameFormat> CRawFrameFile::Formats() const
{
    if (!m_pFile)
        return {};
    return {m_format};
}

bool CRawFrameFile::NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame)
{
    // The caller's buffer size must equal the frame size exactly, as the read below fills cbFrame
    // bytes.
    if (!m_pFile || fmt.code != m_format.code || fmt.nWidth != m_format.nWidth ||
        fmt.nHeight != m_format.nHeight || cbFrame != m_cbFrame)
        return false;
    // With 3 frames, m_iNext runs 0, 1, 2 and the fourth call finds 3 and starts over.
    // CheckFraming refuses empty files, so there is a frame to go back to.
    if (m_iNext >= m_nFrames)
    {
        m_iNext = 0;
        if (!Seek(m_pFile, 0))
            return false;
    }
    if (std::fread(pbFrame, 1, cbFrame, m_pFile) != cbFrame)
        return false;
    ++m_iNext;
    return true;
}
