/*
 * Builds the expected image of a frame one pixel at a time, and can find a frame from its image by
 * search. The YUV branches pick each pixel's luma and shared chroma bytes and leave the arithmetic
 * to PutYuv, which writes blue, green, red; RGB bytes are copied across. IdentifyImage makes a
 * tagged frame for each candidate index, converts it and compares whole images, so no state is
 * kept between calls.
 */
#include "SnapshotReference.h"
#include "SequenceTag.h"

namespace
{
BYTE Clamp(int v)
{
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Arithmetic shift right by 16 of a possibly negative value: floor division by 65536.
int Shift16(int v)
{
    // C++ division truncates toward zero, so a negative value is rounded up in magnitude first:
    // -1910 gives -(67445 / 65536) = -1, not 0.
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

void PutYuv(BYTE *dst, int y, int u, int v)
{
    // Doubling keeps the 127.5 zero point in integers, so 128 is not quite neutral: y 100 with u
    // and v 128 gives du = dv = 1 and writes 101, 99, 101.
    const int du = 2 * u - 255;
    const int dv = 2 * v - 255;
    dst[0] = Clamp(y + Shift16(58065 * du + 32768));
    dst[1] = Clamp(y + Shift16(-11277 * du - 23401 * dv + 32768));
    dst[2] = Clamp(y + Shift16(45941 * dv + 32768));
}
} // namespace

std::vector<BYTE> ReferenceYuy2Image(LONG rowLength, LONG width, LONG height, const BYTE *frame)
{
    std::vector<BYTE> image(size_t(width) * height * 3);
    for (LONG k = 0; k < height; ++k)
    {
        const BYTE *row = frame + size_t(height - 1 - k) * rowLength * 2;
        for (LONG x = 0; x < width; ++x)
        {
            const BYTE *group = row + (x / 2) * 4;
            PutYuv(image.data() + (size_t(k) * width + x) * 3, group[(x % 2) * 2], group[1], group[3]);
        }
    }
    return image;
}

std::vector<BYTE> ReferenceImage(const GUID &subtype, LONG width, LONG height, const BYTE *frame)
{
    const LONG w = width;
    const LONG h = height < 0 ? -height : height;
    std::vector<BYTE> image(size_t(w) * h * 3);
    for (LONG k = 0; k < h; ++k)
    {
        BYTE *out = image.data() + size_t(k) * w * 3;
        if (subtype == MEDIASUBTYPE_YUY2)
        {
            const BYTE *row = frame + size_t(h - 1 - k) * w * 2;
            for (LONG x = 0; x < w; ++x)
            {
                const BYTE *group = row + (x / 2) * 4;
                PutYuv(out + x * 3, group[(x % 2) * 2], group[1], group[3]);
            }
        }
        else if (subtype == MEDIASUBTYPE_YV12)
        {
            const LONG y = h - 1 - k;
            const BYTE *luma = frame + size_t(y) * w;
            // The V plane comes before U, each w * h / 4 bytes: for 4 x 4, V starts at byte 16 and
            // U at 20.
            const size_t q = size_t(w) * h / 4;
            const BYTE *vRow = frame + size_t(w) * h + size_t(y / 2) * (w / 2);
            const BYTE *uRow = vRow + q;
            for (LONG x = 0; x < w; ++x)
                PutYuv(out + x * 3, luma[x], uRow[x / 2], vRow[x / 2]);
        }
        else if (subtype == MEDIASUBTYPE_RGB32)
        {
            const BYTE *row = frame + size_t(k) * w * 4;
            for (LONG x = 0; x < w; ++x)
            {
                out[x * 3] = row[x * 4];
                out[x * 3 + 1] = row[x * 4 + 1];
                out[x * 3 + 2] = row[x * 4 + 2];
            }
        }
        else
        {
            // Rows round up to four bytes: width 30 needs 90, so the pitch is 92 and two bytes are
            // skipped.
            const size_t pitch = (size_t(w) * 3 + 3) & ~size_t(3);
            const BYTE *row = frame + size_t(k) * pitch;
            for (LONG i = 0; i < w * 3; ++i)
                out[i] = row[i];
        }
    }
    return image;
}

std::vector<BYTE> TaggedFrame(const GUID &subtype, LONG width, LONG height, LONG index)
{
    std::vector<BYTE> frame(size_t(PeerFrameSize(subtype, width, height)));
    WriteSequenceTag(frame.data(), LONG(frame.size()), index);
    return frame;
}

LONG IdentifyImage(const std::vector<BYTE> &image, const GUID &subtype, LONG width, LONG height, LONG first,
                   LONG last)
{
    for (LONG i = first; i <= last; ++i)
    {
        // A search window may start below zero; those indexes are passed over.
        if (i < 0)
            continue;
        std::vector<BYTE> frame = TaggedFrame(subtype, width, height, i);
        if (ReferenceImage(subtype, width, height, frame.data()) == image)
            return i;
    }
    return -1;
}
