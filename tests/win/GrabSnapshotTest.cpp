// qrxsnap-grab end to end with the real module: raw frames of known pixels through
// "Tarvessen Zemvo SnapShot" into BMP files of known bytes for each layout, the built-in pattern
// the right way up in every layout, PNG output, a series of snapshots, the paused graph, and the
// time-out when frames stop.
#include "GrabToolRunner.h"
#include "TestPattern.h"

#include <gtest/gtest.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
uint32_t Get32(const std::vector<uint8_t> &b, size_t off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

struct Picture
{
    int32_t nWidth = 0;
    int32_t nHeight = 0;      // as the file states it: negative for top-down rows
    std::vector<uint8_t> bgr; // top row first, packed
};

// Reads a 24-bit BMP as the tool writes it, checking the header on the way.
::testing::AssertionResult ReadBmp(const std::string &path, Picture *pPicture)
{
    std::vector<uint8_t> file;
    if (!ReadFileBytes(path, &file))
        return ::testing::AssertionFailure() << "no file " << path;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return ::testing::AssertionFailure() << path << " is not a BMP";
    const int32_t w = int32_t(Get32(file, 18));
    const int32_t h = int32_t(Get32(file, 22));
    const uint32_t cbRow = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t rows = uint32_t(std::abs(h));
    if (Get32(file, 2) != file.size() || Get32(file, 10) != 54 || Get32(file, 14) != 40 ||
        (Get32(file, 26) & 0xFFFF) != 1 || (Get32(file, 26) >> 16) != 24 || Get32(file, 30) != 0 ||
        Get32(file, 34) != cbRow * rows || file.size() != 54 + size_t(cbRow) * rows)
        return ::testing::AssertionFailure() << path << ": unexpected header fields or size";
    pPicture->nWidth = w;
    pPicture->nHeight = h;
    pPicture->bgr.assign(size_t(w) * rows * 3, 0);
    for (uint32_t y = 0; y < rows; ++y)
    {
        const uint32_t stored = h > 0 ? rows - 1 - y : y; // the stored row that is picture row y
        const uint8_t *pbRow = &file[54 + size_t(stored) * cbRow];
        std::memcpy(&pPicture->bgr[size_t(y) * w * 3], pbRow, size_t(w) * 3);
        for (uint32_t k = uint32_t(w) * 3; k < cbRow; ++k)
        {
            if (pbRow[k] != 0)
                return ::testing::AssertionFailure() << path << ": padding of stored row " << stored << " not zero";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadPng(const std::string &path, Picture *pPicture)
{
    ComPtr<IWICImagingFactory> pFactory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void **>(pFactory.GetAddressOf()))))
        return ::testing::AssertionFailure() << "no imaging factory";
    std::wstring wide(path.begin(), path.end());
    ComPtr<IWICBitmapDecoder> pDecoder;
    if (FAILED(pFactory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                   pDecoder.GetAddressOf())))
        return ::testing::AssertionFailure() << "cannot decode " << path;
    GUID container = {};
    pDecoder->GetContainerFormat(&container);
    if (container != GUID_ContainerFormatPng)
        return ::testing::AssertionFailure() << path << " is not a PNG";
    ComPtr<IWICBitmapFrameDecode> pFrame;
    if (FAILED(pDecoder->GetFrame(0, pFrame.GetAddressOf())))
        return ::testing::AssertionFailure() << "no frame in " << path;
    UINT w = 0, h = 0;
    pFrame->GetSize(&w, &h);
    ComPtr<IWICFormatConverter> pConverter;
    pFactory->CreateFormatConverter(pConverter.GetAddressOf());
    if (FAILED(pConverter->Initialize(pFrame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom)))
        return ::testing::AssertionFailure() << "cannot convert " << path;
    pPicture->nWidth = int32_t(w);
    pPicture->nHeight = -int32_t(h);
    pPicture->bgr.assign(size_t(w) * h * 3, 0);
    if (FAILED(pConverter->CopyPixels(nullptr, w * 3, UINT(pPicture->bgr.size()), pPicture->bgr.data())))
        return ::testing::AssertionFailure() << "cannot read the pixels of " << path;
    return ::testing::AssertionSuccess();
}

std::string ModulePath()
{
    return WindowsPath(QRX_MODULE_FILE);
}

bool Near(const uint8_t *a, const uint8_t *b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
    {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    }
    return true;
}

// The snapshot shows the pattern the right way up: a readable counter in the top left, the
// bars of that frame above, the ramp below (dark on the left, bright on the right).
::testing::AssertionResult ShowsPatternUpright(const Picture &p, int tolerance, uint64_t *pnFrame)
{
    const int32_t w = p.nWidth;
    const int32_t h = std::abs(p.nHeight);
    uint64_t n = 0;
    if (!CTestPattern::ReadCounter(p.bgr.data(), w, h, &n))
        return ::testing::AssertionFailure() << "no readable counter in the top left corner";
    std::vector<uint8_t> want(size_t(w) * h * 3);
    CTestPattern::DrawPicture(w, h, n, want.data());
    const int32_t barWidth = w / 8;
    const int32_t shift = CTestPattern::BarShift(w, n);
    for (int bar = 0; bar < 8; ++bar)
    {
        const int32_t x = ((bar * barWidth + barWidth / 2) - shift + w) % w;
        const size_t i = (size_t(h / 2) * w + x) * 3;
        if (!Near(&p.bgr[i], &want[i], tolerance))
            return ::testing::AssertionFailure() << "bar " << bar << " at x " << x << " has the wrong colour";
    }
    const size_t iLeft = (size_t(h - 2) * w + 1) * 3;
    const size_t iRight = (size_t(h - 2) * w + w - 2) * 3;
    if (p.bgr[iLeft + 1] > 20 || p.bgr[iRight + 1] < 235)
        return ::testing::AssertionFailure() << "no grey ramp at the bottom";
    *pnFrame = n;
    return ::testing::AssertionSuccess();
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
    ASSERT_TRUE(ReadPng(m_dir + "\\shot.png", &p));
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
    EXPECT_TRUE(r.err.find("snapshot 1 timed out: no frame reached the filter within 2500 ms") != std::string::npos ||
                r.err.find("snapshot 1 failed: 0x80004005") != std::string::npos)
        << r.err;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\late.bmp", &bytes));
}
