// The marker scan of camera JPEG frames: the standard Huffman tables it inserts, the facts it
// takes from well-formed frames, and the refusals of frames a decoder must not be given.
#include "JpegFrameScan.h"
#include "JpegTestFrames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace
{
using namespace jpegtest;

// An empty vector may hand over a null pointer together with a length of 0. The "empty" case below
// relies on the scanner answering JPEG_SCAN_NOT_JPEG for that.
JpegScanResult Scan(const Bytes &b, JpegFrameInfo *pInfo)
{
    return ScanJpegFrame(b.data(), uint32_t(b.size()), pInfo);
}

// The symbols of one table of the standard segment, after checking that its code counts fit
// the code space with the all-ones code of each length unused.
struct Table
{
    // The upper four bits give the class, 0 for DC and 1 for AC, and the lower four the table's
    // number, so 0x11 is AC table 1.
    uint8_t id;
    std::vector<uint8_t> symbols;
};

// The checks are EXPECT and not ASSERT because a fatal googletest assertion can be used only in a
// function that returns void. After a failure the walk therefore goes on with the values it has
// read.
std::vector<Table> ReadTables(const uint8_t *p, uint32_t cb)
{
    std::vector<Table> tables;
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[1], 0xC4);
    // The segment's length field counts its own two bytes but not the two of the marker, hence the
    // 2 added before comparing with the full size.
    EXPECT_EQ(uint32_t(p[2] << 8 | p[3]) + 2, cb);
    uint32_t pos = 4;
    while (pos < cb)
    {
        Table t;
        t.id = p[pos];
        const uint8_t *counts = p + pos + 1;
        uint32_t n = 0;
        uint64_t code = 0; // the next free code of the current length
        for (int len = 1; len <= 16; ++len)
        {
            // Going one bit longer doubles the free code, and each code in use then moves it up by
            // one. With no code of length 1, one of length 2 and five of length 3, it runs 0, 1,
            // then 2 + 5 = 7. That is below 8, so it passes, and 7, or 111 in binary, is the
            // all-ones code left unused. A sixth code would make it 8 and fail.
            code = (code << 1);
            n += counts[len - 1];
            code += counts[len - 1];
            EXPECT_LT(code, uint64_t(1) << len) << "table " << int(t.id) << " overfills length " << len;
        }
        // One byte of class and number plus sixteen counts come before the symbols.
        pos += 17;
        EXPECT_LE(pos + n, cb);
        t.symbols.assign(p + pos, p + pos + n);
        pos += n;
        tables.push_back(t);
    }
    EXPECT_EQ(pos, cb);
    return tables;
}
} // namespace

TEST(JpegStandardTables, HoldEveryDcCategoryAndEveryAcRunSizeOnce)
{
    uint32_t cb = 0;
    const uint8_t *p = JpegStandardHuffmanSegment(&cb);
    const std::vector<Table> tables = ReadTables(p, cb);
    ASSERT_EQ(tables.size(), 4u);
    // The two symbols without a size: 0x00 ends a block and 0xF0 skips sixteen zeros. The loops
    // add 16 runs times 10 sizes, which makes 162 symbols in all.
    std::set<uint8_t> ac = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size <= 10; ++size)
            ac.insert(uint8_t(run << 4 | size));
    const uint8_t ids[4] = {0x00, 0x10, 0x01, 0x11};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(tables[i].id, ids[i]) << i;
        const std::set<uint8_t> symbols(tables[i].symbols.begin(), tables[i].symbols.end());
        // A set drops repeats, so the sizes are equal only if no symbol occurs twice. The
        // comparison with the full set below could not notice a repeat by itself.
        EXPECT_EQ(symbols.size(), tables[i].symbols.size()) << "table " << i << " repeats a symbol";
        if (ids[i] & 0x10)
            EXPECT_EQ(symbols, ac) << i;
        else
            EXPECT_EQ(symbols, std::set<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})) << i;
    }
    // The published order's first symbols of each AC table (shortest codes first).
    EXPECT_EQ(Bytes(tables[1].symbols.begin(), tables[1].symbols.begin() + 6), Bytes({1, 2, 3, 0, 4, 0x11}));
    // Both AC tables hold the same set of symbols, so the checks in the loop cannot tell them
    // apart. The order does: swapped tables would pass above and fail here.
    EXPECT_EQ(Bytes(tables[3].symbols.begin(), tables[3].symbols.begin() + 6), Bytes({0, 1, 2, 3, 0x11, 4}));
}

TEST(JpegFrameScan, ReadsTheFactsOfWellFormedFrames)
{
    struct Case
    {
        const char *name;
        FrameParts parts;
        bool huffman, hasTables;
    };
    FrameParts grey;
    grey.components = 1;
    grey.width = 29;
    grey.height = 7;
    FrameParts withTables;
    withTables.dht = true;
    FrameParts progressive;
    progressive.sof = 0xC2;
    progressive.secondScan = true;
    progressive.dhtAfterFirstScan = true;
    FrameParts arithmetic;
    arithmetic.sof = 0xC9;
    FrameParts padded;
    // The padding ends in a lone 0xFF, which looks like the start of a marker. It must be neither
    // counted in cbFrame nor treated as an error.
    padded.trailing = Bytes(100, 0);
    padded.trailing.push_back(0xFF);
    const Case cases[] = {
        {"camera frame without tables", FrameParts(), true, false},
        {"grey, odd size", grey, true, false},
        {"with tables", withTables, true, true},
        {"progressive, tables only after the first scan", progressive, true, false},
        {"arithmetic coding", arithmetic, false, false},
        {"bytes after EOI", padded, true, false},
    };
    for (const Case &c : cases)
    {
        uint32_t offScan = 0;
        const Bytes frame = MakeFrame(c.parts, &offScan);
        JpegFrameInfo info = {};
        ASSERT_EQ(Scan(frame, &info), JPEG_SCAN_OK) << c.name;
        EXPECT_EQ(info.nWidth, c.parts.width) << c.name;
        EXPECT_EQ(info.nHeight, c.parts.height) << c.name;
        EXPECT_EQ(info.nComponents, c.parts.components) << c.name;
        EXPECT_EQ(info.nPrecision, 8) << c.name;
        EXPECT_EQ(info.nFrameMarker, c.parts.sof) << c.name;
        EXPECT_EQ(info.bHuffman, c.huffman) << c.name;
        EXPECT_EQ(info.bHasHuffmanTables, c.hasTables) << c.name;
        // Two conditions must both hold. The arithmetic frame has no tables but uses no Huffman
        // codes, so it needs none. The progressive one does bring tables, but after its first
        // scan, which is too late for that scan, so it counts as having none.
        EXPECT_EQ(JpegNeedsStandardTables(info), c.huffman && !c.hasTables) << c.name;
        EXPECT_EQ(info.offFirstScan, offScan) << c.name;
        EXPECT_EQ(info.cbFrame, frame.size() - c.parts.trailing.size()) << c.name;
    }
}

TEST(JpegFrameScan, RefusesWhatIsNotAWholeFrame)
{
    struct Case
    {
        const char *name;
        Bytes frame;
        JpegScanResult result;
    };
    // The result matters as much as the refusal: a wrong start, a missing end, a bad frame header
    // and a marker out of place each have their own code.
    std::vector<Case> cases;
    cases.push_back({"empty", Bytes(), JPEG_SCAN_NOT_JPEG});
    cases.push_back({"a BMP", Bytes({'B', 'M', 0, 0, 0, 0}), JPEG_SCAN_NOT_JPEG});
    FrameParts noEoi;
    noEoi.eoi = false;
    cases.push_back({"no EOI", MakeFrame(noEoi), JPEG_SCAN_TRUNCATED});
    FrameParts zeroHeight;
    zeroHeight.height = 0;
    cases.push_back({"height 0 (DNL)", MakeFrame(zeroHeight), JPEG_SCAN_BAD_HEADER});
    FrameParts zeroWidth;
    zeroWidth.width = 0;
    cases.push_back({"width 0", MakeFrame(zeroWidth), JPEG_SCAN_BAD_HEADER});
    {
        // The segment is long enough for the five components it declares, 6 + 5 x 3 = 21 bytes, so
        // it is the count that gets it refused and not the length.
        Bytes b = {0xFF, 0xD8};
        Segment(&b, 0xC0, {8, 0, 8, 0, 8, 5, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0, 5, 0x11, 0});
        cases.push_back({"five components", b, JPEG_SCAN_BAD_HEADER});
    }
    {
        // Three components are declared but one is present: 9 bytes where 15 are needed. Trusting
        // the count would read past the segment.
        Bytes b = {0xFF, 0xD8};
        Segment(&b, 0xC0, {8, 0, 8, 0, 8, 3, 1, 0x11, 0});
        cases.push_back({"frame header shorter than its components", b, JPEG_SCAN_BAD_HEADER});
    }
    {
        Bytes b = {0xFF, 0xD8};
        Segment(&b, 0xDA, kScanHeader);
        Append(&b, {0x12, 0xFF, 0xD9});
        cases.push_back({"scan before the frame header", b, JPEG_SCAN_BAD_MARKER});
    }
    cases.push_back({"EOI before any scan", Bytes({0xFF, 0xD8, 0xFF, 0xD9}), JPEG_SCAN_BAD_MARKER});
    cases.push_back({"a second SOI", Bytes({0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xD9}), JPEG_SCAN_BAD_MARKER});
    cases.push_back({"segment length 1", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}), JPEG_SCAN_BAD_MARKER});
    cases.push_back({"no marker after SOI", Bytes({0xFF, 0xD8, 0x00, 0xFF, 0xD9}), JPEG_SCAN_BAD_MARKER});
    {
        Bytes two = {0xFF, 0xD8};
        Segment(&two, 0xC0, FrameHeader(8, 8, 3));
        Segment(&two, 0xC0, FrameHeader(8, 8, 3));
        cases.push_back({"two frame headers", two, JPEG_SCAN_BAD_MARKER});
    }
    for (const Case &c : cases)
    {
        JpegFrameInfo info;
        // The fill makes a write visible: if the scanner stored facts before it was sure of the
        // frame, nWidth would no longer read 0xCCCC.
        std::memset(&info, 0xCC, sizeof(info));
        EXPECT_EQ(Scan(c.frame, &info), c.result) << c.name;
        EXPECT_EQ(info.nWidth, 0xCCCC) << c.name << ": the facts are written only for a whole frame";
    }
}

TEST(JpegFrameScan, EveryCutOfAFrameBeforeItsEoiIsRefused)
{
    const Bytes frame = MakeFrame(FrameParts());
    // The cuts run from nothing at all to the frame without its last two bytes, the EOI marker.
    for (size_t cb = 0; cb + 1 < frame.size(); ++cb)
    {
        // An exact-size copy, so that the sanitizers catch a read past the cut.
        const Bytes cut(frame.begin(), frame.begin() + long(cb));
        JpegFrameInfo info;
        // The data pointer of an empty vector may be null, so the cut of length 0 borrows the
        // frame's pointer. That keeps this case about the length.
        const uint8_t *p = cut.empty() ? frame.data() : cut.data();
        EXPECT_NE(ScanJpegFrame(p, uint32_t(cb), &info), JPEG_SCAN_OK) << cb;
    }
}

TEST(JpegFrameScan, StandardTablesGoJustBeforeTheFirstScanAndOnlyWhereMissing)
{
    uint32_t cbTables = 0;
    const uint8_t *pTables = JpegStandardHuffmanSegment(&cbTables);
    FrameParts withTables;
    withTables.dht = true;
    FrameParts padded;
    padded.trailing = Bytes(7, 0xAB);
    // The three frames cover the ways through: tables inserted, tables already there and the frame
    // copied, and tables inserted while the bytes after EOI are dropped.
    for (const FrameParts &parts : {FrameParts(), withTables, padded})
    {
        const Bytes frame = MakeFrame(parts);
        JpegFrameInfo info = {};
        ASSERT_EQ(Scan(frame, &info), JPEG_SCAN_OK);
        const uint32_t cbOut = DecodableJpegBytes(info);
        const bool insert = JpegNeedsStandardTables(info);
        EXPECT_EQ(cbOut, info.cbFrame + (insert ? cbTables : 0));

        // One byte short is the closest miss. The fill shows whether the size is checked before
        // the first byte is written.
        Bytes shortOut(cbOut - 1, 0x5A);
        EXPECT_FALSE(WriteDecodableJpeg(frame.data(), info, shortOut.data(), uint32_t(shortOut.size())));
        EXPECT_EQ(shortOut, Bytes(cbOut - 1, 0x5A)) << "a refused write leaves the buffer alone";

        Bytes out(cbOut);
        ASSERT_TRUE(WriteDecodableJpeg(frame.data(), info, out.data(), cbOut));
        Bytes expected(frame.begin(), frame.begin() + info.cbFrame);
        if (insert)
            expected.insert(expected.begin() + info.offFirstScan, pTables, pTables + cbTables);
        EXPECT_EQ(out, expected);

        JpegFrameInfo again = {};
        // The result is scanned again as a frame of its own. It must now report its tables, so a
        // second pass would insert nothing, and it must end exactly at cbOut.
        ASSERT_EQ(Scan(out, &again), JPEG_SCAN_OK);
        EXPECT_TRUE(again.bHasHuffmanTables);
        EXPECT_FALSE(JpegNeedsStandardTables(again));
        EXPECT_EQ(again.nWidth, info.nWidth);
        EXPECT_EQ(again.cbFrame, cbOut);
    }
}

TEST(JpegFrameScan, TablesComeOutAsACameraWouldLeaveThemOut)
{
    FrameParts withTables;
    withTables.dht = true;
    uint32_t offScanWithout = 0;
    const Bytes without = MakeFrame(FrameParts(), &offScanWithout);
    // The second frame has no tables to lose, so it must come out unchanged, at its full length.
    for (const Bytes &frame : {MakeFrame(withTables), without})
    {
        JpegFrameInfo info = {};
        ASSERT_EQ(Scan(frame, &info), JPEG_SCAN_OK);
        // Taking tables out can only shorten a frame, so cbFrame bytes are enough for the output,
        // whatever the frame holds.
        Bytes out(info.cbFrame, 0x5A);
        const uint32_t cb = WriteJpegWithoutHuffmanTables(frame.data(), info, out.data(), uint32_t(out.size()));
        ASSERT_EQ(cb, without.size()) << "only the DHT segment goes";
        out.resize(cb);
        EXPECT_EQ(out, without);
        Bytes tooShort(cb - 1, 0x5A);
        // The return value is the number of bytes written, so 0 is the sign of failure. As with
        // the insertion, a buffer one byte short must be left untouched.
        EXPECT_EQ(WriteJpegWithoutHuffmanTables(frame.data(), info, tooShort.data(), cb - 1), 0u);
        EXPECT_EQ(tooShort, Bytes(cb - 1, 0x5A));
    }
}
