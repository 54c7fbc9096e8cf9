// The description text as the page calls it: platform media type records, the labels from the
// page's real string table (this executable links the page's resources), and every format block flush
// against a no-access page, so that reading one byte past it kills the test.
#include "../../text/MediaTypeText.h"
#include "../../text/GuidNameList.h"
#include "../../page/SnapshotFormatPageResource.h"
#include "../native/MediaTypeTextCases.h"

#include "GuardedBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

using namespace text_cases;

namespace
{
// Copies the raw bytes, which relies on QrxGuid having the size and member order of GUID.
// CaseGuidsAreThePlatformsValues compares the results with the platform's constants.
GUID ToGuid(const QrxGuid &value)
{
    GUID guid;
    std::memcpy(&guid, &value, sizeof(guid));
    return guid;
}

// A block of the case in a GuardedBlock of exactly its size (or the null pointer it claims).
class GuardedFormat
{
public:
    // A null-pointer case gets a guard of size zero, and Data() then returns null, while the test
    // still passes on the size from the case itself.
    explicit GuardedFormat(const Block &block)
        : m_guard(block.bNullPointer ? 0 : block.bytes.size()), m_bNull(block.bNullPointer)
    {
        // An empty vector may hand out a null data pointer, so memcpy is skipped for it.
        if (m_guard.Ok() && !block.bytes.empty())
            std::memcpy(m_guard.Data(), block.bytes.data(), block.bytes.size());
    }
    // Must be checked before Data() is used, because the constructor copies nothing when the guard
    // could not be set up.
    bool Ok() const { return m_guard.Ok(); }
    BYTE *Data() const { return m_bNull ? nullptr : m_guard.Data(); }

private:
    GuardedBlock m_guard;
    bool m_bNull;
};

// The labels as the page loads them from its string table.
const MediaTypeLabels &PageLabels()
{
    // Static storage keeps the three texts alive after the lambda returns, for as long as the
    // returned reference is used.
    static char szMajor[LABEL_CHARS];
    static char szSub[LABEL_CHARS];
    static char szFormat[LABEL_CHARS];
    // The lambda runs once, on the first call; later calls reuse the same labels.
    static const MediaTypeLabels labels = [] {
        // A null module name means the running executable, which is where the page's string table
        // is linked in.
        LoadStringA(GetModuleHandleW(nullptr), IDS_MAJOR_TYPE_LABEL, szMajor, LABEL_CHARS);
        LoadStringA(GetModuleHandleW(nullptr), IDS_SUB_TYPE_LABEL, szSub, LABEL_CHARS);
        LoadStringA(GetModuleHandleW(nullptr), IDS_FORMAT_LABEL, szFormat, LABEL_CHARS);
        return MediaTypeLabels{szMajor, szSub, szFormat};
    }();
    return labels;
}

// The line as the page composes it.
std::string PageLine(const AM_MEDIA_TYPE &mt)
{
    // The longest line expected through this helper, the audio one, has 113 characters, so 200
    // leaves room and no expectation depends on truncation.
    char szLine[200];
    DescribeMediaType(&mt, PageLabels(), szLine, sizeof(szLine), " - ", " - ", "");
    return szLine;
}

class MediaTypeText : public testing::Test
{
};

// Runs each shared line case through the platform's record type, taking separators, tail and
// capacity from the case, so that different output lengths go through the same checks.
TEST_F(MediaTypeText, LinesWithThePagesLabels)
{
    const auto &cases = LineCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const LineCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.pszWhat);
        GuardedFormat block(c.block);
        ASSERT_TRUE(block.Ok());
        AM_MEDIA_TYPE mt = {};
        mt.majortype = ToGuid(c.majortype);
        mt.subtype = ToGuid(c.subtype);
        mt.formattype = ToGuid(c.formattype);
        mt.pbFormat = block.Data();
        // This is the length the case states, which is passed even when the pointer beside it is
        // null.
        mt.cbFormat = c.block.Size();
        // The buffer is told the same capacity as the function, so a write beyond cchLine shows up
        // in the slack check below.
        OutputBuffer out(static_cast<size_t>(c.cchLine));
        DescribeMediaType(&mt, PageLabels(), out.Data(), c.cchLine, c.pszSep1, c.pszSep2, c.pszTail);
        // A fatal check, so the test ends here instead of comparing text that has no terminator.
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(c.expected, out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

// Calls DescribeFormat directly, without labels or separators around it, so a failure here points
// at the format piece and not at the composition of the line.
TEST_F(MediaTypeText, FormatPiecesFromGuardedBlocks)
{
    const auto &cases = FormatCases();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const FormatCase &c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.pszWhat);
        GuardedFormat block(c.block);
        ASSERT_TRUE(block.Ok());
        OutputBuffer out(300);
        DescribeFormat(out.Data(), 300, ToGuid(c.formattype), block.Data(), c.block.Size());
        ASSERT_TRUE(out.Terminated());
        EXPECT_EQ(c.expected, out.Text());
        EXPECT_TRUE(out.SlackUntouched());
    }
}

// The platform's own structures, filled through their members: the offsets that the text reads
// are the published ones.
TEST_F(MediaTypeText, ReadsThePlatformsStructures)
{
    // In VIDEOINFOHEADER the bitmap header starts at byte 48; biWidth lies 4 bytes into it and
    // biCompression 16, which gives 52 and 64.
    static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biWidth) == 52, "");
    static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biCompression) == 64, "");
    static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14, "");

    VIDEOINFOHEADER vih = {};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 640;
    // The sign has to survive into the text, hence "640x-360" in the expected line.
    vih.bmiHeader.biHeight = -360;
    vih.bmiHeader.biBitCount = 12;
    // MAKEFOURCC puts its first character in the lowest byte, so the value reads "YV12" in memory
    // order.
    vih.bmiHeader.biCompression = MAKEFOURCC('Y', 'V', '1', '2');
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_YV12;
    mt.formattype = FORMAT_VideoInfo;
    mt.cbFormat = sizeof(vih);
    mt.pbFormat = reinterpret_cast<BYTE *>(&vih);
    EXPECT_EQ("Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YV12 - Format:  YV12 640x-360, 12 bits",
              PageLine(mt));

    // MPEG1VIDEOINFO begins with a VIDEOINFOHEADER, so the same offsets apply. The record is
    // reused and keeps its video major type from above.
    MPEG1VIDEOINFO mpeg = {};
    mpeg.hdr.bmiHeader.biWidth = 352;
    mpeg.hdr.bmiHeader.biHeight = 240;
    // BI_BITFIELDS is a small number, not four characters, so the line must show the word BITF in
    // its place.
    mpeg.hdr.bmiHeader.biCompression = BI_BITFIELDS;
    mpeg.hdr.bmiHeader.biBitCount = 24;
    mt.subtype = MEDIASUBTYPE_MPEG1Payload;
    mt.formattype = FORMAT_MPEGVideo;
    mt.cbFormat = sizeof(mpeg);
    mt.pbFormat = reinterpret_cast<BYTE *>(&mpeg);
    EXPECT_EQ("Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_MPEG1Payload - Format:  BITF 352x240, 24 bits",
              PageLine(mt));

    // 11025 samples per second print as 11.025 KHz, and one channel as "mono". The space after it
    // belongs to the expected text.
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 11025;
    wfx.wBitsPerSample = 8;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wfx);
    mt.pbFormat = reinterpret_cast<BYTE *>(&wfx);
    EXPECT_EQ("Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx: 11.025 KHz 8 bit "
              "mono ",
              PageLine(mt));
}

// With a length of zero not even a terminator may be written; with a length of one the terminator
// is all that fits. The zero case is repeated for the two helpers that can be called on their own.
TEST_F(MediaTypeText, NothingIsWrittenPastALengthOfZeroOrOne)
{
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    OutputBuffer none(0);
    DescribeMediaType(&mt, PageLabels(), none.Data(), 0, " - ", " - ", "");
    EXPECT_TRUE(none.Untouched());

    OutputBuffer one(1);
    DescribeMediaType(&mt, PageLabels(), one.Data(), 1, " - ", " - ", "");
    // Reads the byte directly: it must be the terminator, since no character of the label fits in
    // front of it.
    EXPECT_EQ('\0', one.bytes[0]);
    EXPECT_TRUE(one.SlackUntouched());

    OutputBuffer format(0);
    // Null block and zero size together, so neither the input nor the output offers a byte to
    // touch.
    DescribeFormat(format.Data(), 0, FORMAT_VideoInfo, nullptr, 0);
    EXPECT_TRUE(format.Untouched());
    OutputBuffer name(0);
    CopyGuidName(name.Data(), 0, MEDIATYPE_Video);
    EXPECT_TRUE(name.Untouched());
}

// A null record must still leave a terminated, empty string, so a caller can show the buffer
// without checking the pointer first.
TEST_F(MediaTypeText, NoRecordGivesAnEmptyLine)
{
    OutputBuffer out(200);
    DescribeMediaType(nullptr, PageLabels(), out.Data(), 200, " - ", " - ", "");
    EXPECT_EQ("", out.Text());
    EXPECT_TRUE(out.SlackUntouched());
}

struct PlatformName
{
    // Holds the address of the platform's constant, so the lookup below uses the value the import
    // library supplies and not one typed in here.
    const GUID *pGuid;
    const char *pszName;
};

// The platform's constants (from its import libraries) by the names the list gives them.
const PlatformName kPlatformNames[] = {
    {&MEDIATYPE_Video, "MEDIATYPE_Video"},
    {&MEDIATYPE_Audio, "MEDIATYPE_Audio"},
    {&MEDIATYPE_Interleaved, "MEDIATYPE_Interleaved"},
    {&MEDIATYPE_Stream, "MEDIATYPE_Stream"},
    {&MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2"},
    {&MEDIASUBTYPE_YV12, "MEDIASUBTYPE_YV12"},
    {&MEDIASUBTYPE_UYVY, "MEDIASUBTYPE_UYVY"},
    {&MEDIASUBTYPE_NV12, "MEDIASUBTYPE_NV12"},
    {&MEDIASUBTYPE_IYUV, "MEDIASUBTYPE_IYUV"},
    {&MEDIASUBTYPE_MJPG, "MEDIASUBTYPE_MJPG"},
    {&MEDIASUBTYPE_RGB8, "MEDIASUBTYPE_RGB8"},
    {&MEDIASUBTYPE_RGB555, "MEDIASUBTYPE_RGB555"},
    {&MEDIASUBTYPE_RGB565, "MEDIASUBTYPE_RGB565"},
    {&MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
    {&MEDIASUBTYPE_RGB32, "MEDIASUBTYPE_RGB32"},
    {&MEDIASUBTYPE_ARGB32, "MEDIASUBTYPE_ARGB32"},
    {&MEDIASUBTYPE_PCM, "MEDIASUBTYPE_PCM"},
    {&MEDIASUBTYPE_IEEE_FLOAT, "MEDIASUBTYPE_IEEE_FLOAT"},
    {&FORMAT_VideoInfo, "FORMAT_VideoInfo"},
    {&FORMAT_VideoInfo2, "FORMAT_VideoInfo2"},
    {&FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"},
    {&FORMAT_MPEGVideo, "FORMAT_MPEGVideo"},
    {&FORMAT_None, "FORMAT_None"},
    {&FORMAT_DvInfo, "FORMAT_DvInfo"},
    {&TIME_FORMAT_MEDIA_TIME, "TIME_FORMAT_MEDIA_TIME"},
    {&TIME_FORMAT_NONE, "TIME_FORMAT_NONE"},
    {&GUID_NULL, "TIME_FORMAT_NONE"},
    {&CLSID_VideoInputDeviceCategory, "CLSID_VideoInputDeviceCategory"},
    {&PIN_CATEGORY_CAPTURE, "PIN_CATEGORY_CAPTURE"},
};

// Looks up each constant in two ways, through the GuidNames index and through CopyGuidName, which
// must agree. GUID_NULL and TIME_FORMAT_NONE have the same value, so both rows expect the one
// name.
TEST_F(MediaTypeText, NamesThePlatformsConstants)
{
    for (const PlatformName &entry : kPlatformNames)
    {
        EXPECT_STREQ(entry.pszName, GuidNames[*entry.pGuid]);
        char szName[100];
        CopyGuidName(szName, sizeof(szName), *entry.pGuid);
        EXPECT_STREQ(entry.pszName, szName);
    }
}

// The values that the shared cases spell out are the platform's.
TEST_F(MediaTypeText, CaseGuidsAreThePlatformsValues)
{
    // The shared cases carry their own GUID values; if one were mistyped, a line test could pass
    // or fail for the wrong reason, so they are compared with the platform's here.
    EXPECT_TRUE(ToGuid(MAJOR_VIDEO) == MEDIATYPE_Video);
    EXPECT_TRUE(ToGuid(MAJOR_AUDIO) == MEDIATYPE_Audio);
    EXPECT_TRUE(ToGuid(SUB_YUY2) == MEDIASUBTYPE_YUY2);
    EXPECT_TRUE(ToGuid(SUB_YV12) == MEDIASUBTYPE_YV12);
    EXPECT_TRUE(ToGuid(SUB_PCM) == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(ToGuid(SUB_RGB24) == MEDIASUBTYPE_RGB24);
    EXPECT_TRUE(ToGuid(SUB_RGB32) == MEDIASUBTYPE_RGB32);
    EXPECT_TRUE(ToGuid(SUB_RGB565) == MEDIASUBTYPE_RGB565);
    EXPECT_TRUE(ToGuid(FMT_VIDEO_INFO) == FORMAT_VideoInfo);
    EXPECT_TRUE(ToGuid(FMT_WAVE_FORMAT_EX) == FORMAT_WaveFormatEx);
    EXPECT_TRUE(ToGuid(FMT_MPEG_VIDEO) == FORMAT_MPEGVideo);
    EXPECT_TRUE(ToGuid(FMT_VIDEO_INFO2) == FORMAT_VideoInfo2);
    EXPECT_TRUE(ToGuid(NULL_GUID) == GUID_NULL);
}
} // namespace
