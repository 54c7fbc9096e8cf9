// The saved forced-type record: what is written comes back the same, and every cut, foreign,
// later or out-of-range record is refused with its own result and nothing written out.
#include "SavedFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Turns media types into byte records and back, and checks each field on the way. SampleType
// builds a type with a block of a chosen length, EncodeSavedFormat writes it to a vector, and
// DecodeSavedFormat reads that vector or a cut or altered copy of it. The decoder tests that
// expect a refusal pass in an output that already holds a sample, so ExpectSame can show that a
// failed decode leaves it as it was.
const QrxGuid MEDIATYPE_VIDEO = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const QrxGuid SUBTYPE_RGB24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const QrxGuid FORMAT_VIDEOINFO = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// The block bytes run 3, 10, 17 and so on, wrapping at 256. Neighbours always differ, so a block
// copied from the wrong offset does not compare equal.
SavedMediaType SampleType(size_t cbFormat)
{
    SavedMediaType mt;
    mt.majortype = MEDIATYPE_VIDEO;
    mt.subtype = SUBTYPE_RGB24;
    mt.bFixedSizeSamples = 1;
    mt.bTemporalCompression = 0;
    mt.lSampleSize = 230400;
    mt.formattype = FORMAT_VIDEOINFO;
    for (size_t i = 0; i < cbFormat; ++i)
        mt.format.push_back(uint8_t(i * 7 + 3));
    return mt;
}

void ExpectSame(const SavedMediaType &a, const SavedMediaType &b)
{
    EXPECT_TRUE(a.majortype == b.majortype);
    EXPECT_TRUE(a.subtype == b.subtype);
    EXPECT_EQ(a.bFixedSizeSamples, b.bFixedSizeSamples);
    EXPECT_EQ(a.bTemporalCompression, b.bTemporalCompression);
    EXPECT_EQ(a.lSampleSize, b.lSampleSize);
    EXPECT_TRUE(a.formattype == b.formattype);
    EXPECT_EQ(a.format, b.format);
}
} // namespace

TEST(SavedFormat, RoundTripsTypesWithAndWithoutABlock)
{
    // The last size is the limit itself, which must still be accepted; one byte more is refused in
    // a later test.
    for (size_t cb : {size_t(0), size_t(1), size_t(88), size_t(SAVED_FORMAT_MAX_BLOCK)})
    {
        const SavedMediaType mt = SampleType(cb);
        std::vector<uint8_t> record;
        ASSERT_TRUE(EncodeSavedFormat(mt, &record)) << cb;
        EXPECT_EQ(SavedFormatSize(cb), record.size()) << cb;
        // Bytes after the record (the next filter's, in a saved graph) are not taken.
        record.push_back(0xEE);
        SavedMediaType back;
        size_t cbUsed = 0;
        ASSERT_EQ(SavedFormatResult::Ok, DecodeSavedFormat(record.data(), record.size(), &back, &cbUsed)) << cb;
        // The count must leave out the extra 0xEE, because a caller uses it to find where the next
        // data begins.
        EXPECT_EQ(SavedFormatSize(cb), cbUsed);
        ExpectSame(mt, back);
    }
    SavedMediaType empty{};
    std::vector<uint8_t> record;
    ASSERT_TRUE(EncodeSavedFormat(empty, &record));
    // The output starts with a four-byte block, so decoding a record without one has to clear what
    // was there.
    SavedMediaType back = SampleType(4);
    ASSERT_EQ(SavedFormatResult::Ok, DecodeSavedFormat(record.data(), record.size(), &back, nullptr));
    ExpectSame(empty, back);
}

TEST(SavedFormat, TheLayoutIsFixedLittleEndian)
{
    std::vector<uint8_t> record;
    ASSERT_TRUE(EncodeSavedFormat(SampleType(2), &record));
    const uint8_t head[] = {'Q', 'R', 'X', 'F', 1, 0, 72, 0, 0x76, 0x69, 0x64, 0x73};
    EXPECT_EQ(0, std::memcmp(record.data(), head, sizeof(head)));
    // The block length is a little-endian field at offset 68, here 2.
    EXPECT_EQ(2, record[68]);
    EXPECT_EQ(0, record[69]);
    EXPECT_EQ(0x00, record[48]); // 230400 = 0x00038400
    EXPECT_EQ(0x84, record[49]);
    EXPECT_EQ(0x03, record[50]);
}

TEST(SavedFormat, RefusesAnOversizedBlockWhenWriting)
{
    // The vector starts with five bytes so that the check below proves a refusal empties it.
    std::vector<uint8_t> record(5, 1);
    EXPECT_FALSE(EncodeSavedFormat(SampleType(SAVED_FORMAT_MAX_BLOCK + 1), &record));
    EXPECT_TRUE(record.empty());
}

TEST(SavedFormat, EveryCutRecordIsTruncated)
{
    std::vector<uint8_t> record;
    ASSERT_TRUE(EncodeSavedFormat(SampleType(40), &record));
    // Starts at n = 0, where the vector is empty and data() may be null; that too must be reported
    // as Truncated.
    for (size_t n = 0; n < record.size(); ++n)
    {
        SavedMediaType out = SampleType(3);
        std::vector<uint8_t> cut(record.begin(), record.begin() + n); // exactly n bytes on the heap
        EXPECT_EQ(SavedFormatResult::Truncated, DecodeSavedFormat(cut.data(), cut.size(), &out, nullptr)) << n;
        ExpectSame(SampleType(3), out);
    }
}

TEST(SavedFormat, ForeignLaterAndOutOfRangeRecordsAreRefused)
{
    struct Case
    {
        size_t offset;
        uint8_t value;
        SavedFormatResult expected;
    };
    // Each case changes one byte of a good record. With a 16-byte block, byte 70 set to 1 makes
    // the length 65552, which is Malformed, while byte 69 set to 0x30 makes it 12304, which is
    // only Truncated.
    static const Case CASES[] = {
        {0, 'q', SavedFormatResult::NotARecord},   {3, 0, SavedFormatResult::NotARecord},
        {4, 2, SavedFormatResult::UnknownVersion}, {5, 1, SavedFormatResult::UnknownVersion},
        {4, 0, SavedFormatResult::UnknownVersion}, {6, 71, SavedFormatResult::Malformed},
        {7, 1, SavedFormatResult::Malformed},      {40, 2, SavedFormatResult::Malformed},
        {43, 0x80, SavedFormatResult::Malformed},  {44, 7, SavedFormatResult::Malformed},
        {70, 1, SavedFormatResult::Malformed},     {71, 0xFF, SavedFormatResult::Malformed},
        {69, 0x30, SavedFormatResult::Truncated}, // a block longer than the bytes that follow
    };
    std::vector<uint8_t> record;
    ASSERT_TRUE(EncodeSavedFormat(SampleType(16), &record));
    for (size_t i = 0; i < sizeof(CASES) / sizeof(CASES[0]); ++i)
    {
        // A fresh copy each time, so one case's change does not carry into the next.
        std::vector<uint8_t> bad = record;
        bad[CASES[i].offset] = CASES[i].value;
        SavedMediaType out = SampleType(3);
        EXPECT_EQ(CASES[i].expected, DecodeSavedFormat(bad.data(), bad.size(), &out, nullptr)) << i;
        ExpectSame(SampleType(3), out);
    }
}
