/*
 * Builds synthetic frames and zeroed image buffers for the benchmarks. One frame is computed and
 * copied into every slot, so the copies differ only in address.
 */
#include "BenchFrames.h"

#include <cstring>

CBenchFrames::CBenchFrames(InputFormatCode code, int32_t nWidth, int32_t nHeight, bool bCold)
    : m_code(code), m_nWidth(nWidth), m_nHeight(nHeight), m_cbFrame(0), m_cbImage(uint32_t(nWidth * nHeight * 3)),
      m_nCopies(1)
{
    FrameByteCount(code, nWidth, nHeight, &m_cbFrame);
    // Rounds down and adds one, so the set exceeds COLD_SET_BYTES. A 640x480 YUY2 frame has 614400
    // bytes and its image 921600, which gives 131 + 1 = 132 copies.
    if (bCold)
        m_nCopies = COLD_SET_BYTES / (m_cbFrame + m_cbImage) + 1;
    m_abFrames.resize(m_nCopies * m_cbFrame);
    m_abImages.resize(m_nCopies * m_cbImage, 0);

    std::vector<uint8_t> frame(m_cbFrame);
    const int32_t W = nWidth, H = nHeight;
    if (code == INPUT_FORMAT_YUY2)
    {
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; x += 2)
            {
                // Four bytes hold two pixels: luma, U, luma, V. Luma stays within 16 to 235, U
                // within 64 to 191 and V within 51 to 200.
                uint8_t *p = &frame[(size_t(y) * W + x) * 2];
                p[0] = uint8_t(16 + (x + y) % 220);
                p[1] = uint8_t(64 + (x / 8 + y / 4) % 128);
                p[2] = uint8_t(16 + (x + 1 + y) % 220);
                p[3] = uint8_t(200 - (x / 4 + y / 8) % 150);
            }
    }
    else
    {
        // Other layouts get one byte pattern from 16 to 235, whatever plane or channel a byte
        // belongs to.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(16 + (i * 7 + i / 640) % 220);
    }
    for (size_t c = 0; c < m_nCopies; ++c)
        std::memcpy(&m_abFrames[c * m_cbFrame], frame.data(), m_cbFrame);
}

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
    default:
        return "other";
    }
}
