// Reading geometry from video-info format blocks: the record's rule, the connection's rule, and
// blocks or values that must be refused without reading past the block or overflowing.
#include "VideoFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace
{
// Builds a zeroed format block of exactly the header's size and patches in only the target
// rectangle, the bitmap's width and height, and its bit count. The other bytes stay 0, so a test
// sees only the values it passed. An all-zero rectangle, the default, means none is set.
std::vector<uint8_t> MakeBlock(VideoInfoLayout layout, int32_t biWidth, int32_t biHeight, int32_t left = 0,
                               int32_t top = 0, int32_t right = 0, int32_t bottom = 0, uint16_t bits = 16)
{
    const uint32_t cb = layout == VIDEO_INFO2_LAYOUT ? VIDEOINFOHEADER2_BYTES : VIDEOINFOHEADER_BYTES;
    // The bitmap header starts 24 bytes later in the second layout, while the target rectangle is
    // at byte 16 in both. The width, height and bit count are then 4, 8 and 14 bytes into the
    // bitmap header.
    const uint32_t offBitmap = layout == VIDEO_INFO2_LAYOUT ? 72 : 48;
    std::vector<uint8_t> block(cb, 0);
    const int32_t rect[4] = {left, top, right, bottom};
    // memcpy writes the values without assuming that the byte buffer is aligned for them or may be
    // accessed as another type.
    std::memcpy(&block[16], rect, sizeof(rect));
    std::memcpy(&block[offBitmap + 4], &biWidth, 4);
    std::memcpy(&block[offBitmap + 8], &biHeight, 4);
    std::memcpy(&block[offBitmap + 14], &bits, 2);
    return block;
}

struct GeometryCase
{
    VideoInfoLayout layout;
    InputFormatCode code;
    int32_t biWidth, biHeight, left, top, right, bottom;
    bool valid;
    // Expected results, compared only when valid is true. The stride counts pixels, not bytes: a
    // 320-wide RGB24 bitmap has stride 320.
    int32_t stride, width, height;
};

// The stride is the bitmap's width, while the visible size is taken per axis from the target
// rectangle. With left 8 and right 712 the width is 704 and the stride stays 720. A right or
// bottom of 0 falls back to the bitmap's size, even if left or top is set: top 20 and bottom 220
// give height 200, but right 0 keeps width 320. INT_MIN is refused as a height because its
// absolute value does not fit in 32 bits.
const GeometryCase kGeometryCases[] = {
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, -480, 0, 0, 0, 0, true, 720, 720, 480},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, 480, 0, 0, 0, 0, true, 720, 720, 480},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, -480, 8, 0, 712, 480, true, 720, 704, 480},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, -480, 8, 0, 0, 0, true, 720, 720, 480},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, -480, 0, 10, 0, 0, true, 720, 720, 480},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_RGB24, 320, 240, 0, 20, 0, 220, true, 320, 320, 200},
    {VIDEO_INFO2_LAYOUT, INPUT_FORMAT_YV12, 640, 480, 0, 0, 0, 0, true, 640, 640, 480},
    {VIDEO_INFO2_LAYOUT, INPUT_FORMAT_RGB32, 29, -7, 0, 0, 0, 0, true, 29, 29, 7},
    // A reversed target rectangle still has a size.
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_RGB32, 640, 480, 600, 400, 40, 80, true, 640, 560, 320},
    // JPEG frames vary in length: only the picture has to fit.
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_MJPG, 1920, 1080, 0, 0, 0, 0, true, 1920, 1920, 1080},
    {VIDEO_INFO2_LAYOUT, INPUT_FORMAT_MJPG, 29, -7, 0, 0, 0, 0, true, 29, 29, 7},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_MJPG, 40000, 20000, 0, 0, 0, 0, false, 0, 0, 0},
    // Not valid video.
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 0, 480, 0, 0, 0, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, -720, 480, 0, 0, 0, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, 0, 0, 0, 0, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_YUY2, 720, INT_MIN, 0, 0, 0, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_RGB32, 65536, 65536, 0, 0, 0, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_RGB32, 640, 480, INT_MIN, 0, INT_MAX, 0, false, 0, 0, 0},
    {VIDEO_INFO_LAYOUT, INPUT_FORMAT_RGB24, 640, 480, 5, 0, 5, 0, false, 0, 0, 0}, // right == left: width 0
};

TEST(VideoFormat, InputGeometryFollowsBitmapHeaderAndTargetRectangle)
{
    for (size_t i = 0; i < sizeof(kGeometryCases) / sizeof(kGeometryCases[0]); ++i)
    {
        const GeometryCase &c = kGeometryCases[i];
        const auto block = MakeBlock(c.layout, c.biWidth, c.biHeight, c.left, c.top, c.right, c.bottom);
        VideoHeaderFields fields{};
        // Stops the test on failure, since the geometry below would otherwise come from fields
        // that were never read.
        ASSERT_TRUE(ReadVideoHeaderFields(c.layout, block.data(), uint32_t(block.size()), &fields)) << i;
        // No accepted geometry has a stride of -1, so finding it afterwards shows that nothing was
        // written.
        FrameGeometry g{-1, -1, -1};
        const bool ok = InputGeometryFromHeader(fields, c.code, &g);
        EXPECT_EQ(c.valid, ok) << "case " << i;
        if (ok && c.valid)
        {
            EXPECT_EQ(c.stride, g.nStride) << "case " << i;
            EXPECT_EQ(c.width, g.nWidth) << "case " << i;
            EXPECT_EQ(c.height, g.nHeight) << "case " << i;
        }
        else
        {
            EXPECT_EQ(-1, g.nStride) << "case " << i << ": a refused header leaves the output alone";
        }
    }
}

TEST(VideoFormat, ShortOrMissingBlocksAreNotRead)
{
    for (VideoInfoLayout layout : {VIDEO_INFO_LAYOUT, VIDEO_INFO2_LAYOUT})
    {
        const auto block = MakeBlock(layout, 640, 480);
        VideoHeaderFields fields{};
        // Differs from the block's width of 640, so a refused read that still stored the width
        // would show below.
        fields.nBitmapWidth = 77;
        EXPECT_FALSE(ReadVideoHeaderFields(layout, nullptr, uint32_t(block.size()), &fields));
        EXPECT_FALSE(ReadVideoHeaderFields(layout, block.data(), 0, &fields));
        // One byte short is the closest refusal to the exact size accepted below.
        EXPECT_FALSE(ReadVideoHeaderFields(layout, block.data(), uint32_t(block.size() - 1), &fields));
        EXPECT_EQ(77, fields.nBitmapWidth);
        // Exactly the header's size is enough; an ASan build catches any read past it.
        std::vector<uint8_t> exact(block.begin(), block.end());
        EXPECT_TRUE(ReadVideoHeaderFields(layout, exact.data(), uint32_t(exact.size()), &fields));
        EXPECT_EQ(640, fields.nBitmapWidth);
        EXPECT_EQ(480, fields.nBitmapHeight);
        // 16 is MakeBlock's default bit count.
        EXPECT_EQ(16, fields.nBitCount);
    }
    // The second layout's header is longer: a first-layout block is too short for it.
    const auto small = MakeBlock(VIDEO_INFO_LAYOUT, 640, 480);
    VideoHeaderFields fields{};
    EXPECT_FALSE(ReadVideoHeaderFields(VIDEO_INFO2_LAYOUT, small.data(), uint32_t(small.size()), &fields));
}

TEST(VideoFormat, VisibleSizeUsesAbsoluteValues)
{
    VideoHeaderFields f{};
    f.nBitmapWidth = 640;
    f.nBitmapHeight = -480;
    int32_t w = 1, h = 1;
    ASSERT_TRUE(VisibleSizeFromHeader(f, &w, &h));
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);

    // A negative width is accepted here, though InputGeometryFromHeader refuses one. The width
    // comes from the rectangle, 312 - 8 = 304, and the height still from the -480 set above.
    f.nBitmapWidth = -320;
    f.nTargetLeft = 8;
    f.nTargetRight = 312;
    ASSERT_TRUE(VisibleSizeFromHeader(f, &w, &h));
    EXPECT_EQ(304, w);
    EXPECT_EQ(480, h);

    // Sizes whose image byte count would not fit are refused and leave the values alone.
    f = VideoHeaderFields{};
    // The reset above cleared the rectangle, so the bitmap's own size is what gets tested.
    f.nBitmapWidth = 65536;
    f.nBitmapHeight = 65536;
    w = h = 7;
    EXPECT_FALSE(VisibleSizeFromHeader(f, &w, &h));
    f.nBitmapWidth = INT_MIN;
    f.nBitmapHeight = 1;
    EXPECT_FALSE(VisibleSizeFromHeader(f, &w, &h));
    // Checked after both refusals, so neither may have changed the outputs.
    EXPECT_EQ(7, w);
    EXPECT_EQ(7, h);
}

// Only the RGB24 row of 29 pixels needs padding; 29 RGB32 pixels take 116 bytes, already a
// multiple of 4. YV12 adds two quarter-size planes to the full one: 4x2 gives 8 + 2 + 2 = 12.
TEST(VideoFormat, FrameByteCountsPadRgbRows)
{
    struct
    {
        InputFormatCode code;
        int32_t stride, height;
        uint32_t bytes;
    } const cases[] = {
        {INPUT_FORMAT_RGB24, 29, 2, 88 * 2}, // 87 bytes of pixels, padded to 88
        {INPUT_FORMAT_RGB24, 320, 240, 320 * 3 * 240},
        {INPUT_FORMAT_RGB32, 29, 3, 29 * 4 * 3},
        {INPUT_FORMAT_YUY2, 720, 480, 720 * 2 * 480},
        {INPUT_FORMAT_YV12, 640, 480, 640 * 480 * 3 / 2},
        {INPUT_FORMAT_YV12, 4, 2, 8 + 2 + 2},
    };
    for (const auto &c : cases)
    {
        uint32_t cb = 0;
        ASSERT_TRUE(FrameByteCount(c.code, c.stride, c.height, &cb)) << c.code << " " << c.stride;
        EXPECT_EQ(c.bytes, cb) << c.code << " " << c.stride;
    }
    uint32_t cb = 0;
    // 65536 * 65536 * 4 is 2^34, which would wrap to 0 in 32 bits and pass for a tiny frame.
    EXPECT_FALSE(FrameByteCount(INPUT_FORMAT_RGB32, 65536, 65536, &cb));
    EXPECT_FALSE(FrameByteCount(INPUT_FORMAT_NONE, 64, 64, &cb));
    // A zero stride is refused rather than reported as a frame of 0 bytes.
    EXPECT_FALSE(FrameByteCount(INPUT_FORMAT_YUY2, 0, 64, &cb));
}
} // namespace
