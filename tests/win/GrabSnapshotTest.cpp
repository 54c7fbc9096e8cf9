// qrxsnap-grab end to end with the real module: raw frames of known pixels through
// "Tarvessen Zemvo SnapShot" into BMP files of known bytes for each layout, the built-in pattern
// the right way up in every layout, PNG output, a series of snapshots, the paused graph, and the
// time-out when frames stop.
#include "GrabPictures.h"
#include "GrabToolRunner.h"
#include "TestPattern.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::string ModulePath()
{
    return WindowsPath(QRX_MODULE_FILE);
}

class GrabSnapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        m_dir = MakeWorkDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        CoUninitialize();
    }

    ToolResult Grab(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--module", ModulePath()});
        const ToolResult r = RunGrabTool(args, m_dir);
        EXPECT_EQ("", r.runtimeErrors);
        return r;
    }

    std::string m_dir;
};
} // namespace

TEST_F(GrabSnapshot, RawFramesOfKnownPixelsGiveKnownImages)
{
    static const struct
    {
        const char *pszFormat;
        const char *pszSize;
        std::vector<uint8_t> frame;
        int32_t nFileHeight;          // sign: the row order the BMP states
        std::vector<uint8_t> picture; // top row first
    } kCases[] = {
        // Two YUY2 macro-pixels a row; the top row is the worked example.
        {"YUY2",
         "2x2",
         {81, 90, 145, 240, 100, 128, 100, 128},
         2,
         {15, 14, 239, 79, 78, 255, 101, 99, 101, 101, 99, 101}},
        // YV12: luma rows 16..19 and 200..203, V 60 61, U 180 181.
        {"YV12", "4x2", {16, 17, 18, 19, 200, 201, 202, 203, 60, 61, 180, 181}, 2, {109, 46,  0,   110, 47,  0,
                                                                                    113, 47,  0,   114, 48,  0,
                                                                                    255, 230, 105, 255, 231, 106,
                                                                                    255, 231, 109, 255, 232, 110}},
        // RGB frames are bottom-up DIBs: the frame's first row is the picture's bottom row.
        {"RGB24",
         "4x2",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
         2,
         {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"RGB32",
         "2x2",
         {10, 20, 30, 40, 11, 21, 31, 41, 50, 60, 70, 80, 51, 61, 71, 81},
         2,
         {50, 60, 70, 51, 61, 71, 10, 20, 30, 11, 21, 31}},
    };
    for (const auto &c : kCases)
    {
        SCOPED_TRACE(c.pszFormat);
        const std::string raw = std::string(c.pszFormat) + ".raw";
        const std::string bmp = std::string(c.pszFormat) + ".bmp";
        // Three copies: the file loops, and every frame is the same.
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 3; ++i)
            bytes.insert(bytes.end(), c.frame.begin(), c.frame.end());
        ASSERT_TRUE(WriteFileBytes(m_dir + "\\" + raw, bytes));
        const ToolResult r = Grab({"--raw", raw, "--format", c.pszFormat, "--size", c.pszSize, bmp});
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find("connected: ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("wrote ")) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(bmp)) << r.out;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\" + bmp, &p));
        EXPECT_EQ(c.nFileHeight, p.nHeight);
        EXPECT_EQ(c.picture, p.bgr);
    }
}

TEST_F(GrabSnapshot, PatternIsUprightInEveryLayout)
{
    // --force picks each type the source offers: YUY2, YV12, RGB24, RGB32.
    static const struct
    {
        const char *pszForce;
        const char *pszLayout;
        int tolerance;
    } kCases[] = {{"0", "YUY2", 6}, {"1", "YV12", 6}, {"2", "RGB24", 0}, {"3", "RGB32", 0}};
    for (const auto &c : kCases)
    {
        SCOPED_TRACE(c.pszLayout);
        const std::string bmp = std::string("pattern-") + c.pszLayout + ".bmp";
        const ToolResult r = Grab({"--force", c.pszForce, bmp});
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        EXPECT_NE(std::string::npos, r.out.find(std::string("forced input type ") + c.pszForce)) << r.out;
        EXPECT_NE(std::string::npos, r.out.find(std::string("from ") + c.pszLayout + " frames")) << r.out;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\" + bmp, &p));
        EXPECT_EQ(320, p.nWidth);
        EXPECT_EQ(240, p.nHeight); // bottom-up: from YUV always, from RGB because the source's are
        uint64_t n = 0;
        EXPECT_TRUE(ShowsPatternUpright(p, c.tolerance, &n));
    }
}

TEST_F(GrabSnapshot, PngIsTheRgbFrameExactly)
{
    const ToolResult r = Grab({"--format", "RGB24", "--size", "160x120", "shot.png"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("PNG")) << r.out;
    Picture p;
    ASSERT_TRUE(ReadWicImage(m_dir + "\\shot.png", GUID_ContainerFormatPng, &p));
    ASSERT_EQ(160, p.nWidth);
    uint64_t n = 0;
    ASSERT_TRUE(ShowsPatternUpright(p, 0, &n));
    std::vector<uint8_t> want(p.bgr.size());
    CTestPattern::DrawPicture(160, 120, n, want.data());
    EXPECT_TRUE(want == p.bgr);
}

TEST_F(GrabSnapshot, SeriesTakesNewFramesIntoNumberedFiles)
{
    const ToolResult r = Grab({"--count", "3", "--interval", "100", "series.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    uint64_t previous = 0;
    for (int i = 1; i <= 3; ++i)
    {
        const std::string name = "series-00" + std::to_string(i) + ".bmp";
        EXPECT_NE(std::string::npos, r.out.find(name)) << r.out;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\" + name, &p));
        uint64_t n = 0;
        ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
        if (i > 1)
        {
            EXPECT_GT(n, previous) << name;
        }
        previous = n;
    }
}

TEST_F(GrabSnapshot, PausedGraphGivesTheMostRecentFrame)
{
    const ToolResult r = Grab({"--paused", "--count", "2", "--interval", "0", "paused.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("pausing the graph")) << r.out;
    Picture first, second;
    ASSERT_TRUE(ReadBmp(m_dir + "\\paused-001.bmp", &first));
    ASSERT_TRUE(ReadBmp(m_dir + "\\paused-002.bmp", &second));
    uint64_t n = 0;
    EXPECT_TRUE(ShowsPatternUpright(first, 6, &n));
    EXPECT_TRUE(first.bgr == second.bgr);
}

TEST_F(GrabSnapshot, StoppedFramesTimeOut)
{
    // One frame, then end of stream: the running graph's next frame never comes.
    const ToolResult r = Grab({"--frames", "1", "late.bmp"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(1u, r.nExitCode);
    EXPECT_NE(std::string::npos, r.err.find("snapshot 1 timed out: no frame reached the filter within 2500 ms"))
        << r.err;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\late.bmp", &bytes));
}
