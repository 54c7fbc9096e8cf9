// What the tool reports per image: the JSON line (parsed back field by field here through its
// exact text) with null for what the interface does not report, string escaping of every
// awkward byte, and the progress line.
#include "SnapshotRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
SnapshotRecord Sample()
{
    SnapshotRecord r;
    r.nNumber = 2;
    r.nCount = 3;
    r.path = "Z:\\tmp\\shot-002.png";
    r.nWidth = 320;
    r.nHeight = 240;
    r.format = "PNG";
    r.inputType = "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2";
    r.interfaceName = "ISnapshotControl";
    return r;
}
} // namespace

TEST(SnapshotRecord, JsonLineHasEveryFieldAndNullsForTheUnknown)
{
    SnapshotRecord r = Sample();
    EXPECT_EQ("{\"number\":2,\"path\":\"Z:\\\\tmp\\\\shot-002.png\",\"width\":320,\"height\":240,\"format\":\"PNG\","
              "\"frame\":null,\"sample_start\":null,\"sample_stop\":null,\"input_type\":\"Major Type:  "
              "MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2\",\"interface\":\"ISnapshotControl\","
              "\"elapsed_ms\":0}",
              SnapshotJsonLine(r));
    r.bFrameKnown = true;
    r.nFrame = 18446744073709551615ull;
    r.bTimesKnown = true;
    r.tStart = -5;
    r.tStop = 333333;
    r.nElapsedMs = 86400123;
    const std::string line = SnapshotJsonLine(r);
    EXPECT_NE(std::string::npos, line.find(",\"elapsed_ms\":86400123}")) << line;
    EXPECT_NE(std::string::npos, line.find("\"frame\":18446744073709551615,")) << line;
    EXPECT_NE(std::string::npos, line.find("\"sample_start\":-5,\"sample_stop\":333333,")) << line;
    EXPECT_EQ(std::string::npos, line.find('\n'));
}

TEST(SnapshotRecord, StringsAreEscaped)
{
    static const struct
    {
        std::string in;
        std::string out;
    } kCases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate,
        // a lead byte past U+10FFFF.
        {"a\x80z", "\"a\\ufffdz\""},
        {"a\xe2\x82", "\"a\\ufffd\\ufffd\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"\xf5\x80\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.out, JsonString(c.in)) << c.in;
}

TEST(SnapshotRecord, ProgressLineSaysWhatIsNotReported)
{
    SnapshotRecord r = Sample();
    EXPECT_EQ("image 2 of 3: Z:\\tmp\\shot-002.png, frame not reported, sample time not reported",
              SnapshotProgressLine(r));
    r.bFrameKnown = true;
    r.nFrame = 41;
    r.bTimesKnown = true;
    r.tStart = 15000000;
    EXPECT_EQ("image 2 of 3: Z:\\tmp\\shot-002.png, frame 41, sample time 1.5000 s", SnapshotProgressLine(r));
    // A series until stopped names no count.
    r.nCount = 0;
    EXPECT_EQ("image 2: Z:\\tmp\\shot-002.png, frame 41, sample time 1.5000 s", SnapshotProgressLine(r));
}

TEST(SnapshotRecord, CountdownLineBetweenShots)
{
    EXPECT_EQ("\r1 image written, 0.0 s elapsed, next in 1.0 s   ", SeriesCountdownLine(1, 0, 1000));
    EXPECT_EQ("\r3 images written, 12.4 s elapsed, next in 0.6 s   ", SeriesCountdownLine(3, 12499, 650));
    // A due time just passed shows as 0, never as a negative time.
    EXPECT_EQ("\r2 images written, 3600.0 s elapsed, next in 0.0 s   ", SeriesCountdownLine(2, 3600000, -5));
}
