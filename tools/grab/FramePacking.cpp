/*
 * Converts a packed, top-down BGR picture into a frame of a requested pixel layout. PackPicture
 * first demands exactly the byte count that FrameBytes gives, then picks a packer by layout; the
 * packers index without further checks and rely on that gate. The 10-bit layouts call PackPicture
 * a second time for an 8-bit sibling and widen its samples, and as no sibling is itself a 10-bit
 * layout, this goes one level deep.
 */
#include "FramePacking.h"

#include "GrabOptions.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
uint8_t Clamp(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// 16.16 fixed point: Y = 0.299 R + 0.587 G + 0.114 B; Cb = 127.5 + (B - Y) / 1.772;
// Cr = 127.5 + (R - Y) / 1.402.
const int32_t Y_FROM_R = 19595;
// The three Y weights add up to exactly 65536, so a grey pixel keeps its value as Y, and white
// stays 255. Changing one weight means adjusting another.
const int32_t Y_FROM_G = 38470;
const int32_t Y_FROM_B = 7471;
const int32_t CB_FROM_BY = 36984;
const int32_t CR_FROM_RY = 46745;
// With HALF added this is 128 x 65536, so a pixel whose B and R equal Y gets 128 for both chroma
// values.
const int32_t CHROMA_ZERO = 8355840; // 127.5
const int32_t HALF = 32768;

const uint8_t *PicturePixel(const FrameFormat &fmt, const uint8_t *pbPicture, int32_t x, int32_t y)
{
    return pbPicture + (size_t(y) * size_t(fmt.nWidth) + size_t(x)) * 3;
}

// 24- and 32-bit pixels as bytes; 16-bit ones little-endian, each channel's top bits.
void PutRgbPixel(InputFormatCode code, const uint8_t *pbBgr, uint8_t *pbOut)
{
    const uint32_t b = pbBgr[0], g = pbBgr[1], r = pbBgr[2];
    uint32_t v = 0;
    switch (code)
    {
    case INPUT_FORMAT_RGB565:
        // Low bits are dropped, not rounded: R 255, G 128, B 0 gives 31 << 11 | 32 << 5 = 0xFC00.
        v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        break;
    case INPUT_FORMAT_RGB555:
        v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        break;
    default:
        std::memcpy(pbOut, pbBgr, 3);
        if (code == INPUT_FORMAT_ARGB32)
            pbOut[3] = 255; // opaque
        return;
    }
    pbOut[0] = static_cast<uint8_t>(v);
    pbOut[1] = static_cast<uint8_t>(v >> 8);
}

void PackRgb(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    const uint32_t cbRow = RowPitchBytes(fmt.code, fmt.nWidth);
    const int32_t cbPixel = fmt.code == INPUT_FORMAT_RGB24                                       ? 3
                            : fmt.code == INPUT_FORMAT_RGB565 || fmt.code == INPUT_FORMAT_RGB555 ? 2
                                                                                                 : 4;
    for (int32_t y = 0; y < fmt.nHeight; ++y)
    {
        // Bottom-up: the frame's first row is the picture's last.
        uint8_t *pbRow = pbFrame + size_t(fmt.nHeight - 1 - y) * cbRow;
        // Clears what the pixels do not write: any padding at the row's end and the fourth byte of
        // each RGB32 pixel.
        std::memset(pbRow, 0, cbRow);
        for (int32_t x = 0; x < fmt.nWidth; ++x)
            PutRgbPixel(fmt.code, PicturePixel(fmt, pbPicture, x, y), pbRow + size_t(x) * cbPixel);
    }
}

void PackGrey(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    for (int32_t y = 0; y < fmt.nHeight; ++y)
        for (int32_t x = 0; x < fmt.nWidth; ++x)
        {
            const uint8_t *p = PicturePixel(fmt, pbPicture, x, y);
            pbFrame[size_t(y) * size_t(fmt.nWidth) + size_t(x)] = BgrToYuv(p[0], p[1], p[2]).y;
        }
}

// Where a 4:2:2 macro-pixel keeps Y0, U, Y1 and V.
struct MacroOrder
{
    int y0, u, y1, v;
};

// The numbers are byte offsets within the 4-byte group, not the order of the samples: YVYU's {0,
// 3, 2, 1} puts U at byte 3 and V at byte 1.
MacroOrder MacroOrderOf(InputFormatCode code)
{
    if (code == INPUT_FORMAT_UYVY)
        return MacroOrder{1, 0, 3, 2};
    if (code == INPUT_FORMAT_YVYU)
        return MacroOrder{0, 3, 2, 1};
    return MacroOrder{0, 1, 2, 3};
}


void PackYuy2(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame,
              YuvPixel (*pfnToYuv)(uint8_t, uint8_t, uint8_t) = BgrToYuv)
{
    const MacroOrder order = MacroOrderOf(fmt.code);
    uint8_t *pb = pbFrame;
    for (int32_t y = 0; y < fmt.nHeight; ++y)
    {
        // Two pixels share one U and one V, and the loop reads x + 1, so it depends on an even
        // width.
        for (int32_t x = 0; x < fmt.nWidth; x += 2, pb += 4)
        {
            const uint8_t *p0 = PicturePixel(fmt, pbPicture, x, y);
            const uint8_t *p1 = PicturePixel(fmt, pbPicture, x + 1, y);
            const YuvPixel a = pfnToYuv(p0[0], p0[1], p0[2]);
            const YuvPixel b = pfnToYuv(p1[0], p1[1], p1[2]);
            pb[order.y0] = a.y;
            // Averages with halves rounded up: 100 and 101 give 101.
            pb[order.u] = static_cast<uint8_t>((a.u + b.u + 1) / 2);
            pb[order.y1] = b.y;
            pb[order.v] = static_cast<uint8_t>((a.v + b.v + 1) / 2);
        }
    }
}

// The 4:2:0 layouts: where the first U and V bytes are, the step from one to the next in a
// row, and the bytes from one chroma row to the next.
struct ChromaPlacement
{
    size_t offU, offV, step, pitch;
};

// For a 4x4 picture the luma takes 16 bytes. NV12 then has U at 16 and V at 17, two apart with
// rows of 4; I420 has U at 16 and V at 20 with rows of 2; the last case swaps those two planes.
ChromaPlacement ChromaPlacementOf(const FrameFormat &fmt)
{
    const size_t cbLuma = size_t(fmt.nWidth) * size_t(fmt.nHeight);
    const size_t w = size_t(fmt.nWidth);
    if (fmt.code == INPUT_FORMAT_NV12)
        return ChromaPlacement{cbLuma, cbLuma + 1, 2, w};
    if (fmt.code == INPUT_FORMAT_I420)
        return ChromaPlacement{cbLuma, cbLuma + cbLuma / 4, 1, w / 2};
    return ChromaPlacement{cbLuma + cbLuma / 4, cbLuma, 1, w / 2};
}

// Serves all three 4:2:0 layouts, which differ only in where the chroma goes. Each 2x2 block
// writes four Y bytes and one U and V, so width and height must be even.
void PackYv12(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    const ChromaPlacement chroma = ChromaPlacementOf(fmt);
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
            const size_t iChroma = size_t(y / 2) * chroma.pitch + size_t(x / 2) * chroma.step;
            // Adding 2 before the division rounds to the nearest: a sum of 403 gives 101.
            pbFrame[chroma.offU + iChroma] = static_cast<uint8_t>((sumU + 2) / 4);
            pbFrame[chroma.offV + iChroma] = static_cast<uint8_t>((sumV + 2) / 4);
        }
    }
}
// The capture cards' layouts from the 8-bit frame of a sibling layout: each 10-bit sample is 4 x
// the 8-bit one, so the filter gives the sibling's image ("as specified"). P010 comes from NV12,
// Y210 from YUY2 (both a word for each byte), P210 from YUY2 (planes of its luma and its U, V
// pairs), v210 from UYVY (its samples three to a word, rows padded to 128 bytes). HDYC is UYVY's
// layout in BT.709, limited range, as its subtype defines.
void PutWord(uint8_t *pb, uint8_t v)
{
    // The 10-bit sample sits in the top bits of a little-endian word, which works out as v x 256:
    // 200 becomes 0xC800, stored as 00 C8.
    pb[0] = 0;
    pb[1] = v; // (v x 4) << 6
}

void PackCaptureLayout(const FrameFormat &fmt, const uint8_t *pbPicture, uint8_t *pbFrame)
{
    const size_t w = size_t(fmt.nWidth), h = size_t(fmt.nHeight);
    if (fmt.code == INPUT_FORMAT_HDYC)
    {
        // Passing UYVY as the code selects the byte order, while the function argument replaces
        // the default colour conversion.
        PackYuy2(FrameFormat{INPUT_FORMAT_UYVY, fmt.nWidth, fmt.nHeight}, pbPicture, pbFrame, BgrToYuv709Limited);
        return;
    }
    if (fmt.code == INPUT_FORMAT_AYUV)
    {
        // Every pixel keeps its own chroma here, so nothing is averaged and odd sizes need no
        // special care in this loop.
        for (size_t i = 0; i < w * h; ++i)
        {
            const uint8_t *p = pbPicture + i * 3;
            const YuvPixel yuv = BgrToYuv(p[0], p[1], p[2]);
            uint8_t *pb = pbFrame + i * 4;
            pb[0] = yuv.v;
            pb[1] = yuv.u;
            pb[2] = yuv.y;
            pb[3] = 255;
        }
        return;
    }
    const InputFormatCode sibling = fmt.code == INPUT_FORMAT_P010   ? INPUT_FORMAT_NV12
                                    : fmt.code == INPUT_FORMAT_V210 ? INPUT_FORMAT_UYVY
                                                                                                     : INPUT_FORMAT_YUY2;
    const FrameFormat eight = {sibling, fmt.nWidth, fmt.nHeight};
    std::vector<uint8_t> frame(FrameBytes(eight));
    // Going through PackPicture gives the 8-bit frame the same averaging and rounding as a real
    // frame of that layout, which is what makes the two images match.
    PackPicture(eight, pbPicture, frame.data(), uint32_t(frame.size()));
    switch (fmt.code)
    {
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_Y210:
        for (size_t i = 0; i < frame.size(); ++i)
            PutWord(pbFrame + 2 * i, frame[i]);
        break;
    case INPUT_FORMAT_P210:
        for (size_t i = 0; i < w * h; ++i)
        {
            // Even bytes of YUY2 are luma and odd ones alternate U and V. The chroma plane starts
            // after 2 x w x h bytes: with 8 pixels, i = 1 takes V from byte 3 and writes it at
            // byte 18.
            PutWord(pbFrame + 2 * i, frame[2 * i]);               // Y
            PutWord(pbFrame + 2 * w * h + 2 * i, frame[2 * i + 1]); // U, V in turn
        }
        break;
    case INPUT_FORMAT_V210: {
        const size_t cbRow = RowPitchBytes(fmt.code, fmt.nWidth);
        // The samples are ORed into their words, so the words must start at zero; this also clears
        // the row padding.
        std::memset(pbFrame, 0, cbRow * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t s = 0; s < 2 * w; ++s)
            {
                // Three samples share a 4-byte word: sample 4 goes into the word at byte 4,
                // shifted left by 10.
                uint8_t *pb = pbFrame + y * cbRow + s / 3 * 4;
                uint32_t word;
                // Copying the word in and out avoids any alignment demand on pbFrame. The bytes
                // follow the host's order, which is little-endian on Windows.
                std::memcpy(&word, pb, 4);
                // The largest sample is 255 x 4 = 1020, which fits in 10 bits, so it cannot spill
                // into its neighbour.
                word |= uint32_t(frame[y * 2 * w + s]) * 4 << (10 * (s % 3));
                std::memcpy(pb, &word, 4);
            }
        break;
    }
    default:
        break;
    }
}
} // namespace

YuvPixel BgrToYuv(uint8_t b, uint8_t g, uint8_t r)
{
    // Chroma is taken from this rounded Y, not from the exact one. Pure red gives Y 76, U 85 and V
    // 255.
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

// BT.709 with Y from 16 to 235 and Cb, Cr from 16 to 240 about 128, rounded to the nearest.
YuvPixel BgrToYuv709Limited(uint8_t b, uint8_t g, uint8_t r)
{
    // Luma stays unrounded for the chroma differences below. The divisors scale them to 112 either
    // side of 128: pure blue gives U 240, and white gives Y 235 with both chroma values at 128.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b; // 0 to 255
    YuvPixel p;
    p.y = Clamp(int32_t(std::lround(16.0 + luma * 219.0 / 255.0)));
    p.u = Clamp(int32_t(std::lround(128.0 + (b - luma) * 224.0 / (1.8556 * 255.0))));
    p.v = Clamp(int32_t(std::lround(128.0 + (r - luma) * 224.0 / (1.5748 * 255.0))));
    return p;
}

uint32_t FrameBytes(const FrameFormat &fmt)
{
    // An empty problem text means that the size suits the layout. Zero is the answer for every
    // refused frame, and no valid frame has that size.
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
    // Zero is tested separately, since an empty buffer would otherwise match a refused size. A
    // buffer that is too large is refused as well, and a false result leaves pbFrame unwritten.
    if (cbNeeded == 0 || cbFrame != cbNeeded)
        return false;
    switch (fmt.code)
    {
    case INPUT_FORMAT_RGB24:
    case INPUT_FORMAT_RGB32:
    case INPUT_FORMAT_ARGB32:
    case INPUT_FORMAT_RGB565:
    case INPUT_FORMAT_RGB555:
        PackRgb(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_YUY2:
    case INPUT_FORMAT_UYVY:
    case INPUT_FORMAT_YVYU:
        PackYuy2(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_YV12:
    case INPUT_FORMAT_NV12:
    case INPUT_FORMAT_I420:
        PackYv12(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_Y800:
        PackGrey(fmt, pbPicture, pbFrame);
        return true;
    case INPUT_FORMAT_P010:
    case INPUT_FORMAT_P210:
    case INPUT_FORMAT_Y210:
    case INPUT_FORMAT_V210:
    case INPUT_FORMAT_AYUV:
    case INPUT_FORMAT_HDYC:
        PackCaptureLayout(fmt, pbPicture, pbFrame);
        return true;
    default:
        return false;
    }
}
