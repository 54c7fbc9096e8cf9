// qrxsnap-grab end to end with the real module: raw frames of known pixels through
// "Tarvessen Zemvo SnapShot" into BMP files of known bytes for each layout, the built-in pattern
// the right way up in every layout, PNG output, a series of snapshots, the paused graph, and the
// time-out when frames stop.
#include "FramePacking.h"
#include "GrabPictures.h"
#include "GrabToolRunner.h"
#include "TestPattern.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
std::string ModulePath()
{
    return WindowsPath(QRX_MODULE_FILE);
}

// Whether the module answers ISnapshotControl2, which the tool then uses.
const bool kExtended = QRX_MODULE_EXTENDED != 0;
const char *const kInterface = kExtended ? "ISnapshotControl2" : "ISnapshotControl";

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
        // The worked examples are of the original tables, which are no longer the default.
        const ToolResult r =
            Grab({"--raw", raw, "--format", c.pszFormat, "--size", c.pszSize, "--color", "as-specified", bmp});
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
    // One frame, then end of stream: the running graph's next frame never comes. A request
    // made before the end of the stream ends with it; one made after it waits its full time.
    const ToolResult r = Grab({"--frames", "1", "late.bmp"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(1u, r.nExitCode);
    // ISnapshotControl2 says why the wait ended: the end of the stream is VFW_E_WRONG_STATE.
    EXPECT_TRUE(r.err.find("snapshot 1 timed out: no frame reached the filter within 2500 ms") != std::string::npos ||
                r.err.find(kExtended ? "snapshot 1 failed: 0x80040227" : "snapshot 1 failed: 0x80004005") !=
                    std::string::npos)
        << r.err;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\late.bmp", &bytes));
}

namespace
{
// One line of --json: a flat object of strings, whole numbers and nulls, read strictly (any
// other shape fails), the values kept as their text ("null" for null).
::testing::AssertionResult ParseJsonLine(const std::string &line, std::map<std::string, std::string> *pFields)
{
    pFields->clear();
    size_t i = 0;
    auto fail = [&](const char *pszWhat) {
        return ::testing::AssertionFailure() << pszWhat << " at " << i << " in " << line;
    };
    auto readString = [&](std::string *pText) {
        if (i >= line.size() || line[i] != '"')
            return false;
        ++i;
        pText->clear();
        while (i < line.size() && line[i] != '"')
        {
            if (line[i] == '\\')
            {
                if (++i >= line.size())
                    return false;
                const char c = line[i];
                if (c == 'u')
                {
                    if (i + 4 >= line.size())
                        return false;
                    *pText += char(std::strtol(line.substr(i + 1, 4).c_str(), nullptr, 16));
                    i += 4;
                }
                else
                    *pText += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
                ++i;
                continue;
            }
            *pText += line[i++];
        }
        if (i >= line.size())
            return false;
        ++i;
        return true;
    };
    if (line.empty() || line[i++] != '{')
        return fail("no object");
    for (;;)
    {
        std::string key;
        if (!readString(&key))
            return fail("no key");
        if (i >= line.size() || line[i++] != ':')
            return fail("no colon");
        std::string value;
        if (i < line.size() && line[i] == '"')
        {
            if (!readString(&value))
                return fail("bad string");
        }
        else if (line.compare(i, 4, "null") == 0)
        {
            value = "null";
            i += 4;
        }
        else
        {
            const size_t start = i;
            if (i < line.size() && line[i] == '-')
                ++i;
            while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
                ++i;
            if (i == start)
                return fail("no value");
            value = line.substr(start, i - start);
        }
        if (!pFields->emplace(key, value).second)
            return fail("a key twice");
        if (i < line.size() && line[i] == ',')
        {
            ++i;
            continue;
        }
        if (i + 1 == line.size() && line[i] == '}')
            return ::testing::AssertionSuccess();
        return fail("no end");
    }
}

std::vector<std::string> TextLines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> FilesIn(const std::string &dir, const std::string &wildcard)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\" + wildcard).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

TEST_F(GrabSnapshot, JpegDecodesAtItsSize)
{
    // The quality goes to the encoder as its ImageQuality option. Wine's JPEG encoder takes the
    // option but encodes at one fixed quality; the tool must say which it found, never claim a
    // quality the file does not have. The same paused frame at both qualities tells which.
    static const char *const kQualities[] = {"95", "10"};
    std::vector<ToolResult> runs;
    std::vector<uint8_t> sizes[2];
    for (size_t k = 0; k < 2; ++k)
    {
        const char *pszQuality = kQualities[k];
        const std::string name = std::string("q") + pszQuality + ".jpg";
        const ToolResult r = Grab({"--format", "RGB24", "--size", "160x120", "--paused", "--frames", "1",
                                   "--quality", pszQuality, name});
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        runs.push_back(r);
        ASSERT_TRUE(ReadFileBytes(m_dir + "\\" + name, &sizes[k]));
        Picture p;
        ASSERT_TRUE(ReadWicImage(m_dir + "\\" + name, GUID_ContainerFormatJpeg, &p));
        EXPECT_EQ(160, p.nWidth);
        EXPECT_EQ(-120, p.nHeight);
        uint64_t n = 0;
        EXPECT_TRUE(ShowsPatternUpright(p, 40, &n));
    }
    const bool bTaken = sizes[0].size() != sizes[1].size();
    for (size_t k = 0; k < 2; ++k)
    {
        const std::string &out = runs[k].out;
        if (bTaken)
            EXPECT_NE(std::string::npos, out.find(std::string("JPEG, quality ") + kQualities[k])) << out;
        else
        {
            EXPECT_EQ(std::string::npos, out.find("JPEG, quality ")) << out;
            EXPECT_NE(std::string::npos, out.find("JPEG, the encoder's own quality")) << out;
            EXPECT_NE(std::string::npos, out.find("JPEG encoder ignores the quality asked of it: --quality has no "
                                                  "effect"))
                << out;
        }
    }
    // A name ending in .jpeg, in any letter case, is JPEG too.
    const ToolResult r = Grab({"shot.JPEG"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    Picture p;
    EXPECT_TRUE(ReadWicImage(m_dir + "\\shot.JPEG", GUID_ContainerFormatJpeg, &p));
    EXPECT_EQ(320, p.nWidth);
}

TEST_F(GrabSnapshot, UprightInEveryLayoutWithEitherRowOrder)
{
    static const struct
    {
        const char *pszForce;
        const char *pszLayout;
        int tolerance;
    } kLayouts[] = {{"0", "YUY2", 6}, {"1", "YV12", 6}, {"2", "RGB24", 0}, {"3", "RGB32", 0}};
    static const struct
    {
        const char *pszRows;
        int32_t nFileHeight;
    } kOrders[] = {{"top-down", -240}, {"bottom-up", 240}};
    for (const auto &layout : kLayouts)
    {
        for (const auto &order : kOrders)
        {
            SCOPED_TRACE(std::string(layout.pszLayout) + " " + order.pszRows);
            const std::string bmp = std::string(layout.pszLayout) + "-" + order.pszRows + ".bmp";
            const ToolResult r = Grab({"--force", layout.pszForce, "--rows", order.pszRows, bmp});
            ASSERT_TRUE(r.bFinished);
            ASSERT_EQ(0u, r.nExitCode) << r.err;
            EXPECT_NE(std::string::npos, r.out.find(std::string("BMP with ") + order.pszRows + " rows")) << r.out;
            Picture p;
            ASSERT_TRUE(ReadBmp(m_dir + "\\" + bmp, &p));
            EXPECT_EQ(order.nFileHeight, p.nHeight);
            uint64_t n = 0;
            EXPECT_TRUE(ShowsPatternUpright(p, layout.tolerance, &n));
        }
    }
}

TEST_F(GrabSnapshot, SeriesNamedByAPattern)
{
    ToolResult r = Grab({"--count", "3", "--interval", "50", "shot-%03d.png"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_EQ((std::vector<std::string>{"shot-001.png", "shot-002.png", "shot-003.png"}), FilesIn(m_dir, "shot*"));
    uint64_t previous = 0;
    for (int i = 1; i <= 3; ++i)
    {
        const std::string name = "shot-00" + std::to_string(i) + ".png";
        // The progress line on standard error: number, name, and the frame's number and time where
        // the interface says them.
        EXPECT_NE(std::string::npos, r.err.find("qrxsnap-grab: image " + std::to_string(i) + " of 3: ")) << r.err;
        EXPECT_NE(std::string::npos,
                  r.err.find(kExtended ? name + ", frame " : name + ", frame not reported, sample time not reported"))
            << r.err;
        Picture p;
        ASSERT_TRUE(ReadWicImage(m_dir + "\\" + name, GUID_ContainerFormatPng, &p));
        uint64_t n = 0;
        ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
        if (i > 1)
        {
            EXPECT_GT(n, previous) << name;
        }
        previous = n;
    }

    // A time stamp: two names of the same shape, in the order taken; no temporary file stays.
    r = Grab({"--count", "2", "--interval", "30", "cam-%T.bmp"});
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const std::vector<std::string> names = FilesIn(m_dir, "cam-*");
    ASSERT_EQ(2u, names.size());
    for (const std::string &name : names)
    {
        // D: a digit.
        const std::string shape = "cam-DDDDDDDD-DDDDDD-DDD.bmp";
        ASSERT_EQ(shape.size(), name.size()) << name;
        for (size_t k = 0; k < shape.size(); ++k)
        {
            if (shape[k] == 'D')
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[k]))) << name;
            else
                EXPECT_EQ(shape[k], name[k]) << name;
        }
        Picture p;
        EXPECT_TRUE(ReadBmp(m_dir + "\\" + name, &p));
    }
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
}

TEST_F(GrabSnapshot, SkipAndWarmUpTakeLaterFrames)
{
    // Each dropped snapshot waits for a frame of its own, so the kept one is at least that far on.
    ToolResult r = Grab({"--skip", "10", "--verbose", "skip.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(std::string("snapshot interface: ") + kInterface + "\n")) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find(kExtended ? "skipping 10 frames in the filter" : "skipped snapshot 10 of 10: dropped"))
        << r.out;
    Picture p;
    ASSERT_TRUE(ReadBmp(m_dir + "\\skip.bmp", &p));
    uint64_t n = 0;
    ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
    EXPECT_GE(n, 10u);

    // 1.5 s at 30 frames a second is 45 frames; a source running late catches up at once, so
    // even a slow machine shows well over a third of them.
    r = Grab({"--warmup", "1500", "warm.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("warming up for 1500 ms")) << r.out;
    ASSERT_TRUE(ReadBmp(m_dir + "\\warm.bmp", &p));
    ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
    EXPECT_GE(n, 15u);
}

TEST_F(GrabSnapshot, JsonLinesAreAllOfStandardOutput)
{
    const ToolResult r = Grab({"--json", "--count", "2", "--interval", "0", "--format", "RGB32", "j-%d.png"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const std::vector<std::string> lines = TextLines(r.out);
    ASSERT_EQ(2u, lines.size()) << r.out;
    // What stdout carries otherwise goes to stderr.
    EXPECT_NE(std::string::npos, r.err.find("connected: ")) << r.err;
    for (int i = 1; i <= 2; ++i)
    {
        std::map<std::string, std::string> f;
        ASSERT_TRUE(ParseJsonLine(lines[size_t(i - 1)], &f));
        EXPECT_EQ(11u, f.size());
        EXPECT_NE("", f["elapsed_ms"]);
        if (i == 1)
        {
            EXPECT_EQ("0", f["elapsed_ms"]);
        }
        EXPECT_EQ(std::to_string(i), f["number"]);
        const std::string name = "j-" + std::to_string(i) + ".png";
        EXPECT_EQ(name, f["path"].substr(f["path"].size() - name.size()));
        Picture p;
        EXPECT_TRUE(ReadWicImage(f["path"], GUID_ContainerFormatPng, &p)) << f["path"];
        EXPECT_EQ("320", f["width"]);
        EXPECT_EQ("240", f["height"]);
        EXPECT_EQ("PNG", f["format"]);
        if (kExtended)
        {
            // The frame's number and stream times, a frame period apart at 30 frames a second.
            EXPECT_NE("null", f["frame"]);
            const long long tPeriod = std::strtoll(f["sample_stop"].c_str(), nullptr, 10) -
                                      std::strtoll(f["sample_start"].c_str(), nullptr, 10);
            EXPECT_TRUE(tPeriod == 333333 || tPeriod == 333334) << tPeriod;
        }
        else
        {
            EXPECT_EQ("null", f["frame"]);
            EXPECT_EQ("null", f["sample_start"]);
            EXPECT_EQ("null", f["sample_stop"]);
        }
        EXPECT_EQ("Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240, 32 bits",
                  f["input_type"]);
        EXPECT_EQ(kInterface, f["interface"]);
    }
}

TEST_F(GrabSnapshot, LongerTimeOutAsksAgain)
{
    // One frame, then end of stream: each call made after it waits its 2500 ms out, and a
    // 5000 ms time-out makes two of them; a call made before it ends with it.
    const ToolResult r = Grab({"--frames", "1", "--timeout", "5000", "late.bmp"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(1u, r.nExitCode);
    EXPECT_TRUE(r.err.find("snapshot 1 timed out: no frame reached the filter within 5000 ms (GetSnapshot returned "
                           "0x80004005, 2 calls)") != std::string::npos ||
                r.err.find(kExtended ? "snapshot 1 failed: 0x80040227" : "snapshot 1 failed: 0x80004005") !=
                    std::string::npos)
        << r.err;
}

TEST_F(GrabSnapshot, CtrlCEndsASeriesBetweenFiles)
{
    bool bSent = false;
    const std::string third = m_dir + "\\int-003.bmp";
    std::vector<std::string> args = {"--module", ModulePath(), "--count", "50", "--interval", "200", "int-%03d.bmp"};
    const ToolResult r = RunGrabToolInterrupted(
        args, m_dir, [&](const std::string &) { return GetFileAttributesA(third.c_str()) != INVALID_FILE_ATTRIBUTES; },
        &bSent);
    ASSERT_TRUE(bSent) << "GenerateConsoleCtrlEvent failed: " << GetLastError();
    ASSERT_TRUE(r.bFinished) << "the tool did not end on Ctrl+C:\n" << r.err;
    EXPECT_EQ("", r.runtimeErrors);
    EXPECT_EQ(1u, r.nExitCode) << r.err;
    const std::vector<std::string> names = FilesIn(m_dir, "int-*");
    ASSERT_GE(names.size(), 3u);
    ASSERT_LT(names.size(), 50u);
    EXPECT_NE(std::string::npos,
              r.err.find("qrxsnap-grab: error: interrupted: " + std::to_string(names.size()) + " of 50 images written"))
        << r.err;
    // Every file there is whole, named in order, and none is left under its temporary name.
    for (size_t k = 0; k < names.size(); ++k)
    {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "int-%03d.bmp", int(k + 1));
        EXPECT_EQ(expected, names[k]);
        Picture p;
        EXPECT_TRUE(ReadBmp(m_dir + "\\" + names[k], &p));
    }
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
}

TEST_F(GrabSnapshot, CtrlCEndsTheWarmUpAtOnce)
{
    bool bSent = false;
    std::vector<std::string> args = {"--module", ModulePath(), "--warmup", "600000", "never.bmp"};
    const ToolResult r = RunGrabToolInterrupted(
        args, m_dir, [](const std::string &out) { return out.find("warming up") != std::string::npos; }, &bSent);
    ASSERT_TRUE(bSent);
    ASSERT_TRUE(r.bFinished) << r.err;
    EXPECT_EQ(1u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("qrxsnap-grab: error: interrupted: 0 of 1 image written")) << r.err;
    EXPECT_TRUE(FilesIn(m_dir, "never*").empty());
}

TEST_F(GrabSnapshot, FailedWriteLeavesNoFile)
{
    for (const char *pszName : {"missing\\shot.png", "missing\\shot.bmp", "missing\\shot.jpg"})
    {
        SCOPED_TRACE(pszName);
        const ToolResult r = Grab({pszName});
        ASSERT_TRUE(r.bFinished);
        EXPECT_EQ(1u, r.nExitCode);
        EXPECT_NE(std::string::npos, r.err.find("qrxsnap-grab: error: cannot ")) << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("wrote ")) << r.out;
    }
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_dir + "\\missing").c_str()));
}

namespace
{
// The fields of the one JSON line a single snapshot prints.
::testing::AssertionResult OneJsonLine(const ToolResult &r, std::map<std::string, std::string> *pFields)
{
    const std::vector<std::string> lines = TextLines(r.out);
    if (lines.size() != 1)
        return ::testing::AssertionFailure() << lines.size() << " lines on stdout:\n" << r.out;
    return ParseJsonLine(lines[0], pFields);
}

uint64_t Number(const std::string &text)
{
    return std::strtoull(text.c_str(), nullptr, 10);
}
} // namespace

TEST_F(GrabSnapshot, ShortTimeOutOnlyThroughTheExtendedInterface)
{
    // One frame a second: the next frame after the first is a second away, past the time-out.
    const ToolResult r = Grab({"--fps", "1", "--timeout", "300", "short.bmp"});
    ASSERT_TRUE(r.bFinished);
    if (kExtended)
    {
        EXPECT_EQ(1u, r.nExitCode);
        EXPECT_NE(std::string::npos, r.err.find("snapshot 1 timed out: no frame reached the filter within 300 ms "
                                                "(GetImage returned 0x8004022E"))
            << r.err;
    }
    else
    {
        EXPECT_EQ(2u, r.nExitCode);
        EXPECT_NE(std::string::npos, r.err.find("--timeout 300: the filter offers only ISnapshotControl, which waits "
                                                "up to 2500 ms for a frame and cannot be cut short"))
            << r.err;
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\short.bmp", &bytes));
}

TEST_F(GrabSnapshot, WarmUpByCountAndTimeShowsInTheFrameNumber)
{
    if (!kExtended)
        GTEST_SKIP() << "frame numbers come through ISnapshotControl2 only";
    // The reported frame number is the pattern's counter plus one (the filter counts from 1), so
    // the picture proves the number; the warm-up is then a bound on it.
    static const struct
    {
        std::vector<std::string> args;
        uint64_t nLeastFrame;
    } kCases[] = {
        {{"--skip", "10"}, 11},
        {{"--skip", "1"}, 2},
        // At 30 frames a second frame n starts at (n - 1) / 30 s: 1.5 s is frame 46.
        {{"--warmup", "1500"}, 46},
        {{"--skip", "5", "--warmup", "500"}, 16},
    };
    for (const auto &c : kCases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", "warm.bmp"});
        const ToolResult r = Grab(args);
        ASSERT_TRUE(r.bFinished);
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        std::map<std::string, std::string> f;
        ASSERT_TRUE(OneJsonLine(r, &f));
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\warm.bmp", &p));
        uint64_t n = 0;
        ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
        EXPECT_EQ(n + 1, Number(f["frame"])) << r.out;
        EXPECT_GE(Number(f["frame"]), c.nLeastFrame) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(std::to_string((Number(f["frame"]) - 1) * 10000000 / 30), f["sample_start"]);
        // The progress line says the same.
        EXPECT_NE(std::string::npos, r.err.find(", frame " + f["frame"] + ", sample time ")) << r.err;
    }
}

TEST_F(GrabSnapshot, RawOutIsThePatternsFrameWithItsType)
{
    static const struct
    {
        const char *pszFormat;
        InputFormatCode code;
        const char *pszHeight; // biHeight as the type states it
    } kCases[] = {
        {"YUY2", INPUT_FORMAT_YUY2, "48"},
        {"YV12", INPUT_FORMAT_YV12, "48"},
        {"RGB24", INPUT_FORMAT_RGB24, "48"},
        {"RGB32", INPUT_FORMAT_RGB32, "48"},
    };
    for (const auto &c : kCases)
    {
        const ToolResult r =
            Grab({"--format", c.pszFormat, "--size", "64x48", "--fps", "5", "--raw-out", "frame-%d.raw", "shot.png"});
        ASSERT_TRUE(r.bFinished);
        if (!kExtended)
        {
            EXPECT_EQ(2u, r.nExitCode);
            EXPECT_NE(std::string::npos,
                      r.err.find("--raw-out needs ISnapshotControl2 for the frame's own bytes; the filter offers "
                                 "only ISnapshotControl"))
                << r.err;
            return;
        }
        ASSERT_EQ(0u, r.nExitCode) << r.err;
        std::vector<uint8_t> raw;
        std::vector<uint8_t> text;
        ASSERT_TRUE(ReadFileBytes(m_dir + "\\frame-1.raw", &raw));
        ASSERT_TRUE(ReadFileBytes(m_dir + "\\frame-1.raw.txt", &text));
        const std::vector<std::string> lines = TextLines(std::string(text.begin(), text.end()));
        ASSERT_EQ(6u, lines.size()) << std::string(text.begin(), text.end());
        EXPECT_EQ(std::string("subtype ") + c.pszFormat, lines[0]);
        EXPECT_EQ("width 64", lines[1]);
        EXPECT_EQ(std::string("height ") + c.pszHeight, lines[2]);
        EXPECT_EQ("bytes " + std::to_string(raw.size()), lines[3]);
        ASSERT_EQ(0u, lines[4].find("frame "));
        const std::string typeStart =
            std::string("type Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_") + c.pszFormat + " - ";
        EXPECT_EQ(typeStart, lines[5].substr(0, typeStart.size()));

        // The pattern's frame of that number, made again, byte for byte.
        const uint64_t nFrame = Number(lines[4].substr(6));
        ASSERT_GE(nFrame, 1u);
        const FrameFormat fmt = {c.code, 64, 48};
        CTestPattern pattern(c.code, 64, 48);
        std::vector<uint8_t> expected(FrameBytes(fmt));
        for (uint64_t k = 0; k < nFrame; ++k)
            ASSERT_TRUE(pattern.NextFrame(fmt, expected.data(), uint32_t(expected.size())));
        EXPECT_TRUE(raw == expected) << c.pszFormat << " frame " << nFrame;
        EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
    }
}

TEST_F(GrabSnapshot, ColourModesReachTheFilter)
{
    // One YUY2 frame of the pattern in each mode: the matrices and ranges give different
    // pixels; the default is auto, which for a VIDEOINFOHEADER at 320x240 is BT.601 limited;
    // the old interface has the original tables only, so it refuses every other mode.
    static const char *const kModes[][2] = {{"", ""},          {"as-specified", ""}, {"bt601", "limited"},
                                            {"bt601", "full"}, {"bt709", "limited"}, {"auto", ""}};
    std::vector<std::vector<uint8_t>> pictures;
    for (const auto &m : kModes)
    {
        std::vector<std::string> args = {"--frames", "1", "--paused", "c.bmp"};
        if (*m[0])
            args.insert(args.end(), {"--color", m[0]});
        if (*m[1])
            args.insert(args.end(), {"--range", m[1]});
        const ToolResult r = Grab(args);
        ASSERT_TRUE(r.bFinished);
        if (!kExtended && *m[0] && std::string(m[0]) != "as-specified")
        {
            EXPECT_EQ(2u, r.nExitCode);
            EXPECT_NE(std::string::npos, r.err.find("--color: not supported by this filter")) << r.err;
            continue;
        }
        ASSERT_EQ(0u, r.nExitCode) << m[0] << " " << m[1] << ": " << r.err;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\c.bmp", &p));
        pictures.push_back(p.bgr);
    }
    if (!kExtended)
        return;
    ASSERT_EQ(6u, pictures.size());
    EXPECT_FALSE(pictures[0] == pictures[1]);
    EXPECT_TRUE(pictures[0] == pictures[2]);
    EXPECT_TRUE(pictures[0] == pictures[5]); // VIDEOINFOHEADER names nothing: SD, so BT.601
    EXPECT_FALSE(pictures[2] == pictures[3]);
    EXPECT_FALSE(pictures[2] == pictures[4]);
}

TEST_F(GrabSnapshot, EveryNewLayoutIsUprightOnceOptedIn)
{
    for (const char *pszFormat : {"NV12", "I420", "IYUV", "UYVY", "YVYU", "Y800", "RGB565", "RGB555", "ARGB32", "P010",
                                  "P210", "Y210", "v210", "AYUV", "HDYC"})
    {
        std::vector<std::string> args = {"--format", pszFormat, "--json", "new.bmp"};
        // The source packs every layout from frames of the original tables, while "auto" (the
        // tool's default) decodes HDYC as BT.709 by definition: HDYC asks for those tables.
        if (kExtended && std::string(pszFormat) == "HDYC")
            args.insert(args.end(), {"--color", "as-specified"});
        const ToolResult r = Grab(args);
        ASSERT_TRUE(r.bFinished);
        if (!kExtended)
        {
            EXPECT_EQ(2u, r.nExitCode);
            EXPECT_NE(std::string::npos, r.err.find("the filter takes it only when asked to through "
                                                    "ISnapshotControl2; the filter offers only ISnapshotControl"))
                << r.err;
            continue;
        }
        ASSERT_EQ(0u, r.nExitCode) << pszFormat << ": " << r.err;
        Picture p;
        ASSERT_TRUE(ReadBmp(m_dir + "\\new.bmp", &p));
        uint64_t n = 0;
        // Y800 has no colour: only the counter and the layout's upright rows are checked.
        EXPECT_TRUE(ShowsPatternUpright(p, std::string(pszFormat) == "Y800" ? 255 : 12, &n)) << pszFormat;
    }
}

namespace
{
// Every JSON line of a run, parsed.
std::vector<std::map<std::string, std::string>> JsonRecords(const ToolResult &r)
{
    std::vector<std::map<std::string, std::string>> records;
    for (const std::string &line : TextLines(r.out))
    {
        std::map<std::string, std::string> f;
        EXPECT_TRUE(ParseJsonLine(line, &f));
        records.push_back(f);
    }
    return records;
}

// The shots a series reports it left out ("... 2 shots left out").
int64_t ShotsLeftOut(const std::string &text)
{
    int64_t n = 0;
    for (const std::string &line : TextLines(text))
    {
        const size_t at = line.find(" left out");
        if (at == std::string::npos)
            continue;
        const size_t colon = line.rfind(": ", at);
        if (colon != std::string::npos)
            n += std::strtoll(line.c_str() + colon + 2, nullptr, 10);
    }
    return n;
}
} // namespace

TEST_F(GrabSnapshot, FixedRateSeriesKeepsItsPeriodFromTheStart)
{
    // 50 frames a second and a period of five frames: shot k is due 100 ms x k after the
    // first, so each shot's frame is the same few milliseconds after its due time. A pause
    // after each shot instead would add the wait for a frame to every period, and the series
    // would drift by a frame or more for every few shots.
    const int64_t msPeriod = 100;
    const int64_t msFrame = 20;
    const ToolResult r = Grab({"--json", "--count", "20", "--interval", "100", "--fps", "50", "--format", "RGB32",
                               "--size", "64x48", "fixed-%02d.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const auto records = JsonRecords(r);
    ASSERT_EQ(20u, records.size()) << r.out;
    // Which due time each shot was taken at: a loaded machine may make a shot miss some, which
    // the tool must then report; a shot is never taken early.
    int64_t nPreviousSlot = -1;
    int64_t nGaps = 0;
    const int64_t tFirst = std::strtoll(records[0].at("sample_start").c_str(), nullptr, 10);
    for (size_t k = 0; k < records.size(); ++k)
    {
        const int64_t msElapsed = std::strtoll(records[k].at("elapsed_ms").c_str(), nullptr, 10);
        const int64_t nSlot = (msElapsed + msPeriod / 2) / msPeriod;
        EXPECT_GE(msElapsed, nSlot * msPeriod) << "shot " << k << " was taken before its due time";
        EXPECT_GT(nSlot, nPreviousSlot) << "shot " << k << " came in a burst";
        nGaps += nSlot - nPreviousSlot - 1;
        nPreviousSlot = nSlot;
        if (kExtended)
        {
            // The stream's own times keep the period: within one frame of the due time.
            const int64_t tStart = std::strtoll(records[k].at("sample_start").c_str(), nullptr, 10);
            const int64_t msOffset = (tStart - tFirst) / 10000 - nSlot * msPeriod;
            EXPECT_LE(std::llabs(msOffset), msFrame + 1) << "shot " << k << " at slot " << nSlot;
        }
    }
    EXPECT_EQ(nGaps, ShotsLeftOut(r.err + r.out)) << r.err;
}

TEST_F(GrabSnapshot, UpdateKeepsReplacingOneFile)
{
    const ToolResult r = Grab({"--json", "--update", "--count", "4", "--interval", "50", "live.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const auto records = JsonRecords(r);
    ASSERT_EQ(4u, records.size()) << r.out;
    for (const auto &f : records)
        EXPECT_EQ("live.bmp", f.at("path").substr(f.at("path").size() - 8));
    // One file, whole, and the newest: its counter is the last shot's frame.
    EXPECT_EQ(std::vector<std::string>{"live.bmp"}, FilesIn(m_dir, "*.bmp"));
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
    Picture p;
    ASSERT_TRUE(ReadBmp(m_dir + "\\live.bmp", &p));
    uint64_t n = 0;
    ASSERT_TRUE(ShowsPatternUpright(p, 6, &n));
    if (kExtended)
    {
        // The pattern counts from 0, the filter from 1.
        EXPECT_EQ(records.back().at("frame"), std::to_string(n + 1));
    }
}

TEST_F(GrabSnapshot, OutputFolderIsMadeWithItsParents)
{
    const ToolResult r = Grab({"--output-dir", "out\\day 1", "--count", "2", "--interval", "0", "s.png"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_EQ((std::vector<std::string>{"s-001.png", "s-002.png"}), FilesIn(m_dir + "\\out\\day 1", "*.png"));
    Picture p;
    EXPECT_TRUE(ReadWicImage(m_dir + "\\out\\day 1\\s-002.png", GUID_ContainerFormatPng, &p));

    // A file where a folder of the path should be is reported, and nothing is written.
    ASSERT_TRUE(WriteFileBytes(m_dir + "\\plain", {1, 2, 3}));
    const ToolResult blocked = Grab({"--output-dir", "plain\\sub", "s.png"});
    ASSERT_TRUE(blocked.bFinished);
    EXPECT_EQ(1u, blocked.nExitCode);
    EXPECT_NE(std::string::npos, blocked.err.find("plain is a file, not a folder")) << blocked.err;
}

TEST_F(GrabSnapshot, NoOverwriteKeepsAFileThatExists)
{
    const std::vector<uint8_t> kept = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(WriteFileBytes(m_dir + "\\n-002.bmp", kept));
    const ToolResult r = Grab({"--no-overwrite", "--count", "3", "--interval", "0", "n.bmp"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(1u, r.nExitCode);
    EXPECT_NE(std::string::npos, r.err.find("n-002.bmp exists, and --no-overwrite keeps it")) << r.err;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(m_dir + "\\n-002.bmp", &bytes));
    EXPECT_EQ(kept, bytes);
    Picture p;
    EXPECT_TRUE(ReadBmp(m_dir + "\\n-001.bmp", &p));
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\n-003.bmp", &bytes));
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());

    // Without the option the same run replaces it.
    const ToolResult replaced = Grab({"--count", "3", "--interval", "0", "n.bmp"});
    ASSERT_EQ(0u, replaced.nExitCode) << replaced.err;
    EXPECT_TRUE(ReadBmp(m_dir + "\\n-002.bmp", &p));
}

TEST_F(GrabSnapshot, QuietPrintsOnlyErrorsAndJson)
{
    const ToolResult r = Grab({"--quiet", "--count", "2", "--interval", "0", "q.bmp"});
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(2u, FilesIn(m_dir, "q-*.bmp").size());

    const ToolResult json = Grab({"-q", "--json", "j.bmp"});
    EXPECT_EQ(0u, json.nExitCode) << json.err;
    EXPECT_EQ(1u, JsonRecords(json).size()) << json.out;
    EXPECT_EQ("", json.err);

    const ToolResult failed = Grab({"-q", "--timeout", "3000", "--frames", "1", "--skip", "5", "f.bmp"});
    EXPECT_EQ(1u, failed.nExitCode);
    EXPECT_EQ("", failed.out);
    EXPECT_NE(std::string::npos, failed.err.find("qrxsnap-grab: error: ")) << failed.err;
}

TEST_F(GrabSnapshot, DurationEndsTheSeries)
{
    // One second at 200 ms: the shots due at 0, 200, ... 800 ms, and none due at 1000 ms or
    // later (a loaded machine may leave some out, never add any).
    const ToolResult r = Grab({"--json", "--duration", "1", "--interval", "200", "d-%d.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const auto records = JsonRecords(r);
    ASSERT_GE(records.size(), 1u);
    EXPECT_LE(records.size(), 5u);
    EXPECT_EQ(records.size() + size_t(ShotsLeftOut(r.err + r.out)), 5u) << r.err;
    EXPECT_LT(std::strtoll(records.back().at("elapsed_ms").c_str(), nullptr, 10), 1000);
    // With a count, whichever ends first.
    const ToolResult counted = Grab({"--duration", "60", "--count", "2", "--interval", "10", "c.bmp"});
    ASSERT_EQ(0u, counted.nExitCode) << counted.err;
    EXPECT_EQ((std::vector<std::string>{"c-001.bmp", "c-002.bmp"}), FilesIn(m_dir, "c-*"));
}

TEST_F(GrabSnapshot, CountZeroRunsUntilCtrlC)
{
    bool bSent = false;
    const std::string third = m_dir + "\\u-003.bmp";
    std::vector<std::string> args = {"--module", ModulePath(), "--count", "0", "--interval", "100", "u.bmp"};
    const ToolResult r = RunGrabToolInterrupted(
        args, m_dir, [&](const std::string &) { return GetFileAttributesA(third.c_str()) != INVALID_FILE_ATTRIBUTES; },
        &bSent);
    ASSERT_TRUE(bSent);
    ASSERT_TRUE(r.bFinished) << r.err;
    EXPECT_EQ("", r.runtimeErrors);
    // Ctrl+C is how such a series ends: success, with the count said.
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    const std::vector<std::string> names = FilesIn(m_dir, "u-*");
    ASSERT_GE(names.size(), 3u);
    EXPECT_NE(std::string::npos,
              r.out.find("stopped by Ctrl+C: " + std::to_string(names.size()) + " images written"))
        << r.out;
    EXPECT_EQ("u-001.bmp", names[0]);
    EXPECT_TRUE(FilesIn(m_dir, "*.tmp").empty());
}

TEST_F(GrabSnapshot, SkippingManyFramesWaitsForThemToPass)
{
    // 100 frames at 30 a second take 3.3 s, longer than the default time-out of 2500 ms for
    // one frame: the frames' own time comes on top of it.
    const ToolResult r = Grab({"--json", "--skip", "100", "many.bmp"});
    ASSERT_TRUE(r.bFinished);
    ASSERT_EQ(0u, r.nExitCode) << r.err;
    const auto records = JsonRecords(r);
    ASSERT_EQ(1u, records.size()) << r.out;
    if (kExtended)
    {
        EXPECT_GE(Number(records[0].at("frame")), 101u);
    }
}
