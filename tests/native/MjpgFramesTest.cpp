// The grab tool's source of JPEG frames: splitting a file of frames back to back on their
// markers, refusing what is not such a file, and sending the frames in turn.
#include "JpegTestFrames.h"
#include "MjpgFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace jpegtest;

namespace
{
// Builds a three-component frame with one scan and an end marker, 136 bytes whatever the picture
// size, since the width and height change just the frame header's values.
Bytes Frame(uint16_t w, uint16_t h, uint8_t tag)
{
    FrameParts parts;
    parts.width = w;
    parts.height = h;
    Bytes b = MakeFrame(parts);
    // Two bytes of SOI, four of marker and length and the four letters "AVI1" fill offsets 0 to 9,
    // so offset 12 is one of the zero bytes after them and no marker or length is touched.
    b[12] = tag; // inside APP0: tells the frames apart
    return b;
}
} // namespace

// Splits three frames of one size from memory, then reads them in two rounds to see both the order
// and the wrap from the last frame back to the first.
TEST(MjpgFrames, SplitsFramesBackToBackAndSendsThemInTurn)
{
    const Bytes frames[] = {Frame(64, 48, 1), Frame(64, 48, 2), Frame(64, 48, 3)};
    Bytes file;
    for (const Bytes &f : frames)
        file.insert(file.end(), f.begin(), f.end());
    // The position is counted back from the end: 408 - 136 - 2 = 270, just before the middle
    // frame's end marker. The size is cast to a signed type because it is subtracted from an
    // iterator.
    file.insert(file.end() - long(frames[2].size()) - 2, 0x00); // one more byte in the middle frame's scan
    Bytes middle = frames[1];
    // The same byte at the same place in the separate copy, so middle is the 137 bytes the
    // splitter should return.
    middle.insert(middle.end() - 2, 0x00);

    CMjpgFrames source;
    std::string error;
    ASSERT_TRUE(source.SplitFrames(file.data(), file.size(), "f", &error)) << error;
    ASSERT_EQ(source.FrameCount(), 3u);
    EXPECT_EQ(source.Frame(0), frames[0]);
    EXPECT_EQ(source.Frame(1), middle);
    EXPECT_EQ(source.Frame(2), frames[2]);

    const std::vector<FrameFormat> formats = source.Formats();
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0].code, INPUT_FORMAT_MJPG);
    EXPECT_EQ(formats[0].nWidth, 64);
    EXPECT_EQ(formats[0].nHeight, 48);
    // With frames of differing length, the sample size has to be the longest, 137 here, so that
    // one buffer can take whichever frame comes next.
    const uint32_t cbSample = source.SampleBytes(formats[0]);
    EXPECT_EQ(cbSample, middle.size()) << "the longest frame";
    EXPECT_EQ(source.SampleBytes({INPUT_FORMAT_MJPG, 64, 47}), 0u);

    // The 16 spare bytes make the buffer longer than any frame, so cbUsed has to report the
    // frame's own length and not the buffer's.
    Bytes buffer(cbSample + 16, 0xEE);
    for (int round = 0; round < 2; ++round)
        for (const Bytes &expected : {frames[0], middle, frames[2]})
        {
            uint32_t cbUsed = 0;
            ASSERT_TRUE(source.NextSample(formats[0], buffer.data(), uint32_t(buffer.size()), &cbUsed));
            ASSERT_EQ(cbUsed, expected.size());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + cbUsed), expected);
        }
    uint32_t cbUsed = 0;
    // Six samples have been taken, so frame 0 is next again; 135 bytes are one too few for its
    // 136.
    EXPECT_FALSE(source.NextSample(formats[0], buffer.data(), uint32_t(frames[0].size()) - 1, &cbUsed))
        << "a buffer shorter than the next frame";
    EXPECT_FALSE(source.NextFrame(formats[0], buffer.data(), cbSample)) << "no fixed-length frames";
}

// Each case goes to a fresh source and must fail with a reason that names the problem, leaving no
// format on offer.
TEST(MjpgFrames, RefusesFilesThatAreNotJpegFramesOfOneSize)
{
    const Bytes a = Frame(64, 48, 1);
    struct Case
    {
        const char *name;
        Bytes file;
        const char *pszExpected;
    };
    // The stray zero sits at byte 136, where frame 1 should begin with its start marker.
    Bytes junkBetween = a;
    junkBetween.push_back(0);
    junkBetween.insert(junkBetween.end(), a.begin(), a.end());
    Bytes cutLast = a;
    // Dropping three bytes removes the end marker and one fill byte, so the second frame has whole
    // headers but no end.
    cutLast.insert(cutLast.end(), a.begin(), a.end() - 3);
    Bytes twoSizes = a;
    // Only the width differs, so a check of the height alone would let this file through.
    const Bytes other = Frame(32, 48, 2);
    twoSizes.insert(twoSizes.end(), other.begin(), other.end());
    const Case cases[] = {
        {"empty", Bytes(), "holds no JPEG frame"},
        {"raw YUY2", Bytes(64 * 48 * 2, 0x80), "does not start with a JPEG frame (frame 0, at byte 0)"},
        {"a byte between frames", junkBetween, "does not start with a JPEG frame (frame 1, at byte "},
        {"last frame cut", cutLast, "cut short (frame 1"},
        {"two sizes", twoSizes, "frame 1 is 32x48, not 64x48"},
    };
    for (const Case &c : cases)
    {
        CMjpgFrames source;
        std::string error;
        EXPECT_FALSE(source.SplitFrames(c.file.data(), c.file.size(), "f.mjpg", &error)) << c.name;
        EXPECT_NE(error.find(c.pszExpected), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(source.Formats().empty()) << c.name;
    }
}

TEST(MjpgFrames, OpensAFile)
{
    // One path serves the whole test: a readable file, then no file, then an oversized one.
    const std::string path = ::testing::TempDir() + "mjpg_frames_test.mjpg";
    const Bytes a = Frame(29, 7, 1);
    std::FILE *pFile = std::fopen(path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    std::fwrite(a.data(), 1, a.size(), pFile);
    std::fwrite(a.data(), 1, a.size(), pFile);
    std::fclose(pFile);
    CMjpgFrames source;
    std::string error;
    ASSERT_TRUE(source.Open(path, &error)) << error;
    EXPECT_EQ(source.FrameCount(), 2u);
    EXPECT_EQ(source.Width(), 29);
    // With the file gone the same source is opened again, so the failure meets an object that
    // already holds two frames.
    std::remove(path.c_str());
    EXPECT_FALSE(source.Open(path, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A file larger than the frames may take in memory is refused before it is read (a sparse
    // file: no gigabyte is written).
    pFile = std::fopen(path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    // Seeking to 2^30 and writing one byte there makes the file 1073741825 bytes long, one more
    // than 1 GB counted as 2^30.
    ASSERT_EQ(0, std::fseek(pFile, (1L << 30), SEEK_SET));
    std::fputc(0, pFile);
    std::fclose(pFile);
    EXPECT_FALSE(source.Open(path, &error));
    EXPECT_NE(error.find("larger than 1 GB"), std::string::npos) << error;
    EXPECT_EQ(source.FrameCount(), 2u) << "a refused file leaves the frames as they were";
    std::remove(path.c_str());
}
