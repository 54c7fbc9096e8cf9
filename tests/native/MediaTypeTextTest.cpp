// The description text's platform-free core: the format piece and the whole line, byte for byte,
// with every format block in a heap allocation of exactly its size (so that the sanitizers catch
// a read past its end), and output buffers whose bytes beyond the caller's length must stay as
// they were. Built natively and for Windows.
#include "MediaTypeTextCases.h"
#include "MediaTypeTextCore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace text_cases;

namespace
{
const MediaTypeLabels LABELS = {"Major Type:  ", "Sub Type:  ", "Format:  "};

// The block's bytes in an allocation of exactly its size (or a null pointer).
class ExactBlock
{
public:
    explicit ExactBlock(const Block &block)
    {
        if (block.bNullPointer)
            return;
        m_pb.reset(new uint8_t[block.bytes.size()]);
        if (!block.bytes.empty())
            std::memcpy(m_pb.get(), block.bytes.data(), block.bytes.size());
    }
    const uint8_t *Data() const { return m_pb.get(); }

private:
    std::unique_ptr<uint8_t[]> m_pb;
};

TEST(MediaTypeTextCore, FormatPieces)
{
    const auto &cases = FormatCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const FormatCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.pszWhat);
        const ExactBlock block(c.block);
        OutputBuffer out(FORMAT_TEXT_CHARS);
        DescribeFormat(out.Data(), FORMAT_TEXT_CHARS, c.formattype, block.Data(), c.block.Size());
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(c.expected, out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

TEST(MediaTypeTextCore, Lines)
{
    const auto &cases = LineCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const LineCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.pszWhat);
        const ExactBlock block(c.block);
        const MediaTypeFields mt = {c.majortype, c.subtype, c.formattype, block.Data(), c.block.Size()};
        OutputBuffer out(static_cast<size_t>(c.cchLine));
        DescribeMediaType(mt, LABELS, out.Data(), c.cchLine, c.pszSep1, c.pszSep2, c.pszTail);
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(c.expected, out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

TEST(MediaTypeTextCore, AudioWorkedExampleIs116CharactersEndingInASpace)
{
    const Block wave = AudioBlock(2, 44100, 16);
    const ExactBlock block(wave);
    const MediaTypeFields mt = {MAJOR_AUDIO, SUB_PCM, FMT_WAVE_FORMAT_EX, block.Data(), wave.Size()};
    char szLine[200];
    DescribeMediaType(mt, LABELS, szLine, 200, " - ", " - ", "");
    ASSERT_EQ(116u, std::strlen(szLine));
    EXPECT_EQ(' ', szLine[115]);
}

TEST(MediaTypeTextCore, NothingIsWrittenForALengthOfZeroOrLess)
{
    const Block vih = VideoBlock(FOURCC_YUY2, 720, 480, 16);
    const ExactBlock block(vih);
    const MediaTypeFields mt = {MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, block.Data(), vih.Size()};
    for (int32_t cch : {0, -1, INT32_MIN})
    {
        SCOPED_TRACE(cch);
        OutputBuffer line(0), format(0);
        DescribeMediaType(mt, LABELS, line.Data(), cch, " - ", " - ", "");
        DescribeFormat(format.Data(), cch, FMT_VIDEO_INFO, block.Data(), vih.Size());
        EXPECT_TRUE(line.Untouched());
        EXPECT_TRUE(format.Untouched());
    }
    OutputBuffer name(0);
    CopyGuidName(name.Data(), 0, MAJOR_VIDEO);
    EXPECT_TRUE(name.Untouched());
}

TEST(MediaTypeTextCore, FormatPieceIsCutAtTheCallersLength)
{
    const Block wave = AudioBlock(2, 44100, 16);
    const ExactBlock block(wave);
    const std::string full = "FORMAT_WaveFormatEx: 44.100 KHz 16 bit stereo ";
    for (int32_t cch : {1, 2, 20, 21, 46, 47, 48})
    {
        SCOPED_TRACE(cch);
        OutputBuffer out(static_cast<size_t>(cch));
        DescribeFormat(out.Data(), cch, FMT_WAVE_FORMAT_EX, block.Data(), wave.Size());
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(full.substr(0, size_t(cch - 1)), out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

TEST(MediaTypeTextCore, GuidNameIsCutAtTheBufferLength)
{
    const std::string full = "MEDIASUBTYPE_YUY2";
    for (uint32_t cch : {1u, 2u, 5u, 17u, 18u, 19u, 100u})
    {
        SCOPED_TRACE(cch);
        OutputBuffer out(cch);
        CopyGuidName(out.Data(), cch, SUB_YUY2);
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(full.substr(0, cch - 1), out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

// The caller's texts are not limited by the piece buffers: only the line's length cuts them.
TEST(MediaTypeTextCore, LongSeparatorsAreCutOnlyByTheLine)
{
    const std::string sep(150, '-');
    char szLine[400];
    const MediaTypeFields mt = {MAJOR_VIDEO, SUB_YUY2, NULL_GUID, nullptr, 0};
    DescribeMediaType(mt, LABELS, szLine, sizeof(szLine), sep.c_str(), sep.c_str(), sep.c_str());
    const std::string expected = "Major Type:  MEDIATYPE_Video" + sep + "Sub Type:  MEDIASUBTYPE_YUY2" + sep +
                                 "Format:  TIME_FORMAT_NONE" + sep;
    EXPECT_EQ(expected.substr(0, sizeof(szLine) - 1), szLine);
}

// Labels longer than their 50-character buffers keep their first 49 characters.
TEST(MediaTypeTextCore, LongLabelsAreCutAt49Characters)
{
    const std::string label(60, 'L');
    const MediaTypeLabels labels = {label.c_str(), label.c_str(), label.c_str()};
    const MediaTypeFields mt = {NULL_GUID, NULL_GUID, NULL_GUID, nullptr, 0};
    char szLine[400];
    DescribeMediaType(mt, labels, szLine, sizeof(szLine), "|", "|", "");
    const std::string cut(49, 'L');
    EXPECT_EQ(cut + "TIME_FORMAT_NONE|" + cut + "TIME_FORMAT_NONE|" + cut + "TIME_FORMAT_NONE", szLine);
}

#ifndef _WIN32
// The C library's "%.3f" of nSamplesPerSec * 0.001 in double precision is the reference for the
// sample rate; glibc rounds exactly. Every rate up to 200000, a seeded spread over the 32-bit
// range, and its top end.
TEST(MediaTypeTextCore, SampleRateMatchesTheCLibrarysFixedPointOfTheDoubleProduct)
{
    std::vector<uint32_t> rates;
    for (uint32_t n = 0; n <= 200000; ++n)
        rates.push_back(n);
    std::mt19937 random(20261223);
    for (int i = 0; i < 200000; ++i)
        rates.push_back(uint32_t(random()));
    for (uint32_t n = 0; n < 2000; ++n)
        rates.push_back(UINT32_MAX - n);

    size_t mismatches = 0;
    for (uint32_t rate : rates)
    {
        const Block wave = AudioBlock(2, rate, 16);
        char szText[FORMAT_TEXT_CHARS];
        DescribeFormat(szText, FORMAT_TEXT_CHARS, FMT_WAVE_FORMAT_EX, wave.bytes.data(), wave.Size());
        char szExpected[FORMAT_TEXT_CHARS];
        std::snprintf(szExpected, sizeof(szExpected), "%s: %.3f KHz %d bit %s ", "FORMAT_WaveFormatEx",
                      double(rate) * 0.001, 16, "stereo");
        if (std::strcmp(szExpected, szText) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "rate " << rate << ": \"" << szText << "\" instead of \"" << szExpected << "\"";
    }
    EXPECT_EQ(0u, mismatches);
}

// The same for the video text against "%4.4s %dx%d, %d bits" (glibc has no "%hs"; for single-byte
// text it means "%s").
TEST(MediaTypeTextCore, VideoTextMatchesTheCLibrary)
{
    std::mt19937 random(1223);
    for (int i = 0; i < 20000; ++i)
    {
        uint32_t code = uint32_t(random());
        if (i % 4 == 0)
            code &= 0xFF00FFFF; // a zero byte inside
        const int32_t width = int32_t(random());
        const int32_t height = int32_t(random());
        const uint16_t bits = uint16_t(random());
        const Block vih = VideoBlock(code, width, height, bits);
        char szText[FORMAT_TEXT_CHARS];
        DescribeFormat(szText, FORMAT_TEXT_CHARS, FMT_VIDEO_INFO, vih.bytes.data(), vih.Size());

        char szCode[5] = {};
        std::memcpy(szCode, &vih.bytes[64], 4);
        const char *pszCode = code == 0 ? "RGB" : code == 3 ? "BITF" : szCode;
        char szExpected[FORMAT_TEXT_CHARS];
        std::snprintf(szExpected, sizeof(szExpected), "%4.4s %dx%d, %d bits", pszCode, width, height, int(bits));
        ASSERT_STREQ(szExpected, szText) << "code " << code;
    }
}
#endif
} // namespace
