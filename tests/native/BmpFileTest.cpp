// Snapshot images as BMP files: header fields, the row order stated by the height's sign, row
// padding, and the names of a series of files.
#include "BmpFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Assembles the value from single bytes, lowest first, so the result depends on neither the host's
// byte order nor the alignment of off. The caller must make sure that off + 3 lies inside b, since
// operator[] checks nothing.
uint32_t Get32(const std::vector<uint8_t> &b, size_t off)
{
    // Each byte is widened before its shift: a plain uint8_t promotes to int, where a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

uint16_t Get16(const std::vector<uint8_t> &b, size_t off)
{
    return uint16_t(b[off] | b[off + 1] << 8);
}

// An image whose every byte tells its position: row y, byte i of the row.
std::vector<uint8_t> NumberedImage(int32_t w, int32_t h)
{
    std::vector<uint8_t> image(size_t(w) * h * 3);
    // Row y holds only values from y * 16 + 1 to y * 16 + 13, so for up to 16 rows no two rows
    // share a value and no byte is zero. A misplaced row or a pixel byte in the padding therefore
    // shows up.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w * 3; ++i)
            image[size_t(y) * w * 3 + i] = uint8_t(y * 16 + i % 13 + 1);
    return image;
}
} // namespace

TEST(BmpFile, HeaderStatesSizeDepthAndRowOrder)
{
    // cbRow is w * 3 rounded up to a multiple of 4: 29 gives 87 and 88, 4 gives 12 with no
    // padding, 2 gives 6 and 8. Together the widths cover paddings of 0 to 3 bytes.
    static const struct
    {
        int32_t w, h;
        ImageRowOrder order;
        uint32_t cbRow; // padded
    } kCases[] = {
        {29, 7, ROWS_BOTTOM_UP, 88}, {29, 7, ROWS_TOP_DOWN, 88}, {4, 2, ROWS_BOTTOM_UP, 12},
        {1, 1, ROWS_TOP_DOWN, 4},    {2, 3, ROWS_BOTTOM_UP, 8},  {3, 1, ROWS_BOTTOM_UP, 12},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const auto &c = kCases[i];
        const std::vector<uint8_t> image = NumberedImage(c.w, c.h);
        std::vector<uint8_t> file;
        ASSERT_TRUE(BuildBmpFile(image.data(), c.w, c.h, c.order, &file)) << i;
        const uint32_t cbPixels = c.cbRow * c.h;
        // Fatal on purpose, because the reads below index the file unchecked. For 29 x 7 the size
        // is 54 + 88 * 7 = 670.
        ASSERT_EQ(54u + cbPixels, file.size()) << i;
        EXPECT_EQ('B', file[0]);
        EXPECT_EQ('M', file[1]);
        EXPECT_EQ(file.size(), Get32(file, 2)) << i;
        EXPECT_EQ(0u, Get32(file, 6)) << i; // reserved
        EXPECT_EQ(54u, Get32(file, 10)) << i;
        EXPECT_EQ(40u, Get32(file, 14)) << i;
        EXPECT_EQ(uint32_t(c.w), Get32(file, 18)) << i;
        // The height is signed: a top-down image of 7 rows reads back as 0xFFFFFFF9, which the
        // cast turns into -7.
        EXPECT_EQ(int32_t(c.order == ROWS_TOP_DOWN ? -c.h : c.h), int32_t(Get32(file, 22))) << i;
        EXPECT_EQ(1, Get16(file, 26)) << i;
        EXPECT_EQ(24, Get16(file, 28)) << i;
        EXPECT_EQ(0u, Get32(file, 30)) << i; // BI_RGB
        EXPECT_EQ(cbPixels, Get32(file, 34)) << i;
        EXPECT_EQ(0u, Get32(file, 46)) << i; // no palette
        // Rows are stored as the image holds them, each padded with zeros.
        for (int32_t y = 0; y < c.h; ++y)
        {
            // The two strides differ: cbRow in the file, w * 3 in the unpadded image.
            const uint8_t *pbRow = &file[54 + size_t(y) * c.cbRow];
            EXPECT_EQ(0, std::memcmp(pbRow, &image[size_t(y) * c.w * 3], size_t(c.w) * 3)) << i << " row " << y;
            for (uint32_t k = uint32_t(c.w) * 3; k < c.cbRow; ++k)
                EXPECT_EQ(0, pbRow[k]) << i << " padding of row " << y;
        }
    }
}

TEST(BmpFile, RefusesEmptyAndOversizedImages)
{
    const uint8_t pixel[3] = {1, 2, 3};
    // The 9 is a marker: the last check finds it alone only if every refused call left the vector
    // as it was.
    std::vector<uint8_t> file = {9};
    EXPECT_FALSE(BuildBmpFile(pixel, 0, 1, ROWS_BOTTOM_UP, &file));
    EXPECT_FALSE(BuildBmpFile(pixel, 1, -1, ROWS_BOTTOM_UP, &file));
    EXPECT_FALSE(BuildBmpFile(nullptr, 1, 1, ROWS_BOTTOM_UP, &file));
    // 65535 x 65535 x 3 bytes does not fit a BMP's 32-bit sizes; nothing is read from the image.
    EXPECT_FALSE(BuildBmpFile(pixel, 65535, 65535, ROWS_BOTTOM_UP, &file));
    EXPECT_EQ(std::vector<uint8_t>{9}, file);
}

// The height's sign decides the order for the RGB layouts only; the YUV cases expect bottom-up
// even at -240.
TEST(BmpFile, RowOrderOfTheSnapshotImage)
{
    EXPECT_EQ(ROWS_BOTTOM_UP, SnapshotRowOrder(INPUT_FORMAT_YUY2, 240));
    EXPECT_EQ(ROWS_BOTTOM_UP, SnapshotRowOrder(INPUT_FORMAT_YUY2, -240));
    EXPECT_EQ(ROWS_BOTTOM_UP, SnapshotRowOrder(INPUT_FORMAT_YV12, -240));
    EXPECT_EQ(ROWS_BOTTOM_UP, SnapshotRowOrder(INPUT_FORMAT_RGB24, 240));
    EXPECT_EQ(ROWS_TOP_DOWN, SnapshotRowOrder(INPUT_FORMAT_RGB24, -240));
    EXPECT_EQ(ROWS_BOTTOM_UP, SnapshotRowOrder(INPUT_FORMAT_RGB32, 240));
    EXPECT_EQ(ROWS_TOP_DOWN, SnapshotRowOrder(INPUT_FORMAT_RGB32, -240));
}

TEST(BmpFile, TopDownRowsFlipsOnlyBottomUpImages)
{
    const std::vector<uint8_t> image = NumberedImage(3, 4);
    const std::vector<uint8_t> same = TopDownRows(image.data(), 3, 4, ROWS_TOP_DOWN);
    EXPECT_EQ(image, same);
    const std::vector<uint8_t> flipped = TopDownRows(image.data(), 3, 4, ROWS_BOTTOM_UP);
    // Output row y must be source row 3 - y, at 9 bytes a row (3 pixels, no padding).
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(&flipped[size_t(y) * 9], &image[size_t(3 - y) * 9], 9)) << y;
}

TEST(BmpFile, NumberedOutputPaths)
{
    // A count of 1 keeps the path as it is. Otherwise the number, padded to at least three digits,
    // goes before the extension; a dot in a directory name or at the start of the file name begins
    // no extension.
    static const struct
    {
        const char *pszPath;
        int32_t i, n;
        const char *pszExpected;
    } kCases[] = {
        {"shot.bmp", 1, 1, "shot.bmp"},
        {"shot.bmp", 2, 3, "shot-002.bmp"},
        {"dir.v2/shot", 1, 2, "dir.v2/shot-001"},
        {"C:\\a.b\\shot.png", 12, 20, "C:\\a.b\\shot-012.png"},
        {".hidden", 1, 2, ".hidden-001"},
        {"out/.bmp", 1, 2, "out/.bmp-001"},
        {"s.bmp", 1234, 2000, "s-1234.bmp"},
        // A series until stopped has no count; its names are numbered from the first.
        {"shot.bmp", 1, 0, "shot-001.bmp"},
        {"shot.bmp", 100000, 0, "shot-100000.bmp"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.pszExpected, NumberedOutputPath(c.pszPath, c.i, c.n)) << c.pszPath;
}

// Case is ignored and only the final extension counts. Unlike in the numbering above, a bare
// ".png" is taken as an extension here.
TEST(BmpFile, PngNames)
{
    EXPECT_TRUE(IsPngPath("a.png"));
    EXPECT_TRUE(IsPngPath("A.PNG"));
    EXPECT_TRUE(IsPngPath(".png"));
    EXPECT_FALSE(IsPngPath("a.bmp"));
    EXPECT_FALSE(IsPngPath("png"));
    EXPECT_FALSE(IsPngPath("a.png.bmp"));
}
