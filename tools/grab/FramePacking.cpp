#include "FramePacking.h"

#include "GrabOptions.h"

#include <cstring>

namespace
{
uint8_t Clamp(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// 16.16 fixed point: Y = 0.299 R + 0.587 G + 0.114 B; Cb = 127.5 + (B - Y) / 1.772;
// Cr = 127.5 + (R - Y) / 1.402.
const int32_t Y_FROM_R = 19595;
const int32_t Y_FROM_G = 38470;
const int32_t Y_FROM_B = 7471;
const int32_t CB_FROM_BY = 36984;
const int32_t CR_FROM_RY = 46745;
const int32_t CHROMA_ZERO = 8355840; // 127.5
const int32_t HALF = 32768;

const uint8_t *PicturePixel(const FrameFormat &fmt, const uint8_t *pbPicture, int32_t x, int32_t y)
{
    return pbPicture + (size_t(y) * size_t(fmt.nWidth) + size_t(x)) * 3;
}

void PackRgb(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    const uint32_t cbRow = RowPitchBytes(fmt.code, fmt.nWidth);
    const int32_t cbPixel = fmt.code == INPUT_FORMAT_RGB32 ? 4 : 3;
    for (int32_t y = 0; y < fmt.nHeight; ++y)
    {
        // Bottom-up: the frame's first row is the picture's last.
        uint8_t *pbRow = pbFrame + size_t(fmt.nHeight - 1 - y) * cbRow;
        std::memset(pbRow, 0, cbRow);
        for (int32_t x = 0; x < fmt.nWidth; ++x)
            std::memcpy(pbRow + size_t(x) * cbPixel, PicturePixel(fmt, pbPicture, x, y), 3);
    }
}

void PackYuy2(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    uint8_t *pb = pbFrame;
    for (int32_t y = 0; y < fmt.nHeight; ++y)
    {
        for (int32_t x = 0; x < fmt.nWidth; x += 2)
        {
            const uint8_t *p0 = PicturePixel(fmt, pbPicture, x, y);
            const uint8_t *p1 = PicturePixel(fmt, pbPicture, x + 1, y);
            const YuvPixel a = BgrToYuv(p0[0], p0[1], p0[2]);
            const YuvPixel b = BgrToYuv(p1[0], p1[1], p1[2]);
            *pb++ = a.y;
            *pb++ = static_cast<uint8_t>((a.u + b.u + 1) / 2);
            *pb++ = b.y;
            *pb++ = static_cast<uint8_t>((a.v + b.v + 1) / 2);
        }
    }
}

void PackYv12(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    const size_t cbLuma = size_t(fmt.nWidth) * size_t(fmt.nHeight);
    const size_t cbChromaRow = size_t(fmt.nWidth) / 2;
    uint8_t *pbV = pbFrame + cbLuma;
    uint8_t *pbU = pbV + cbLuma / 4;
    for (int32_t y = 0; y < fmt.nHeight; y += 2)
    {
        for (int32_t x = 0; x < fmt.nWidth; x += 2)
        {
            int32_t sumU = 0;
            int32_t sumV = 0;
            for (int32_t dy = 0; dy < 2; ++dy)
            {
                for (int32_t dx = 0; dx < 2; ++dx)
                {
                    const uint8_t *p = PicturePixel(fmt, pbPicture, x + dx, y + dy);
                    const YuvPixel yuv = BgrToYuv(p[0], p[1], p[2]);
                    pbFrame[size_t(y + dy) * size_t(fmt.nWidth) + size_t(x + dx)] = yuv.y;
                    sumU += yuv.u;
                    sumV += yuv.v;
                }
            }
            const size_t iChroma = size_t(y / 2) * cbChromaRow + size_t(x / 2);
            pbU[iChroma] = static_cast<uint8_t>((sumU + 2) / 4);
            pbV[iChroma] = static_cast<uint8_t>((sumV + 2) / 4);
        }
    }
}
} // namespace

YuvPixel BgrToYuv(uint8_t b, uint8_t g, uint8_t r)
{
    const int32_t y = (Y_FROM_R * r + Y_FROM_G * g + Y_FROM_B * b + HALF) >> 16;
    YuvPixel p;
    p.y = Clamp(y);
    // Floor division by 65536 that is exact for negative sums too.
    p.u = Clamp(static_cast<int32_t>((int64_t(b - y) * CB_FROM_BY + CHROMA_ZERO + HALF + (int64_t(1) << 32)) >> 16) -
                65536);
    p.v = Clamp(static_cast<int32_t>((int64_t(r - y) * CR_FROM_RY + CHROMA_ZERO + HALF + (int64_t(1) << 32)) >> 16) -
                65536);
    return p;
}

uint32_t FrameBytes(const FrameFormat &fmt)
{
    if (!FrameSizeProblem(fmt.code, fmt.nWidth, fmt.nHeight).empty())
        return 0;
    uint32_t cb = 0;
    if (!FrameByteCount(fmt.code, fmt.nWidth, fmt.nHeight, &cb))
        return 0;
    return cb;
}

bool PackPicture(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame, uint32_t cbFrame)
{
    const uint32_t cbNeeded = FrameBytes(fmt);
    if (cbNeeded == 0 || cbFrame != cbNeeded)
        return false;
    switch (fmt.code)
    {
    case INPUT_FORMAT_RGB24:
    case INPUT_FORMAT_RGB32:
        PackRgb(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_YUY2:
        PackYuy2(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_YV12:
        PackYv12(fmt, pbPicture, pbFrame);
        return true;
    default:
        return false;
    }
}
