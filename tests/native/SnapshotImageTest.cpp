// The extended snapshot's image step: every input layout in both pixel formats, both row orders
// and both row paddings, with target rectangles that start inside the bitmap, against closed
// forms of the colour rules (no tables) on every vector path; and the geometries it refuses.
//
// Frames hold exactly the bytes the image needs and images exactly their size, in heap buffers,
// so that AddressSanitizer catches one byte read or written past either.
#include "Rgb24TestSupport.h"
#include "SnapshotImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8_t> Bytes;

uint8_t Clamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Floors the division by 65536 for either sign, which is what an arithmetic right shift by 16
// gives, without shifting a negative number. Plain division truncates towards zero: -1 / 65536 is
// 0, while this gives -((1 + 65535) / 65536) = -1. An exact multiple stays exact, so -65536 gives
// -1 and -65537 gives -2.
int Shift16(int v)
{
    return v >= 0 ? v / 65536 : -((-v + 65535) / 65536);
}

// Writes B, G, R in that order. Chroma is centred on 127.5, so it is doubled to stay in integers,
// and 32768 rounds before the shift. No chroma byte is neutral: y = 100 with u = v = 128 makes du
// = dv = 1, and the shifted terms are 1, -1 and 1, giving 101, 99, 101.
void Yuv(int y, int u, int v, uint8_t *bgr)
{
    const int du = 2 * u - 255;
    const int dv = 2 * v - 255;
    bgr[0] = Clamp(y + Shift16(58065 * du + 32768));
    bgr[1] = Clamp(y + Shift16(-11277 * du - 23401 * dv + 32768));
    bgr[2] = Clamp(y + Shift16(45941 * dv + 32768));
}

// One bitmap and target rectangle. The two axes are independent: a right of 0 selects the whole
// width and left is then ignored, and a bottom of 0 does the same for the height and top. A
// negative biHeight has the row count as its magnitude.
struct Case
{
    InputFormatCode code;
    int32_t biWidth, biHeight;
    int32_t left, top, right, bottom;
};

// The picture's pixel (x, y), counted from its top-left corner, by the layout's published rules.
void ReferencePixel(const Case &c, const uint8_t *frame, int32_t x, int32_t y, uint8_t *bgr)
{
    // The row length in pixels, from which the strides below are derived; it stays the bitmap's
    // width even when the rectangle is narrower.
    const int32_t S = c.biWidth;
    const int32_t rows = c.biHeight < 0 ? -c.biHeight : c.biHeight;
    // The sign of biHeight decides the row order for the RGB layouts alone; YUY2 and YV12 have
    // their top row first whatever the sign. With 11 rows stored bottom-up, picture row 0 is
    // stored row 10.
    const bool topDown = c.code == INPUT_FORMAT_YUY2 || c.code == INPUT_FORMAT_YV12 || c.biHeight < 0;
    const int32_t s = topDown ? y : rows - 1 - y;
    switch (c.code)
    {
    case INPUT_FORMAT_YUY2: {
        // Two pixels share four bytes, Y0 U Y1 V. For x = 3 the group starts at byte 4 of the row,
        // the luma is group[2], and U and V are the ones pixel 2 uses too.
        const uint8_t *group = frame + size_t(s) * S * 2 + size_t(x / 2) * 4;
        Yuv(group[(x % 2) * 2], group[1], group[3], bgr);
        return;
    }
    case INPUT_FORMAT_YV12: {
        const size_t luma = size_t(S) * rows;
        // The plane size is a quarter of the luma bytes, rounded down, and the second chroma plane
        // starts right after it even where whole rows do not fill it: 30x7 has 210 luma bytes and
        // planes of 52, of which three rows of 15 use 45.
        const size_t plane = luma / 4;
        const int32_t cRow = S / 2;
        // Divides by the chroma row length, which is 0 for a bitmap one pixel wide, so a case may
        // come here only after PlanSnapshotImage has accepted it. RefusedGeometries holds the plan
        // to refusing that width.
        const int32_t cRows = int32_t(plane / size_t(cRow));
        // An odd last row or column has no chroma sample of its own and takes the last whole one.
        // In 30x7, row 6 asks for chroma row 3 of 0 to 2 and is held at 2; in a row of 101 pixels,
        // column 100 asks for sample 50 and gets 49.
        const size_t off = size_t(std::min(s / 2, cRows - 1)) * cRow + size_t(std::min(x / 2, cRow - 1));
        // V is the first plane after the luma and U the second, so the U argument is the one that
        // adds the plane size. Swapping them would exchange the chroma behind blue and red.
        Yuv(frame[size_t(s) * S + x], frame[luma + plane + off], frame[luma + off], bgr);
        return;
    }
    case INPUT_FORMAT_RGB32:
        // The pixel's fourth byte is left out, since it does not reach the image: a BGRA32 image
        // has 0xff there whatever the frame held.
        std::memcpy(bgr, frame + size_t(s) * S * 4 + size_t(x) * 4, 3);
        return;
    default:
        // RGB24 rows are padded to four bytes in the frame: 29 pixels take 87 bytes and the next
        // row starts at 88. Any code without a case above would be read this way too, so other
        // layouts need a different reference.
        std::memcpy(bgr, frame + size_t(s) * ((S * 3 + 3) & ~3) + size_t(x) * 3, 3);
        return;
    }
}

// Value-initialises the header first, so the fields that are not set here are zero rather than
// leftover stack bytes.
VideoHeaderFields Fields(const Case &c)
{
    VideoHeaderFields f{};
    f.nTargetLeft = c.left;
    f.nTargetTop = c.top;
    f.nTargetRight = c.right;
    f.nTargetBottom = c.bottom;
    f.nBitmapWidth = c.biWidth;
    f.nBitmapHeight = c.biHeight;
    return f;
}

// The label for a failed assertion. It holds the whole case, the image layout and the vector path,
// enough to repeat one combination out of the nested loops.
std::string Name(const Case &c, const SnapshotImageLayout &l, Rgb24VectorPath path)
{
    return "layout " + std::to_string(c.code) + " " + std::to_string(c.biWidth) + "x" + std::to_string(c.biHeight) +
           " rect (" + std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
           std::to_string(c.bottom) + ") format " + std::to_string(l.nPixelFormat) +
           (l.bTopDown ? " top-down" : " bottom-up") + (l.bDibRows ? " dib" : " packed") + " path " +
           std::to_string(path);
}

const Case CASES[] = {
    {INPUT_FORMAT_YUY2, 34, 12, 0, 0, 0, 0},    // the whole bitmap
    {INPUT_FORMAT_YUY2, 34, -12, 3, 2, 32, 11}, // odd left edge: a pixel from the middle of a pair
    {INPUT_FORMAT_YUY2, 38, 9, 0, 0, 29, 0},    // odd width, whole height
    {INPUT_FORMAT_YV12, 34, 12, 0, 0, 0, 0},
    {INPUT_FORMAT_YV12, 34, 12, 5, 3, 33, 10},   // odd top: chroma rows shared across the edge
    {INPUT_FORMAT_YV12, 30, 14, 0, 0, 0, 7},     // the top half
    {INPUT_FORMAT_YV12, 30, 7, 0, 0, 0, 0},      // odd row count: the last row's chroma is the last whole row
    {INPUT_FORMAT_RGB24, 29, 11, 0, 0, 0, 0},    // bottom-up, rows padded in the frame
    {INPUT_FORMAT_RGB24, 29, -11, 1, 1, 28, 10}, // top-down
    {INPUT_FORMAT_RGB32, 29, 11, 2, 3, 29, 11},
    {INPUT_FORMAT_RGB32, 31, -6, 0, 0, 0, 0},
};

const SnapshotPixelFormat FORMATS[] = {SNAPSHOT_IMAGE_BGR24, SNAPSHOT_IMAGE_BGRA32};
// Gathered once, before the tests run, and shared by those that go through every path, so a
// machine lacking a path tests fewer combinations instead of failing.
const std::vector<Rgb24VectorPath> PATHS = rgb24test::AvailablePaths();

// Each of the 11 cases is written in 2 formats, 2 row orders and 2 paddings, 88 images a path. The
// expected sizes are worked out from the case before the plan's own are used to allocate, then
// each pixel is compared with ReferencePixel on the same frame bytes.
TEST(SnapshotImage, EveryLayoutFormatOrderAndPaddingMatchesTheClosedForms)
{
    for (Rgb24VectorPath path : PATHS)
    {
        CRgb24Converter converter;
        // UseVectorPath reports whether the path took effect; going on after a refusal would test
        // some other path under this one's name.
        if (!converter.UseVectorPath(path))
            continue;
        for (const Case &c : CASES)
            for (SnapshotPixelFormat format : FORMATS)
                for (int order = 0; order < 2; ++order)
                    for (int dib = 0; dib < 2; ++dib)
                    {
                        const SnapshotImageLayout layout{format, order == 1, dib == 1};
                        const std::string name = Name(c, layout, path);
                        SnapshotImagePlan plan;
                        ASSERT_EQ(SNAPSHOT_PLAN_OK, PlanSnapshotImage(c.code, Fields(c), layout, &plan)) << name;
                        const int32_t rows = c.biHeight < 0 ? -c.biHeight : c.biHeight;
                        // Computed from the case and not from the plan, so that the plan's numbers
                        // are tested against something independent of it.
                        const int32_t w = c.right ? c.right - c.left : c.biWidth;
                        const int32_t h = c.bottom ? c.bottom - c.top : rows;
                        const uint32_t bpp = format == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3;
                        // The row length in bytes, rounded up to a multiple of 4 for DIB rows. A
                        // width of 29 in BGR24 is 87 bytes packed and 88 as a DIB row; in BGRA32
                        // it is 116 either way, so there is no padding to check.
                        const uint32_t pitch = dib ? (w * bpp + 3) & ~3u : w * bpp;
                        ASSERT_EQ(w, plan.nWidth) << name;
                        ASSERT_EQ(h, plan.nHeight) << name;
                        ASSERT_EQ(pitch, plan.cbRow) << name;
                        ASSERT_EQ(pitch * h, plan.cbImage) << name;

                        std::unique_ptr<uint8_t[]> frame(new uint8_t[plan.cbFrameRead]);
                        // A repeatable pattern in which neighbouring bytes differ. 131 is odd, so
                        // 256 consecutive bytes take every value once, and the second term moves
                        // each following block of 256 by 7, so a read that is off by 256 bytes
                        // does not find the same values.
                        for (uint32_t i = 0; i < plan.cbFrameRead; ++i)
                            frame[i] = uint8_t(i * 131 + (i >> 8) * 7 + 17);
                        std::unique_ptr<uint8_t[]> image(new uint8_t[plan.cbImage]);
                        // 0xcc differs from both the 0 expected in padding and the 0xff expected
                        // in the fourth byte, so a byte the writer skips shows up below.
                        std::memset(image.get(), 0xcc, plan.cbImage);
                        ASSERT_EQ(SNAPSHOT_WRITE_OK, WriteSnapshotImage(converter, plan, frame.get(), plan.cbFrameRead,
                                                                        image.get(), plan.cbImage))
                            << name;
                        for (int32_t i = 0; i < h; ++i)
                        {
                            // The picture row shown by image row i, counted from the bitmap's top.
                            // With top 2 and bottom 11, h is 9, and the first row of a bottom-up
                            // image is picture row 2 + 8 = 10.
                            const int32_t y = (c.bottom ? c.top : 0) + (layout.bTopDown ? i : h - 1 - i);
                            const uint8_t *row = image.get() + size_t(i) * pitch;
                            for (int32_t x = 0; x < w; ++x)
                            {
                                uint8_t bgr[3];
                                ReferencePixel(c, frame.get(), (c.right ? c.left : 0) + x, y, bgr);
                                const uint8_t *px = row + size_t(x) * bpp;
                                ASSERT_TRUE(px[0] == bgr[0] && px[1] == bgr[1] && px[2] == bgr[2])
                                    << name << " pixel " << x << "," << i;
                                if (bpp == 4)
                                {
                                    ASSERT_EQ(0xff, px[3]) << name;
                                }
                            }
                            // The bytes between the last pixel and the next row must be written as
                            // zero. The loop has nothing to do for packed rows or where the width
                            // needs no padding.
                            for (uint32_t b = w * bpp; b < pitch; ++b)
                                ASSERT_EQ(0, row[b]) << name << " padding of row " << i;
                        }
                    }
    }
}

// The default layout gives GetSnapshot's bytes for a whole frame: same conversion, same order.
TEST(SnapshotImage, PackedBottomUpBgr24IsTheSnapshotImage)
{
    CRgb24Converter converter;
    // Whole bitmaps with no rectangle, because the plain conversion it is compared with has no
    // left or top to start from.
    const Case cases[] = {{INPUT_FORMAT_YUY2, 64, 16, 0, 0, 0, 0}, {INPUT_FORMAT_YV12, 64, 16, 0, 0, 0, 0}};
    for (const Case &c : cases)
    {
        uint32_t cbFrame = 0;
        ASSERT_TRUE(FrameByteCount(c.code, c.biWidth, c.biHeight, &cbFrame));
        Bytes frame(cbFrame);
        for (uint32_t i = 0; i < cbFrame; ++i)
            frame[i] = uint8_t(i * 29 + 3);
        Bytes expected(size_t(c.biWidth) * c.biHeight * 3);
        // The bitmap width is passed twice, as the row length and as the number of pixels to
        // convert.
        ASSERT_TRUE(converter.ConvertFrameToRgb24(c.code, c.biWidth, c.biWidth, c.biHeight, frame.data(), cbFrame,
                                                  expected.data(), uint32_t(expected.size())));
        SnapshotImagePlan plan;
        ASSERT_EQ(SNAPSHOT_PLAN_OK, PlanSnapshotImage(c.code, Fields(c), {SNAPSHOT_IMAGE_BGR24, false, false}, &plan));
        Bytes image(plan.cbImage);
        ASSERT_EQ(SNAPSHOT_WRITE_OK,
                  WriteSnapshotImage(converter, plan, frame.data(), cbFrame, image.data(), plan.cbImage));
        // Comparing the vectors compares their lengths too, so the plan's image size must be
        // exactly width x height x 3.
        EXPECT_EQ(expected, image) << c.code;
    }
}

TEST(SnapshotImage, RefusedGeometries)
{
    const SnapshotImageLayout bgr{SNAPSHOT_IMAGE_BGR24, false, false};
    struct Refusal
    {
        Case c;
        SnapshotPlanResult result;
    } const refusals[] = {
        {{InputFormatCode(99), 64, 64, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE}, // no layout
        {{INPUT_FORMAT_YV12, 64, 1, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE},    // no whole chroma row
        {{INPUT_FORMAT_YV12, 1, 64, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE},
        {{INPUT_FORMAT_NONE, 64, 64, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE},
        {{INPUT_FORMAT_RGB32, 0, 64, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE},
        {{INPUT_FORMAT_RGB32, 64, 0, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE},
        {{INPUT_FORMAT_RGB32, 40000, 40000, 0, 0, 0, 0}, SNAPSHOT_PLAN_NO_IMAGE}, // past 32 bits
        {{INPUT_FORMAT_YUY2, 640, 480, 600, 0, 700, 480}, SNAPSHOT_PLAN_RECT_OUTSIDE},
        {{INPUT_FORMAT_YUY2, 640, 480, 0, 0, 641, 0}, SNAPSHOT_PLAN_RECT_OUTSIDE},
        {{INPUT_FORMAT_YUY2, 640, 480, 0, 0, 0, 481}, SNAPSHOT_PLAN_RECT_OUTSIDE},
        {{INPUT_FORMAT_YUY2, 640, 480, -2, 0, 100, 0}, SNAPSHOT_PLAN_RECT_OUTSIDE},
        {{INPUT_FORMAT_YUY2, 640, 480, 100, 0, 100, 0}, SNAPSHOT_PLAN_RECT_OUTSIDE}, // empty
        {{INPUT_FORMAT_YUY2, 640, 480, 0, 200, 0, 100}, SNAPSHOT_PLAN_RECT_OUTSIDE}, // upside down
    };
    for (const Refusal &r : refusals)
    {
        SnapshotImagePlan plan;
        // A recognisable fill, so the check after the call can tell that a refused plan left
        // nWidth as it was.
        std::memset(&plan, 0x5a, sizeof plan);
        EXPECT_EQ(r.result, PlanSnapshotImage(r.c.code, Fields(r.c), bgr, &plan)) << r.c.code << " " << r.c.biWidth;
        EXPECT_EQ(0x5a5a5a5a, plan.nWidth);
    }
    SnapshotImagePlan plan;
    // The geometry is one that could be planned; the pixel format value alone must cause the
    // refusal.
    EXPECT_EQ(SNAPSHOT_PLAN_NO_IMAGE,
              PlanSnapshotImage(INPUT_FORMAT_RGB32, Fields({INPUT_FORMAT_RGB32, 8, 8, 0, 0, 0, 0}),
                                {SnapshotPixelFormat(3), false, false}, &plan));
    // The rectangles the first call reads from its left and top corner are honoured here.
    ASSERT_EQ(
        SNAPSHOT_PLAN_OK,
        PlanSnapshotImage(INPUT_FORMAT_YUY2, Fields({INPUT_FORMAT_YUY2, 640, 480, 320, 240, 640, 480}), bgr, &plan));
    // The plan holds a corner and a size, not two corners: 640 - 320 and 480 - 240.
    EXPECT_EQ(320, plan.nLeft);
    EXPECT_EQ(240, plan.nTop);
    EXPECT_EQ(320, plan.nWidth);
    EXPECT_EQ(240, plan.nHeight);
}

TEST(SnapshotImage, ShortFrameAndSmallImageLeaveTheImageAlone)
{
    CRgb24Converter converter;
    // The second case has a rectangle inside the bitmap, so the length checks are also tried with
    // sizes that do not belong to a whole image.
    const Case cases[] = {{INPUT_FORMAT_YUY2, 16, 8, 0, 0, 0, 0}, {INPUT_FORMAT_YV12, 16, 8, 2, 2, 10, 6}};
    for (const Case &c : cases)
    {
        SnapshotImagePlan plan;
        ASSERT_EQ(SNAPSHOT_PLAN_OK, PlanSnapshotImage(c.code, Fields(c), {SNAPSHOT_IMAGE_BGRA32, true, true}, &plan));
        Bytes frame(plan.cbFrameRead, 0x40);
        Bytes image(plan.cbImage, 0xcc);
        // One byte too few is the tightest short frame; the image is large enough here, so the
        // frame's length is the one thing wrong.
        EXPECT_EQ(SNAPSHOT_WRITE_SHORT_FRAME,
                  WriteSnapshotImage(converter, plan, frame.data(), plan.cbFrameRead - 1, image.data(), plan.cbImage));
        EXPECT_EQ(SNAPSHOT_WRITE_BAD_ARGUMENT,
                  WriteSnapshotImage(converter, plan, frame.data(), plan.cbFrameRead, image.data(), plan.cbImage - 1));
        // The lengths are right and the pointer is null, so the result must come from checking the
        // pointer itself.
        EXPECT_EQ(SNAPSHOT_WRITE_BAD_ARGUMENT,
                  WriteSnapshotImage(converter, plan, nullptr, plan.cbFrameRead, image.data(), plan.cbImage));
        // Checked once after all three failed calls: a write by any of them would still show, as
        // nothing refills the image in between.
        EXPECT_EQ(Bytes(plan.cbImage, 0xcc), image);
    }
}
// Untrusted geometries: random layouts, row lengths, row counts, rectangles, frame lengths and
// image capacities, in heap blocks of exactly those sizes. Whatever the plan says, the write
// stays inside both blocks, leaves the image alone when it fails, and agrees with the closed
// forms when it succeeds.
TEST(SnapshotImage, RandomGeometriesStayInsideTheirBuffers)
{
    // The fixed seed makes a failure repeatable on the same standard library; the distribution's
    // mapping of engine output is not fixed by the standard, so another library may produce other
    // cases.
    std::mt19937 rng(20261225);
    // Puts the bounds in order, because uniform_int_distribution requires low <= high and the
    // calls below can break that: a biWidth of -2 makes the left edge ask for -1 to -2.
    auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(std::min(lo, hi), std::max(lo, hi))(rng);
    };
    CRgb24Converter converter;
    int written = 0;
    for (int n = 0; n < 20000; ++n)
    {
        Case c;
        c.code = InputFormatCode(pick(0, 4)); // none, then the four; the others have a test of their own below
        c.biWidth = pick(-2, 40);
        c.biHeight = pick(-20, 20);
        const int32_t rows = c.biHeight < 0 ? -c.biHeight : c.biHeight;
        // Edges mostly inside the bitmap, now and then one past it or the wrong way round.
        c.left = pick(-1, c.biWidth);
        // Half the draws leave the edge at 0, the whole width; the rest may fall on or before the
        // left edge or one past the bitmap, which gives the plan something to refuse.
        c.right = pick(0, 1) == 0 ? 0 : pick(c.left - 1, c.biWidth + 1);
        c.top = pick(-1, rows);
        c.bottom = pick(0, 1) == 0 ? 0 : pick(c.top - 1, rows + 1);
        const SnapshotImageLayout layout{SnapshotPixelFormat(pick(1, 2)), pick(0, 1) == 1, pick(0, 1) == 1};
        SnapshotImagePlan plan;
        if (PlanSnapshotImage(c.code, Fields(c), layout, &plan) != SNAPSHOT_PLAN_OK)
            continue;
        // Up to two bytes short of or beyond what the plan needs, and at least one. The sum is
        // signed 64-bit because an unsigned one would wrap: 1 - 2 must become -1 and then 1, not
        // four billion.
        const uint32_t cbFrame = uint32_t(std::max<int64_t>(1, int64_t(plan.cbFrameRead) + pick(-2, 2)));
        const uint32_t cbImage = uint32_t(std::max<int64_t>(1, int64_t(plan.cbImage) + pick(-2, 2)));
        std::unique_ptr<uint8_t[]> frame(new uint8_t[cbFrame]);
        for (uint32_t i = 0; i < cbFrame; ++i)
            frame[i] = uint8_t(rng());
        std::unique_ptr<uint8_t[]> image(new uint8_t[cbImage]);
        std::memset(image.get(), 0xcc, cbImage);
        const SnapshotWriteResult result =
            WriteSnapshotImage(converter, plan, frame.get(), cbFrame, image.get(), cbImage);
        const std::string name = Name(c, layout, converter.ActiveVectorPath()) + " frame " + std::to_string(cbFrame) +
                                 " image " + std::to_string(cbImage);
        if (cbFrame < plan.cbFrameRead || cbImage < plan.cbImage)
        {
            // Any failure code will do, since both buffers may be too small at once and this test
            // does not fix which is reported first.
            ASSERT_NE(SNAPSHOT_WRITE_OK, result) << name;
            for (uint32_t i = 0; i < cbImage; ++i)
                ASSERT_EQ(0xcc, image[i]) << name;
            continue;
        }
        ASSERT_EQ(SNAPSHOT_WRITE_OK, result) << name;
        ++written;
        const uint32_t bpp = layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3;
        for (int32_t i = 0; i < plan.nHeight; ++i)
        {
            const int32_t y = plan.nTop + (layout.bTopDown ? i : plan.nHeight - 1 - i);
            for (int32_t x = 0; x < plan.nWidth; ++x)
            {
                uint8_t bgr[3];
                // The corner comes from the plan, which has already resolved edges of 0, so a left
                // edge that goes with a right of 0 does not enter here.
                ReferencePixel(c, frame.get(), plan.nLeft + x, y, bgr);
                const uint8_t *px = image.get() + size_t(i) * plan.cbRow + size_t(x) * bpp;
                ASSERT_TRUE(px[0] == bgr[0] && px[1] == bgr[1] && px[2] == bgr[2]) << name << " " << x << "," << i;
            }
        }
    }
    // Guards against a run that passes because nearly everything was skipped. Each buffer is long
    // enough in about 3 of 5 draws, so only some 9 in 25 accepted plans reach the pixel
    // comparison.
    EXPECT_GT(written, 500);
}
} // namespace

namespace
{
// The opted-in layouts: every image is the conversion's own snapshot (YUV bottom-up, RGB as
// stored) of the whole bitmap, cut to the rectangle and placed in the request's order and
// format, and no call reads or writes outside its buffers (exact allocations for the sanitizer).
TEST(SnapshotImage, OtherLayoutsAreTheConversionsSnapshotCutAndPlaced)
{
    // ReferencePixel has no rule for these layouts, so the expected pixels come from
    // ConvertFrameToRgb24. The test therefore shows that the two outputs agree, not that the
    // colours are right.
    const InputFormatCode codes[] = {INPUT_FORMAT_NV12,   INPUT_FORMAT_I420,   INPUT_FORMAT_UYVY, INPUT_FORMAT_YVYU,
                                     INPUT_FORMAT_Y800,   INPUT_FORMAT_RGB565, INPUT_FORMAT_RGB555, INPUT_FORMAT_ARGB32,
                                     INPUT_FORMAT_P010,   INPUT_FORMAT_P210,   INPUT_FORMAT_Y210, INPUT_FORMAT_V210,
                                     INPUT_FORMAT_AYUV,   INPUT_FORMAT_HDYC};
    std::mt19937 rng(20261226);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    CRgb24Converter converter;
    int written = 0;
    for (int n = 0; n < 14000; ++n)
    {
        Case c;
        c.code = codes[pick(0, int(std::size(codes)) - 1)];
        c.biWidth = pick(1, 40);
        c.biHeight = pick(0, 1) ? pick(1, 20) : -pick(1, 20);
        const int32_t rows = c.biHeight < 0 ? -c.biHeight : c.biHeight;
        c.left = 0, c.right = 0, c.top = 0, c.bottom = 0;
        // The rectangle is either absent or non-empty and within the bitmap, so unlike the test
        // above, a bad rectangle cannot be the reason for a refusal.
        if (pick(0, 1))
        {
            c.left = pick(0, c.biWidth - 1);
            c.right = pick(c.left + 1, c.biWidth);
            c.top = pick(0, rows - 1);
            c.bottom = pick(c.top + 1, rows);
        }
        const SnapshotImageLayout layout{SnapshotPixelFormat(pick(1, 2)), pick(0, 1) == 1, pick(0, 1) == 1};
        SnapshotImagePlan plan;
        if (PlanSnapshotImage(c.code, Fields(c), layout, &plan) != SNAPSHOT_PLAN_OK)
        {
            // A refusal is accepted only if the converter also reports 0 bytes for this geometry,
            // meaning that it cannot convert it either. Without this, a plan that refused
            // everything would merely lower the count.
            ASSERT_EQ(0u, CRgb24Converter::FrameBytesRead(c.code, c.biWidth, c.right ? c.right : c.biWidth, rows))
                << c.code << " " << c.biWidth << "x" << c.biHeight << ": refused though convertible";
            continue;
        }
        const uint32_t cbFrame = uint32_t(std::max<int64_t>(1, int64_t(plan.cbFrameRead) + pick(-2, 2)));
        const uint32_t cbImage = uint32_t(std::max<int64_t>(1, int64_t(plan.cbImage) + pick(-2, 2)));
        std::unique_ptr<uint8_t[]> frame(new uint8_t[cbFrame]);
        for (uint32_t i = 0; i < cbFrame; ++i)
            frame[i] = uint8_t(rng());
        std::unique_ptr<uint8_t[]> image(new uint8_t[cbImage]);
        std::memset(image.get(), 0xcc, cbImage);
        const SnapshotWriteResult result =
            WriteSnapshotImage(converter, plan, frame.get(), cbFrame, image.get(), cbImage);
        const std::string name = std::to_string(c.code) + " " + std::to_string(c.biWidth) + "x" +
                                 std::to_string(c.biHeight) + " rect " + std::to_string(c.left) + "," +
                                 std::to_string(c.top) + "-" + std::to_string(c.right) + "," + std::to_string(c.bottom);
        if (cbFrame < plan.cbFrameRead || cbImage < plan.cbImage)
        {
            ASSERT_NE(SNAPSHOT_WRITE_OK, result) << name;
            for (uint32_t i = 0; i < cbImage; ++i)
                ASSERT_EQ(0xcc, image[i]) << name;
            continue;
        }
        ASSERT_EQ(SNAPSHOT_WRITE_OK, result) << name;
        ++written;
        // The conversion's snapshot of the bitmap as far as the rectangle's right edge.
        const int32_t nRight = plan.nLeft + plan.nWidth;
        std::vector<uint8_t> whole(size_t(nRight) * rows * 3);
        // Takes the row count without its sign, so the converter does not learn the picture's
        // orientation; the row lookup below makes up for it. Stopping at the right edge keeps the
        // conversion within a frame sized for that rectangle.
        ASSERT_TRUE(converter.ConvertFrameToRgb24(c.code, c.biWidth, nRight, rows, frame.get(), cbFrame, whole.data(),
                                                  uint32_t(whole.size())))
            << name;
        const bool bYuv = IsYuvLayout(c.code);
        const uint32_t bpp = layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3;
        for (int32_t i = 0; i < plan.nHeight; ++i)
        {
            // Picture row y (top first); the snapshot shows it bottom-up for YUV, and RGB in the
            // frame's own order.
            const int32_t y = plan.nTop + (layout.bTopDown ? i : plan.nHeight - 1 - i);
            // Finds picture row y in the snapshot. With 10 rows and y = 2, a YUV layout or a
            // positive height gives row 7; RGB with a negative height is stored top first and
            // keeps row 2.
            const int32_t snapRow = bYuv || c.biHeight > 0 ? rows - 1 - y : y;
            for (int32_t x = 0; x < plan.nWidth; ++x)
            {
                // Snapshot rows are packed and nRight pixels long, not biWidth. With nRight 30,
                // row 7 and a left edge of 5, the first pixel is (7 * 30 + 5) * 3 = byte 645.
                const uint8_t *want = &whole[(size_t(snapRow) * nRight + plan.nLeft + x) * 3];
                const uint8_t *px = image.get() + size_t(i) * plan.cbRow + size_t(x) * bpp;
                ASSERT_TRUE(px[0] == want[0] && px[1] == want[1] && px[2] == want[2] && (bpp == 3 || px[3] == 0xff))
                    << name << " " << x << "," << i;
            }
            for (uint32_t b = uint32_t(plan.nWidth) * bpp; b < plan.cbRow; ++b)
                ASSERT_EQ(0, image[size_t(i) * plan.cbRow + b]) << name << " padding";
        }
    }
    // Keeps the test from passing on skipped cases alone, as refusals and short buffers both leave
    // the loop early.
    EXPECT_GT(written, 1500);
}
} // namespace

namespace
{
// YUY2 and YV12 in every colour mode on every path: each image, BGRA32 above all (on the AVX2
// path the kernel's own 4-byte stores write it), is the conversion's snapshot of the bitmap in
// that mode, cut and placed. Rows wide enough for whole kernel blocks, a kernel run that stops
// short of its last block, rectangles from even and odd columns, random bytes so that every
// clamp is reached.
TEST(SnapshotImage, YuvImagesInEveryColourModeAreTheConversionsSnapshot)
{
    const Case cases[] = {
        {INPUT_FORMAT_YUY2, 100, 6, 0, 0, 0, 0},   {INPUT_FORMAT_YUY2, 100, 6, 2, 1, 99, 5},
        {INPUT_FORMAT_YUY2, 100, 6, 3, 0, 90, 0},  {INPUT_FORMAT_YUY2, 21, 3, 4, 0, 21, 0},
        {INPUT_FORMAT_YV12, 100, 6, 0, 0, 0, 0},   {INPUT_FORMAT_YV12, 100, 6, 2, 1, 100, 5},
        {INPUT_FORMAT_YV12, 101, 7, 4, 0, 101, 0}, {INPUT_FORMAT_YV12, 100, 6, 5, 0, 97, 0},
        {INPUT_FORMAT_YV12, 40, 4, 6, 0, 37, 0},
    };
    std::mt19937 rng(20261227);
    for (Rgb24VectorPath path : PATHS)
        for (int mode = 0; mode < YUV_COLOUR_MODE_COUNT; ++mode)
        {
            // A new converter for each pair, since the colour mode is given at construction; the
            // path is then chosen on that same object.
            CRgb24Converter converter{YuvColourMode(mode)};
            if (!converter.UseVectorPath(path))
                continue;
            for (const Case &c : cases)
                for (SnapshotPixelFormat format : FORMATS)
                    for (int order = 0; order < 2; ++order)
                    {
                        // DIB rows throughout, so that the padding is checked as well: the
                        // rectangle from 2 to 99 is 97 pixels, 291 bytes in BGR24, followed by one
                        // zero byte.
                        const SnapshotImageLayout layout{format, order == 1, true};
                        const std::string name = Name(c, layout, path) + " mode " + std::to_string(mode);
                        SnapshotImagePlan plan;
                        ASSERT_EQ(SNAPSHOT_PLAN_OK, PlanSnapshotImage(c.code, Fields(c), layout, &plan)) << name;
                        std::unique_ptr<uint8_t[]> frame(new uint8_t[plan.cbFrameRead]);
                        for (uint32_t i = 0; i < plan.cbFrameRead; ++i)
                            frame[i] = uint8_t(rng());
                        std::unique_ptr<uint8_t[]> image(new uint8_t[plan.cbImage]);
                        ASSERT_EQ(SNAPSHOT_WRITE_OK, WriteSnapshotImage(converter, plan, frame.get(), plan.cbFrameRead,
                                                                        image.get(), plan.cbImage))
                            << name;
                        // The height is used without removing a sign, which holds because the
                        // cases above are all positive; one with a negative height would need its
                        // magnitude here.
                        const int32_t rows = c.biHeight;
                        const int32_t nRight = plan.nLeft + plan.nWidth;
                        Bytes whole(size_t(nRight) * rows * 3);
                        // The same converter object makes the reference, so mode and vector path
                        // match those of the image; a fresh one could differ in either.
                        ASSERT_TRUE(converter.ConvertFrameToRgb24(c.code, c.biWidth, nRight, rows, frame.get(),
                                                                  plan.cbFrameRead, whole.data(),
                                                                  uint32_t(whole.size())))
                            << name;
                        const uint32_t bpp = format == SNAPSHOT_IMAGE_BGRA32 ? 4 : 3;
                        for (int32_t i = 0; i < plan.nHeight; ++i)
                        {
                            const int32_t y = plan.nTop + (layout.bTopDown ? i : plan.nHeight - 1 - i);
                            // Both layouts are YUV, so the snapshot is bottom-up and picture row y
                            // is at rows - 1 - y. The pointer already includes the left edge,
                            // which is why the comparison indexes it by x alone.
                            const uint8_t *want = &whole[(size_t(rows - 1 - y) * nRight + plan.nLeft) * 3];
                            const uint8_t *row = image.get() + size_t(i) * plan.cbRow;
                            for (int32_t x = 0; x < plan.nWidth; ++x)
                            {
                                const uint8_t *px = row + size_t(x) * bpp;
                                ASSERT_TRUE(px[0] == want[x * 3] && px[1] == want[x * 3 + 1] &&
                                            px[2] == want[x * 3 + 2] && (bpp == 3 || px[3] == 0xff))
                                    << name << " pixel " << x << "," << i;
                            }
                            for (uint32_t b = uint32_t(plan.nWidth) * bpp; b < plan.cbRow; ++b)
                                ASSERT_EQ(0, row[b]) << name << " padding of row " << i;
                        }
                    }
        }
}
} // namespace
