// Raw frame files: frame sizes per layout, files that are not a whole number of frames, and
// reading frame after frame with the first again after the last.
#include "RawFrameFile.h"
#include "FramePacking.h"
#include "TestPattern.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Gives each test its own path and a helper to fill the file. The path exists on disk only after
// Write, so a test must call that before opening it.
class RawFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture's address goes into the name, so fixtures alive at the same time in one
        // process do not share a file.
        m_path = ::testing::TempDir() + "qrx_raw_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".raw";
    }
    // Runs after a failed assertion too, so no file stays behind. If nothing was written, remove
    // just returns an error, which is ignored.
    void TearDown() override { std::remove(m_path.c_str()); }

    // Mode "wb" empties an existing file, so a test can call this repeatedly to replace the
    // contents. A failed ASSERT here leaves this helper only; the calling test goes on.
    void Write(const std::vector<uint8_t> &bytes)
    {
        std::FILE *f = std::fopen(m_path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        // An empty vector may have a null data pointer, so fwrite is skipped and the file stays at
        // zero bytes.
        if (!bytes.empty())
        {
            ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
        }
        std::fclose(f);
    }

    std::string m_path;
};
} // namespace

// A size of 0 means that the layout cannot hold this picture, or that the byte count does not fit
// 32 bits: 65535 x 65535 x 4 is about 17 billion.
TEST(RawFraming, FrameBytesPerLayout)
{
    // Worked rows: RGB24 at width 29 needs 87 bytes, padded to 88; RGB565 needs 58, padded to 60.
    // V210 packs 6 pixels into 16 bytes, so 30 pixels take 80 bytes, padded to 128.
    static const struct
    {
        FrameFormat fmt;
        uint32_t cb;
    } kCases[] = {
        {{INPUT_FORMAT_RGB24, 29, 7}, 88 * 7}, // rows padded to 4 bytes
        {{INPUT_FORMAT_RGB24, 4, 2}, 12 * 2},    {{INPUT_FORMAT_RGB32, 29, 7}, 116 * 7},
        {{INPUT_FORMAT_YUY2, 30, 7}, 60 * 7},    {{INPUT_FORMAT_YV12, 30, 8}, 240 + 2 * 60},
        {{INPUT_FORMAT_YUY2, 29, 7}, 0}, // odd YUY2 width
        {{INPUT_FORMAT_YV12, 30, 7}, 0}, // odd YV12 height
        {{INPUT_FORMAT_RGB32, 65535, 65535}, 0}, {{INPUT_FORMAT_NONE, 8, 8}, 0},
        {{INPUT_FORMAT_NV12, 30, 8}, 240 + 120}, {{INPUT_FORMAT_I420, 30, 8}, 240 + 2 * 60},
        {{INPUT_FORMAT_UYVY, 30, 7}, 60 * 7},    {{INPUT_FORMAT_YVYU, 29, 7}, 0},        // odd 4:2:2 width
        {{INPUT_FORMAT_NV12, 29, 8}, 0},                                                 // odd 4:2:0 width
        {{INPUT_FORMAT_Y800, 29, 7}, 29 * 7},    {{INPUT_FORMAT_RGB565, 29, 7}, 60 * 7}, // rows padded to 4 bytes
        {{INPUT_FORMAT_RGB555, 2, 3}, 4 * 3},    {{INPUT_FORMAT_ARGB32, 29, 7}, 116 * 7},
        {{INPUT_FORMAT_P010, 30, 8}, 480 + 240}, {{INPUT_FORMAT_P210, 30, 7}, 120 * 7},
        {{INPUT_FORMAT_Y210, 30, 7}, 120 * 7},   {{INPUT_FORMAT_V210, 30, 7}, 128 * 7}, // rows padded to 128 bytes
        {{INPUT_FORMAT_V210, 29, 7}, 0},         {{INPUT_FORMAT_AYUV, 29, 7}, 116 * 7},
        {{INPUT_FORMAT_HDYC, 30, 7}, 60 * 7},
    };
    // The cases carry no names, so a failure prints the index into the table.
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
        EXPECT_EQ(kCases[i].cb, FrameBytes(kCases[i].fmt)) << i;
}

// The check works on lengths alone and needs no file, which lets it be tried with a size of 24
// billion bytes.
TEST(RawFraming, LengthMustBeAWholeNumberOfFrames)
{
    std::string error;
    EXPECT_TRUE(CRawFrameFile::CheckFraming(240, 240, "f", &error));
    // The cast comes before the multiplication; as plain int the product would overflow.
    EXPECT_TRUE(CRawFrameFile::CheckFraming(uint64_t(240) * 100000000, 240, "f", &error)); // past 4 GB
    // Zero is a multiple of 240, so an empty file needs a refusal of its own.
    EXPECT_FALSE(CRawFrameFile::CheckFraming(0, 240, "f", &error));
    EXPECT_NE(std::string::npos, error.find("is empty")) << error;
    EXPECT_FALSE(CRawFrameFile::CheckFraming(481, 240, "clip.yuv", &error));
    EXPECT_NE(std::string::npos, error.find("clip.yuv is 481 bytes long, not a whole number of frames of 240 bytes"))
        << error;
    EXPECT_NE(std::string::npos, error.find("2 frames and 1 bytes left over")) << error;
    // Shorter than a single frame: no whole frame to offer, so this is refused as well.
    EXPECT_FALSE(CRawFrameFile::CheckFraming(100, 240, "f", &error));
}

TEST_F(RawFile, ReadsFramesInOrderAndLoops)
{
    // Two pixels of YUY2 take 4 bytes, so the 12 bytes written next make three frames, starting
    // with 1, 5 and 9.
    const FrameFormat fmt = {INPUT_FORMAT_YUY2, 2, 1}; // 4 bytes a frame
    Write({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    CRawFrameFile raw;
    std::string error;
    ASSERT_TRUE(raw.Open(m_path, fmt, &error)) << error;
    EXPECT_EQ(4u, raw.FrameBytes());
    EXPECT_EQ(3u, raw.FrameCount());
    ASSERT_EQ(1u, raw.Formats().size());
    EXPECT_EQ(INPUT_FORMAT_YUY2, raw.Formats()[0].code);

    std::vector<uint8_t> frame(4);
    // Seven reads of three frames pass the end twice, so the wrap is seen more than once.
    const uint8_t expectedFirst[] = {1, 5, 9, 1, 5, 9, 1};
    for (uint8_t first : expectedFirst)
    {
        ASSERT_TRUE(raw.NextFrame(fmt, frame.data(), 4));
        EXPECT_EQ(first, frame[0]);
        EXPECT_EQ(first + 3, frame[3]);
    }
    // Another format or buffer size is refused.
    EXPECT_FALSE(raw.NextFrame({INPUT_FORMAT_RGB32, 1, 1}, frame.data(), 4));
    // The RGB32 picture above also takes 4 bytes, so its format alone causes that refusal; here
    // the format is right and the buffer is one byte short.
    EXPECT_FALSE(raw.NextFrame(fmt, frame.data(), 3));
}

// Frames of the pattern packed in each layout the producers make, written to a file and read
// back frame by frame, byte for byte.
TEST_F(RawFile, EveryLayoutRoundTripsThroughAFile)
{
    const InputFormatCode codes[] = {INPUT_FORMAT_NV12,   INPUT_FORMAT_I420,   INPUT_FORMAT_UYVY,
                                     INPUT_FORMAT_YVYU,   INPUT_FORMAT_Y800,   INPUT_FORMAT_RGB565,
                                     INPUT_FORMAT_RGB555, INPUT_FORMAT_ARGB32, INPUT_FORMAT_YV12,
                                     INPUT_FORMAT_P010,   INPUT_FORMAT_P210,   INPUT_FORMAT_Y210,
                                     INPUT_FORMAT_V210,   INPUT_FORMAT_AYUV,   INPUT_FORMAT_HDYC};
    for (InputFormatCode code : codes)
    {
        // Both sides are even, as the 4:2:0 layouts in the list require, and 30 is no multiple of
        // 4, so the row of RGB565 and others is not a round size.
        const FrameFormat fmt = {code, 30, 8};
        const uint32_t cbFrame = FrameBytes(fmt);
        ASSERT_NE(0u, cbFrame) << code;
        // The picture has 3 bytes a pixel in rows of 90 bytes without padding, 720 in all;
        // PackPicture turns it into the layout under test.
        std::vector<uint8_t> picture(30 * 8 * 3), file;
        std::vector<std::vector<uint8_t>> frames;
        for (uint64_t n = 0; n < 2; ++n)
        {
            // The two frames are drawn at positions 0 and 7, because a wrong reading order would
            // go unnoticed with equal pictures.
            CTestPattern::DrawPicture(30, 8, n * 7, picture.data());
            frames.emplace_back(cbFrame);
            ASSERT_TRUE(PackPicture(fmt, picture.data(), frames.back().data(), cbFrame)) << code;
            file.insert(file.end(), frames.back().begin(), frames.back().end());
        }
        // Replaces the file of the previous layout. The reader is declared inside the loop, so the
        // one that opened the old contents has already been destroyed.
        Write(file);
        CRawFrameFile raw;
        std::string error;
        ASSERT_TRUE(raw.Open(m_path, fmt, &error)) << code << ": " << error;
        EXPECT_EQ(2u, raw.FrameCount()) << code;
        std::vector<uint8_t> frame(cbFrame);
        // The third read has to give frame 0 again, since 2 % 2 is 0.
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(raw.NextFrame(fmt, frame.data(), cbFrame)) << code;
            EXPECT_EQ(frames[i % 2], frame) << code << " frame " << i;
        }
    }
}

// One reader goes through all the failures in turn, so a refused Open must neither offer a format
// nor stop the next attempt from reporting its own reason.
TEST_F(RawFile, OpenNamesTheProblem)
{
    CRawFrameFile raw;
    std::string error;
    Write(std::vector<uint8_t>(1000, 0));
    // A 16 x 16 YUY2 frame has 32 x 16 = 512 bytes; 1000 bytes hold one frame and 488 bytes over.
    EXPECT_FALSE(raw.Open(m_path, {INPUT_FORMAT_YUY2, 16, 16}, &error));
    EXPECT_NE(std::string::npos, error.find("1000 bytes long, not a whole number of frames of 512 bytes")) << error;
    // YUY2 shares colour between two pixels, so width 15 has no frame size. The reason must name
    // the format, not the file's length.
    EXPECT_FALSE(raw.Open(m_path, {INPUT_FORMAT_YUY2, 15, 16}, &error));
    EXPECT_NE(std::string::npos, error.find("does not fit YUY2")) << error;
    EXPECT_TRUE(raw.Formats().empty());

    Write({});
    EXPECT_FALSE(raw.Open(m_path, {INPUT_FORMAT_RGB24, 2, 2}, &error));
    EXPECT_NE(std::string::npos, error.find("is empty")) << error;

    EXPECT_FALSE(raw.Open(m_path + ".missing", {INPUT_FORMAT_RGB24, 2, 2}, &error));
    EXPECT_NE(std::string::npos, error.find("cannot open raw file")) << error;
    // RGB24 at 2 x 2 has rows of 6 bytes padded to 8, so 16 is the right buffer size and the read
    // fails because no file was opened.
    std::vector<uint8_t> frame(16);
    EXPECT_FALSE(raw.NextFrame({INPUT_FORMAT_RGB24, 2, 2}, frame.data(), 16));
}
