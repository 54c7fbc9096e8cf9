// The GUID name list: the published names of the types that video and audio sources offer, the
// first of two rows with one GUID naming it, the null GUID's row, and unknown GUIDs.
#include "GuidNameList.h"
#include "MediaTypeTextCases.h"

#include <gtest/gtest.h>

#include <string>

using namespace text_cases;

namespace
{
// Builds the GUIDs that differ from SUB_RGB24 in the first field only. RgbGuid(0xe436eb7b), for
// example, equals SUB_RGB565.
constexpr QrxGuid RgbGuid(uint32_t data1)
{
    return {data1, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
}

struct NamedGuid
{
    QrxGuid guid;
    const char *pszName;
};

// The expected names are typed out here and not taken from the list under test. DVSD and dvsd are
// two GUIDs, 0x44535644 and 0x64737664, since the case of the letters is part of the code.
const NamedGuid kPublished[] = {
    {MAJOR_VIDEO, "MEDIATYPE_Video"},
    {MAJOR_AUDIO, "MEDIATYPE_Audio"},
    {FourccGuid(0x73766169), "MEDIATYPE_Interleaved"},
    {{0xe436eb83, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}}, "MEDIATYPE_Stream"},
    {SUB_YUY2, "MEDIASUBTYPE_YUY2"},
    {SUB_YV12, "MEDIASUBTYPE_YV12"},
    {FourccGuid(0x59565955), "MEDIASUBTYPE_UYVY"},
    {FourccGuid(0x55595659), "MEDIASUBTYPE_YVYU"},
    {FourccGuid(0x3231564E), "MEDIASUBTYPE_NV12"},
    {FourccGuid(0x56555949), "MEDIASUBTYPE_IYUV"},
    {FourccGuid(0x30323449), "MEDIASUBTYPE_I420"},
    {FourccGuid(0x47504A4D), "MEDIASUBTYPE_MJPG"},
    {FourccGuid(0x34363248), "MEDIASUBTYPE_H264"},
    {FourccGuid(0x44535644), "MEDIASUBTYPE_DVSD"},
    {FourccGuid(0x64737664), "MEDIASUBTYPE_dvsd"},
    {RgbGuid(0xe436eb78), "MEDIASUBTYPE_RGB1"},
    {RgbGuid(0xe436eb7a), "MEDIASUBTYPE_RGB8"},
    {RgbGuid(0xe436eb7b), "MEDIASUBTYPE_RGB565"},
    {RgbGuid(0xe436eb7c), "MEDIASUBTYPE_RGB555"},
    {SUB_RGB24, "MEDIASUBTYPE_RGB24"},
    {SUB_RGB32, "MEDIASUBTYPE_RGB32"},
    {{0x773c9ac0, 0x3274, 0x11d0, {0xb7, 0x24, 0x00, 0xaa, 0x00, 0x6c, 0x1a, 0x01}}, "MEDIASUBTYPE_ARGB32"},
    {SUB_PCM, "MEDIASUBTYPE_PCM"},
    {FourccGuid(0x00000003), "MEDIASUBTYPE_IEEE_FLOAT"},
    {FMT_VIDEO_INFO, "FORMAT_VideoInfo"},
    {FMT_VIDEO_INFO2, "FORMAT_VideoInfo2"},
    {FMT_WAVE_FORMAT_EX, "FORMAT_WaveFormatEx"},
    {FMT_MPEG_VIDEO, "FORMAT_MPEGVideo"},
    {{0x0f6417d6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}}, "FORMAT_None"},
    {{0x05589f84, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}}, "FORMAT_DvInfo"},
    {{0x7b785574, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}}, "TIME_FORMAT_MEDIA_TIME"},
    {{0x860bb310, 0x5d01, 0x11d0, {0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}}, "CLSID_VideoInputDeviceCategory"},
};

TEST(GuidNameList, NamesThePublishedTypesOfVideoAndAudioSources)
{
    for (const NamedGuid &entry : kPublished)
        EXPECT_STREQ(entry.pszName, GuidNames[entry.guid]);
}

TEST(GuidNameList, TheEarlierOfTwoRowsWithOneGuidGivesTheName)
{
    // The list really holds the second spelling; it just never gives it.
    bool bHasUpperCaseRow = false;
    for (size_t i = 0; i < CGuidNameList::RowCount(); ++i)
    {
        const GuidNameRow &row = CGuidNameList::Row(i);
        // The std::string makes this a comparison of text; two char pointers would compare
        // addresses.
        if (std::string(row.pszName) == "FORMAT_VIDEOINFO2")
        {
            bHasUpperCaseRow = true;
            EXPECT_EQ(FMT_VIDEO_INFO2, row.guid);
        }
    }
    // Without this check the loop would pass silently if the row were gone, as its inner
    // comparison would never run.
    EXPECT_TRUE(bHasUpperCaseRow);
    EXPECT_STREQ("FORMAT_VideoInfo2", GuidNames[FMT_VIDEO_INFO2]);

    // Every row's GUID is named after the first row that holds it.
    for (size_t i = 0; i < CGuidNameList::RowCount(); ++i)
    {
        const GuidNameRow &row = CGuidNameList::Row(i);
        size_t first = 0;
        // Needs no bounds test: row i holds the GUID looked for, so the scan stops at i at the
        // latest.
        while (CGuidNameList::Row(first).guid != row.guid)
            ++first;
        EXPECT_STREQ(CGuidNameList::Row(first).pszName, GuidNames[row.guid]) << "row " << i << " " << row.pszName;
    }
}

// The null GUID has a row of its own, so an empty record gets this name and not the one for
// unknown GUIDs.
TEST(GuidNameList, TheNullGuidIsTimeFormatNone)
{
    EXPECT_STREQ("TIME_FORMAT_NONE", GuidNames[NULL_GUID]);
}

TEST(GuidNameList, UnknownGuidsHaveTheUnknownName)
{
    EXPECT_STREQ("Unknown GUID Name", GuidNames[UNKNOWN_GUID]);
    // One bit away from a known GUID, in each of the 16 bytes.
    for (size_t byte = 0; byte < 16; ++byte)
    {
        // A fresh copy for each byte keeps the difference at one bit. A lookup that compared only
        // the first field would still find MAJOR_VIDEO for bytes 4 to 15 and fail here.
        QrxGuid guid = MAJOR_VIDEO;
        reinterpret_cast<uint8_t *>(&guid)[byte] ^= 0x01;
        EXPECT_STREQ("Unknown GUID Name", GuidNames[guid]) << "byte " << byte;
    }
}

TEST(GuidNameList, EveryRowHasANameThatFitsTheFormatNameBuffer)
{
    // Guards the loop, which would pass without checking anything on an empty list.
    ASSERT_GT(CGuidNameList::RowCount(), 300u);
    for (size_t i = 0; i < CGuidNameList::RowCount(); ++i)
    {
        const char *pszName = CGuidNameList::Row(i).pszName;
        // Has to stop the test, since strlen must not be given a null pointer.
        ASSERT_NE(nullptr, pszName);
        EXPECT_GT(std::strlen(pszName), 0u);
        // 49 characters and the terminator make 50 bytes.
        EXPECT_LE(std::strlen(pszName), 49u) << pszName;
    }
}
} // namespace
