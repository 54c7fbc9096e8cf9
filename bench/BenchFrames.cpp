/*
 * Fills memory with synthetic video frames and times their conversion to RGB24 against a plain
 * memcpy. The constructor sizes one buffer for frames and one for images, then repeats a single
 * generated frame through the first. The timing function makes a separate set for each routine, so
 * neither warms the other's buffers, and the timer's running call number picks the copy each call
 * uses.
 */
#include "BenchFrames.h"

#include <cstring>
#include <memory>

CBenchFrames::CBenchFrames(InputFormatCode code, int32_t nWidth, int32_t nHeight, bool bCold)
    : m_code(code), m_nWidth(nWidth), m_nHeight(nHeight), m_cbFrame(0), m_cbImage(uint32_t(nWidth * nHeight * 3)),
      m_nCopies(1)
{
    FrameByteCount(code, nWidth, nHeight, &m_cbFrame);
    // The division rounds down, so the added one carries the set past the threshold and leaves at
    // least one copy of a huge frame. For YUY2 at 1920x1080, 4147200 + 6220800 bytes go 19 times
    // into 201326592, giving 20 copies.
    if (bCold)
        m_nCopies = COLD_SET_BYTES / (m_cbFrame + m_cbImage) + 1;
    m_abFrames.resize(m_nCopies * m_cbFrame);
    m_abImages.resize(m_nCopies * m_cbImage, 0);

    std::vector<uint8_t> frame(m_cbFrame);
    const int32_t W = nWidth, H = nHeight;
    if (code == INPUT_FORMAT_YUY2)
    {
        // Each step writes two pixels as Y, U, Y, V, so the width must be even. Luma stays within
        // 16 to 235, and the second sample uses x + 1 to continue the ramp.
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; x += 2)
            {
                uint8_t *p = &frame[(size_t(y) * W + x) * 2];
                p[0] = uint8_t(16 + (x + y) % 220);
                p[1] = uint8_t(64 + (x / 8 + y / 4) % 128);
                p[2] = uint8_t(16 + (x + 1 + y) % 220);
                p[3] = uint8_t(200 - (x / 4 + y / 8) % 150);
            }
    }
    else
    {
        // One pattern serves the other layouts, whatever their planes; i / 640 shifts it every 640
        // bytes.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(16 + (i * 7 + i / 640) % 220);
    }
    for (size_t c = 0; c < m_nCopies; ++c)
        std::memcpy(&m_abFrames[c * m_cbFrame], frame.data(), m_cbFrame);
}

AgainstMemcpy TimeAgainstMemcpy(InputFormatCode code, YuvColourMode mode, int32_t W, int32_t H, bool bCold, int nRounds)
{
    CBenchFrames frames(code, W, H, bCold);
    CBenchFrames copies(INPUT_FORMAT_RGB24, W, H, bCold);
    std::unique_ptr<CRgb24Converter> conv(new CRgb24Converter(mode));
    CInterleavedRounds rounds;
    const size_t ours = rounds.Add([&](size_t i) {
        conv->ConvertFrameToRgb24(code, W, W, H, frames.Frame(i), frames.FrameBytes(), frames.Image(i),
                                  frames.ImageBytes());
    });
    const size_t copy =
        rounds.Add([&](size_t i) { std::memcpy(copies.Image(i), copies.Frame(i), copies.ImageBytes()); });
    rounds.Run(nRounds, 3);
    return AgainstMemcpy{rounds.Milliseconds(ours), rounds.Ratio(ours, copy), frames.FrameBytes(),
                         frames.ImageBytes()};
}

// Codes without a case share the name "other".
const char *BenchLayoutName(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
        return "yuy2";
    case INPUT_FORMAT_YV12:
        return "yv12";
    case INPUT_FORMAT_NV12:
        return "nv12";
    case INPUT_FORMAT_I420:
        return "i420";
    case INPUT_FORMAT_UYVY:
        return "uyvy";
    case INPUT_FORMAT_YVYU:
        return "yvyu";
    case INPUT_FORMAT_Y800:
        return "y800";
    case INPUT_FORMAT_RGB24:
        return "rgb24";
    case INPUT_FORMAT_RGB32:
        return "rgb32";
    case INPUT_FORMAT_ARGB32:
        return "argb32";
    case INPUT_FORMAT_RGB565:
        return "rgb565";
    case INPUT_FORMAT_RGB555:
        return "rgb555";
    case INPUT_FORMAT_P010:
        return "p010";
    case INPUT_FORMAT_P210:
        return "p210";
    case INPUT_FORMAT_Y210:
        return "y210";
    case INPUT_FORMAT_V210:
        return "v210";
    case INPUT_FORMAT_AYUV:
        return "ayuv";
    case INPUT_FORMAT_HDYC:
        return "hdyc";
    default:
        return "other";
    }
}
