// The opted-in layouts under Wine, in Wine's filter graph: TestSource -> the filter -> TestSink.
// What the opt-in changes in the input's answers (and what it leaves as it was), every layout
// connected and snapshotted against the video library's table routine, and a layout forced with
// SetFormat, the page's call, with and without the opt-in.
#include "SnapshotHandoffFixture.h"

#include "PeerMediaType.h"
#include "Rgb24Converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Both sizes are even, so the chroma of the 4:2:0 layouts divides without a remainder, and a BGR24
// row is 32 * 3 = 96 bytes, a multiple of four. A packed image and one with DIB rows are therefore
// the same 768 bytes here, which is why W * H * 3 serves as the image size throughout.
const LONG W = 32, H = 8;

// A FourCC subtype is the code in the GUID's first field followed by the fixed tail that all such
// media subtypes share.
GUID FourCc(DWORD code)
{
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
const GUID kI420 = FourCc(0x30323449);
const GUID kY800 = FourCc(0x30303859);
const GUID kP010 = FourCc(MAKEFOURCC('P', '0', '1', '0'));
const GUID kP210 = FourCc(MAKEFOURCC('P', '2', '1', '0'));
const GUID kY210 = FourCc(MAKEFOURCC('Y', '2', '1', '0'));
const GUID kV210 = FourCc(MAKEFOURCC('v', '2', '1', '0'));
const GUID kAyuv = FourCc(MAKEFOURCC('A', 'Y', 'U', 'V'));
const GUID kHdyc = FourCc(MAKEFOURCC('H', 'D', 'Y', 'C'));

// One row of the table below: what the input is offered (subtype and header fields), the bit that
// lets it in, and the code under which the converter computes the expected image.
struct Layout
{
    const char *name;
    GUID subtype;
    InputFormatCode code;
    // Not unique: I420 and IYUV share one bit and one converter code, so the tests compare bits,
    // not row positions, to tell which types a setting lets in.
    DWORD bit;
    WORD bitCount;
    DWORD compression;
    DWORD masks[3]; // written after the header when compression is BI_BITFIELDS
    // Goes into both biSizeImage and lSampleSize and is the length of the frame pushed, so the
    // three agree.
    LONG cbFrame;
};

// The order matters: the first test picks its wrong-header cases by index (0 NV12, 6 RGB565, 8
// ARGB32, 9 P010, 12 v210) and the forcing test takes row 0. A new row belongs at the end, or
// those indices must move with it.
const Layout kLayouts[] = {
    {"NV12", MEDIASUBTYPE_NV12, INPUT_FORMAT_NV12, SNAPSHOT_LAYOUT_NV12, 12, BI_RGB, {}, W *H * 3 / 2},
    {"I420", kI420, INPUT_FORMAT_I420, SNAPSHOT_LAYOUT_I420, 12, BI_RGB, {}, W *H * 3 / 2},
    {"IYUV", MEDIASUBTYPE_IYUV, INPUT_FORMAT_I420, SNAPSHOT_LAYOUT_I420, 12, BI_RGB, {}, W *H * 3 / 2},
    {"UYVY", MEDIASUBTYPE_UYVY, INPUT_FORMAT_UYVY, SNAPSHOT_LAYOUT_UYVY, 16, BI_RGB, {}, W *H * 2},
    {"YVYU", MEDIASUBTYPE_YVYU, INPUT_FORMAT_YVYU, SNAPSHOT_LAYOUT_YVYU, 16, BI_RGB, {}, W *H * 2},
    {"Y800", kY800, INPUT_FORMAT_Y800, SNAPSHOT_LAYOUT_Y800, 8, BI_RGB, {}, W *H},
    {"RGB565",
     MEDIASUBTYPE_RGB565,
     INPUT_FORMAT_RGB565,
     SNAPSHOT_LAYOUT_RGB565,
     16,
     BI_BITFIELDS,
     {0xF800, 0x07E0, 0x001F},
     W *H * 2},
    {"RGB555", MEDIASUBTYPE_RGB555, INPUT_FORMAT_RGB555, SNAPSHOT_LAYOUT_RGB555, 16, BI_RGB, {}, W *H * 2},
    {"ARGB32", MEDIASUBTYPE_ARGB32, INPUT_FORMAT_ARGB32, SNAPSHOT_LAYOUT_ARGB32, 32, BI_RGB, {}, W *H * 4},
    // The capture cards' layouts; v210 rows of 32 pixels are padded to 128 bytes.
    {"P010", kP010, INPUT_FORMAT_P010, SNAPSHOT_LAYOUT_P010, 24, MAKEFOURCC('P', '0', '1', '0'), {}, W *H * 3},
    {"P210", kP210, INPUT_FORMAT_P210, SNAPSHOT_LAYOUT_P210, 32, MAKEFOURCC('P', '2', '1', '0'), {}, W *H * 4},
    {"Y210", kY210, INPUT_FORMAT_Y210, SNAPSHOT_LAYOUT_Y210, 32, MAKEFOURCC('Y', '2', '1', '0'), {}, W *H * 4},
    {"v210", kV210, INPUT_FORMAT_V210, SNAPSHOT_LAYOUT_V210, 20, MAKEFOURCC('v', '2', '1', '0'), {}, 128 * H},
    {"AYUV", kAyuv, INPUT_FORMAT_AYUV, SNAPSHOT_LAYOUT_AYUV, 32, MAKEFOURCC('A', 'Y', 'U', 'V'), {}, W *H * 4},
    {"HDYC", kHdyc, INPUT_FORMAT_HDYC, SNAPSHOT_LAYOUT_HDYC, 16, MAKEFOURCC('H', 'D', 'Y', 'C'), {}, W *H * 2},
};

// A VIDEOINFOHEADER type of the layout, W x H, masks after the header for BI_BITFIELDS.
PeerMediaType TypeOf(const Layout &l, WORD bitCount, DWORD compression, const DWORD *masks)
{
    // The YUY2 type supplies the rectangles and the rest of the header; what differs by layout is
    // overwritten below.
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, W, H);
    // The 12 extra bytes are the three DWORD masks, so a BI_BITFIELDS block is 88 + 12 = 100 bytes
    // and any other is 88.
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + (compression == BI_BITFIELDS ? 12 : 0));
    memcpy(block.data(), type.VideoInfo(), sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(block.data());
    vih->bmiHeader.biBitCount = bitCount;
    vih->bmiHeader.biCompression = compression;
    vih->bmiHeader.biSizeImage = DWORD(l.cbFrame);
    // Only here is masks read, so callers may pass nullptr with any other compression.
    if (compression == BI_BITFIELDS)
        memcpy(block.data() + sizeof(VIDEOINFOHEADER), masks, 12);
    type.SetFormat(FORMAT_VideoInfo, block.data(), ULONG(block.size()));
    type.Get().subtype = l.subtype;
    // The base type's size is that of YUY2, 512 bytes for this picture, where NV12 for example
    // needs 384.
    type.Get().lSampleSize = ULONG(l.cbFrame);
    return type;
}

// The layout with its own header. The overload above takes the header fields apart from the row so
// that a test can pair a right subtype with a wrong header.
PeerMediaType TypeOf(const Layout &l)
{
    return TypeOf(l, l.bitCount, l.compression, l.masks);
}

// Bytes that tell rows, pixels and planes apart.
std::vector<BYTE> FrameOf(const Layout &l)
{
    std::vector<BYTE> frame(size_t(l.cbFrame));
    // The factor 37 alone would repeat every 256 bytes, since 37 * 256 is 0 modulo 256. The term
    // in i >> 5 breaks that: byte 0 is 3, but byte 256 is 8 * 11 + 3 = 91, so a row or plane read
    // from the wrong offset shows up.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = BYTE((i * 37 + (i >> 5) * 11 + 3) & 0xff);
    return frame;
}

// The video library's table routine: the image GetSnapshot gives.
std::vector<BYTE> Reference(const Layout &l, const std::vector<BYTE> &frame,
                            YuvColourMode mode = YUV_COLOUR_AS_SPECIFIED)
{
    CRgb24Converter converter(mode);
    // Pins the converter to the table path, so the expected image does not depend on which path
    // would otherwise be chosen. EXPECT is used because a function that returns a value cannot
    // hold a googletest ASSERT.
    EXPECT_TRUE(converter.UseVectorPath(RGB24_PATH_TABLE));
    std::vector<BYTE> image(size_t(W) * H * 3);
    EXPECT_TRUE(converter.ConvertFrameToRgb24(l.code, W, W, H, frame.data(), uint32_t(frame.size()), image.data(),
                                              uint32_t(image.size())));
    return image;
}

// Helpers for tests that either only ask the input pin about types or run one frame through a
// connected graph. They use ASSERT, which leaves just the helper, so callers wrap ConnectAndPush
// in ASSERT_NO_FATAL_FAILURE to stop as well.
class SnapshotLayoutsTest : public SnapshotExtendedTest
{
protected:
    // The input's answer to each type, S_OK or S_FALSE.
    std::vector<HRESULT> Answers(const std::vector<PeerMediaType> &types)
    {
        // The answers keep the order of types, so two rounds of questions can be compared as whole
        // vectors. input must have been set before.
        std::vector<HRESULT> answers;
        for (const PeerMediaType &t : types)
            answers.push_back(input->QueryAccept(t.Ptr()));
        return answers;
    }
    // A fresh graph with the layout opted in and connected; frame then arrives in the paused graph.
    void ConnectAndPush(const Layout &l, const std::vector<BYTE> &frame)
    {
        // The accepted layouts cannot be changed on a connected input, as checked below, so a loop
        // over the layouts needs a new graph for each.
        Fresh();
        const PeerMediaType type = TypeOf(l);
        // The layout is the one type on offer, so a connection cannot come about through another
        // type.
        source->SetOfferedTypes({type});
        // Has to come before Build: without the bit the input answers S_FALSE to this type.
        ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(l.bit));
        ASSERT_NO_FATAL_FAILURE(Build(type, Downstream::Sink));
        EXPECT_EQ(VFW_E_ALREADY_CONNECTED, snap2->SetAcceptedLayouts(0)) << "refused while connected";
        DWORD bits = 0;
        EXPECT_EQ(S_OK, snap2->GetAcceptedLayouts(&bits));
        EXPECT_EQ(l.bit, bits) << "unchanged by the refusal";
        // The lambda captures the frame by value and so does not depend on the caller's vector.
        source->SetFill([frame](TestFrame &f) {
            ASSERT_LE(LONG(frame.size()), f.size);
            memcpy(f.data, frame.data(), frame.size());
            f.actualLength = LONG(frame.size());
        });
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    }
};

// The answers to the old types are recorded first and used as the baseline after every change of
// the bits, so the test shows that nothing moved without spelling out each answer.
TEST_F(SnapshotLayoutsTest, TheOptInAddsItsLayoutsAndChangesNoOtherAnswer)
{
    // No graph is built here: QueryAccept needs the pin alone.
    ASSERT_EQ(S_OK, filter->FindPin(L"In", input.GetAddressOf()));
    // What the input has always been asked: the four in both blocks, others it refuses.
    std::vector<PeerMediaType> old;
    // Three variants of each subtype: both kinds of format block, and a type with no block at all.
    for (const GUID &s : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32})
    {
        old.push_back(PeerVideoType(s, W, H));
        old.push_back(PeerVideoType(s, W, H, true));
        PeerMediaType noBlock = PeerVideoType(s, W, H);
        noBlock.SetFormat(FORMAT_VideoInfo, nullptr, 0);
        old.push_back(noBlock);
    }
    // An uncompressed subtype outside the four, and no layout of the table either.
    old.push_back(PeerVideoType(MEDIASUBTYPE_RGB8, W, H));
    // The new layouts with headers that are not theirs stay refused with the opt-in.
    const DWORD wrongMasks[3] = {0x7C00, 0x03E0, 0x001F};
    // From here on the subtype is a new layout's but the header contradicts it. These go into old
    // and not into added because their answers must stay the same even when the layout's bit is
    // set.
    old.push_back(TypeOf(kLayouts[6], 16, BI_RGB, nullptr));          // RGB565 without masks
    old.push_back(TypeOf(kLayouts[6], 16, BI_BITFIELDS, wrongMasks)); // RGB565 with RGB555's masks
    old.push_back(TypeOf(kLayouts[0], 16, BI_RGB, nullptr));          // NV12 of 16 bits
    old.push_back(TypeOf(kLayouts[8], 24, BI_RGB, nullptr));          // ARGB32 of 24 bits
    old.push_back(TypeOf(kLayouts[9], 16, BI_RGB, nullptr));          // P010 of 16 bits
    old.push_back(TypeOf(kLayouts[12], 32, BI_RGB, nullptr));         // v210 of 32 bits
    // The right subtype with nothing to describe the picture, asked with NV12's bit on as well as
    // off.
    PeerMediaType nv12NoBlock = TypeOf(kLayouts[0]);
    nv12NoBlock.SetFormat(FORMAT_VideoInfo, nullptr, 0);
    old.push_back(nv12NoBlock);
    std::vector<PeerMediaType> added;
    for (const Layout &l : kLayouts)
        added.push_back(TypeOf(l));

    const std::vector<HRESULT> before = Answers(old);
    EXPECT_EQ(std::vector<HRESULT>(added.size(), S_FALSE), Answers(added)) << "refused by default";
    // Filled with a non-zero value so that reading 0 shows the call wrote it.
    DWORD bits = 0xcc;
    EXPECT_EQ(S_OK, snap2->GetAcceptedLayouts(&bits));
    EXPECT_EQ(0u, bits);

    // A value greater than the mask of all known bits must contain a bit outside that mask, so
    // this is refused whatever the layout of the bits.
    EXPECT_EQ(E_INVALIDARG, snap2->SetAcceptedLayouts((SNAPSHOT_LAYOUT_ALL | SNAPSHOT_LAYOUT_MJPG) + 1));
    EXPECT_EQ(E_POINTER, snap2->GetAcceptedLayouts(nullptr));
    ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(SNAPSHOT_LAYOUT_ALL));
    // Also covers the wrong headers: the opt-in goes by the whole type, not by the subtype alone.
    EXPECT_EQ(before, Answers(old));
    EXPECT_EQ(std::vector<HRESULT>(added.size(), S_OK), Answers(added));

    // Each bit lets in its own layout only.
    for (const Layout &l : kLayouts)
    {
        // Each call replaces the previous bits and does not add to them: the layout of the round
        // before must now be refused again unless it shares this bit.
        ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(l.bit));
        // With I420's bit on, two rows are expected to answer S_OK, I420 and IYUV; with a bit that
        // one row has, just that row.
        for (size_t i = 0; i < added.size(); ++i)
            EXPECT_EQ(kLayouts[i].bit == l.bit ? S_OK : S_FALSE, input->QueryAccept(added[i].Ptr()))
                << l.name << " on, " << kLayouts[i].name << " asked";
        EXPECT_EQ(before, Answers(old)) << l.name;
    }
    // Zero withdraws the opt-in completely, back to the state checked at the start.
    ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(0));
    EXPECT_EQ(before, Answers(old));
    EXPECT_EQ(std::vector<HRESULT>(added.size(), S_FALSE), Answers(added));
}

// One frame per layout is read through GetSnapshot and twice through GetImage, all against the
// same reference image. The graph stays paused meanwhile, so each call sees that frame.
TEST_F(SnapshotLayoutsTest, EveryLayoutConnectsAndSnapshotsExactly)
{
    for (const Layout &l : kLayouts)
    {
        SCOPED_TRACE(l.name);
        const std::vector<BYTE> frame = FrameOf(l);
        ASSERT_NO_FATAL_FAILURE(ConnectAndPush(l, frame));
        const std::vector<BYTE> expected = Reference(l, frame);

        std::vector<BYTE> image;
        ASSERT_EQ(S_OK, Snapshot(&image, W * H * 3));
        EXPECT_EQ(expected, image) << "GetSnapshot";

        BITMAPINFOHEADER header = {};
        SNAPSHOT_FRAME_INFO info = {};
        info.cbSize = sizeof info;
        std::vector<BYTE> byDefault(expected.size());
        // A null request stands for the defaults, which give the same bottom-up BGR24 image as
        // GetSnapshot.
        ASSERT_EQ(S_OK, snap2->GetImage(nullptr, &header, byDefault.data(), DWORD(byDefault.size()), &info));
        EXPECT_EQ(expected, byDefault) << "GetImage";
        // The subtype as connected, not the converter's code: IYUV must be reported as IYUV
        // although it is converted as I420.
        EXPECT_TRUE(IsEqualGUID(l.subtype, info.subtypeInput));

        // Top-down BGRA32 with a rectangle: the same pixels, placed by the request.
        SNAPSHOT_REQUEST r = {};
        r.cbSize = sizeof r;
        r.dwPixelFormat = SNAPSHOT_PIXEL_BGRA32;
        r.dwFlags = SNAPSHOT_REQ_TOP_DOWN;
        r.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
        // The 16 bytes past the image are a guard: the call is told of W * H * 4 = 1024 bytes, and
        // the rest must still be 0xcc afterwards.
        std::vector<BYTE> topDown(size_t(W) * H * 4 + 16, 0xcc);
        ASSERT_EQ(S_OK, snap2->GetImage(&r, &header, topDown.data(), DWORD(W * H * 4), nullptr));
        for (size_t i = size_t(W) * H * 4; i < topDown.size(); ++i)
            ASSERT_EQ(0xcc, topDown[i]) << "written past the image";
        // GetSnapshot's rows run bottom-up for the YUV layouts and as the (bottom-up) frame for RGB.
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
            {
                // The reference is bottom-up and the request top-down, so row y is compared with
                // row H - 1 - y: for y = 0 that is row 7, at byte 7 * 32 * 3 = 672.
                const BYTE *want = &expected[(size_t(H - 1 - y) * W + x) * 3];
                const BYTE *got = &topDown[(size_t(y) * W + x) * 4];
                // The fourth byte must be 0xff for every layout, also for ARGB32, whose frame
                // carries varying alpha bytes. ASSERT stops at the first wrong pixel instead of
                // reporting up to 256 of them.
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == 0xff)
                    << "pixel " << x << ", " << y;
            }
        ASSERT_EQ(S_OK, control->Stop());
    }
}

// Both passes connect with YUY2 and then ask for NV12; the opt-in is the one difference between
// them.
TEST_F(SnapshotLayoutsTest, ANewLayoutIsForcedWithTheOptInOnly)
{
    const Layout &nv12 = kLayouts[0];
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, W, H);
    const PeerMediaType forced = TypeOf(nv12);
    for (bool optIn : {false, true})
    {
        SCOPED_TRACE(optIn ? "opted in" : "default");
        Fresh();
        ASSERT_EQ(S_OK, snap2->SetFormatWarning(FALSE));
        if (optIn)
        {
            ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(nv12.bit));
        }
        // The source offers NV12 in both passes, so the refusal in the default pass is not due to
        // the source lacking the type.
        source->SetOfferedTypes({yuy2, forced});
        ASSERT_NO_FATAL_FAILURE(Build(yuy2, Downstream::Sink));
        source->SetOfferedTypes({yuy2, forced});
        const HRESULT hr = snap->SetFormat(forced.Ptr());
        if (!optIn)
        {
            EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, hr);
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        AM_MEDIA_TYPE mt = {};
        ASSERT_EQ(S_OK, input->ConnectionMediaType(&mt));
        // EXPECT and not ASSERT, so that a mismatch still reaches the release of the type below.
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_NV12, mt.subtype)) << "reconnected with the forced layout";
        // ConnectionMediaType hands its caller a format block and possibly a pUnk reference, both
        // of which are the caller's to free.
        CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk)
            mt.pUnk->Release();
    }
}
// The capture cards' layouts in every colour mode, filter-wide (GetSnapshot) and per call
// (GetImage), against the table routine of the mode; under "auto" HDYC is BT.709 limited, the
// others (blocks without colour information) the fallback, "as specified".
TEST_F(SnapshotLayoutsTest, CaptureLayoutsAreExactInEveryModeAndHdycIsBt709UnderAuto)
{
    for (const Layout &l : kLayouts)
    {
        // Picks the capture cards' layouts by value, which relies on their bits lying at or above
        // P010's.
        if (l.bit < SNAPSHOT_LAYOUT_P010)
            continue;
        SCOPED_TRACE(l.name);
        const std::vector<BYTE> frame = FrameOf(l);
        ASSERT_NO_FATAL_FAILURE(ConnectAndPush(l, frame));
        // The loop runs one step past the last fixed mode, and that extra step stands for "auto".
        for (DWORD m = SNAPSHOT_COLOUR_AS_SPECIFIED; m <= SNAPSHOT_COLOUR_BT2020_FULL + 1; ++m)
        {
            const bool bAuto = m > SNAPSHOT_COLOUR_BT2020_FULL;
            const DWORD dwMode = bAuto ? SNAPSHOT_COLOUR_AUTO : m;
            // The fixed modes of the interface are taken to run in the converter's order with
            // values one higher, hence m - 1. A mode inserted into one list but not the other
            // would break this mapping.
            const YuvColourMode mode = bAuto ? (l.code == INPUT_FORMAT_HDYC ? YUV_COLOUR_BT709_LIMITED
                                                                             : YUV_COLOUR_AS_SPECIFIED)
                                             : YuvColourMode(m - 1);
            SCOPED_TRACE(bAuto ? "auto" : YuvColourModeName(mode));
            const std::vector<BYTE> expected = Reference(l, frame, mode);
            // No new frame is sent between modes: the mode applies to the frame already held, at
            // the time of the call.
            ASSERT_EQ(S_OK, snap2->SetColourMode(dwMode));
            std::vector<BYTE> image;
            ASSERT_EQ(S_OK, Snapshot(&image, W * H * 3));
            EXPECT_EQ(expected, image) << "GetSnapshot";
            // Takes the filter-wide mode back before the per-call check. If it stayed, a GetImage
            // that ignored dwColourMode would still give the expected image.
            ASSERT_EQ(S_OK, snap2->SetColourMode(SNAPSHOT_COLOUR_FILTER));
            SNAPSHOT_REQUEST r = {};
            r.cbSize = sizeof r;
            r.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
            r.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
            r.dwColourMode = dwMode;
            BITMAPINFOHEADER header = {};
            // Eight guard bytes again, left out of the size passed to the call and checked at the
            // end.
            std::vector<BYTE> perCall(expected.size() + 8, 0xcc);
            ASSERT_EQ(S_OK, snap2->GetImage(&r, &header, perCall.data(), DWORD(expected.size()), nullptr));
            EXPECT_EQ(expected, std::vector<BYTE>(perCall.begin(), perCall.begin() + expected.size())) << "GetImage";
            EXPECT_EQ(std::vector<BYTE>(8, 0xcc), std::vector<BYTE>(perCall.end() - 8, perCall.end()));
        }
        if (l.code == INPUT_FORMAT_HDYC)
        {
            // If both modes gave the same image for this frame, the "auto" check above could not
            // tell BT.709 from the fallback.
            EXPECT_NE(Reference(l, frame, YUV_COLOUR_BT709_LIMITED), Reference(l, frame)) << "a weak fixture";
        }
        ASSERT_EQ(S_OK, control->Stop());
    }
}
} // namespace
