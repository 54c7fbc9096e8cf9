// The colour modes through the filter under Wine, in Wine's filter graph: TestSource (colour bars)
// -> the filter -> TestSink. Every mode per call and filter-wide, in GetImage and GetSnapshot,
// against the closed forms of each mode; "auto" with video-info blocks that carry, or do not
// carry, each range and matrix; and the filter that was never told a mode giving the bytes it
// always gave.
#include "SnapshotHandoffFixture.h"

#include "PeerMediaType.h"
#include "SnapshotReference.h"
#include "YuvColourMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
const LONG W = 32, H = 8;

struct Yuv
{
    BYTE y, u, v;
};

// Eight bars of four pixels: the top half the 100% bars of limited range, the bottom half the
// corners and greys of full range, where the limited modes clamp.
const Yuv kBars[2][8] = {
    {{235, 128, 128},
     {210, 16, 146},
     {170, 166, 16},
     {145, 54, 34},
     {106, 202, 222},
     {81, 90, 240},
     {41, 240, 110},
     {16, 128, 128}},
    {{0, 0, 0},
     {255, 255, 255},
     {0, 255, 0},
     {255, 0, 255},
     {128, 128, 128},
     {255, 128, 128},
     {0, 128, 128},
     {128, 0, 255}},
};

// The pixel at (x, y); odd columns a little brighter, so that each luma sample counts.
Yuv BarAt(LONG x, LONG y)
{
    Yuv p = kBars[y < H / 2 ? 0 : 1][x / 4];
    if (x % 2)
        p.y = BYTE(std::min(255, p.y + 3));
    return p;
}

std::vector<BYTE> BarsFrame(const GUID &subtype)
{
    std::vector<BYTE> frame;
    if (subtype == MEDIASUBTYPE_YUY2)
    {
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; x += 2)
            {
                const Yuv a = BarAt(x, y), b = BarAt(x + 1, y);
                frame.insert(frame.end(), {a.y, a.u, b.y, a.v});
            }
        return frame;
    }
    if (subtype == MEDIASUBTYPE_YV12)
    {
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x)
                frame.push_back(BarAt(x, y).y);
        for (int plane = 0; plane < 2; ++plane) // V, then U
            for (LONG y = 0; y < H; y += 2)
                for (LONG x = 0; x < W; x += 2)
                    frame.push_back(plane == 0 ? BarAt(x, y).v : BarAt(x, y).u);
        return frame;
    }
    // RGB24 (rows of 96 bytes need no padding): the bar bytes as they are.
    for (LONG y = 0; y < H; ++y)
        for (LONG x = 0; x < W; ++x)
        {
            const Yuv p = BarAt(x, y);
            frame.insert(frame.end(), {p.y, p.u, p.v});
        }
    return frame;
}

BYTE Clamp(int v)
{
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One pixel of a standard's mode, from its constants by the closed forms of the mode's
// arithmetic (limited range: luma in 1/64 steps; full range: luma as it is).
void ModePixel(YuvColourMode mode, const Yuv &p, BYTE *bgr)
{
    const YuvMatrixConstants &k = YUV_MATRIX_CONSTANTS[mode];
    if (RangeOfMode(mode) == YUV_RANGE_LIMITED)
    {
        const int l = (p.y * k.nLumaGain) >> 8;
        bgr[0] = Clamp((l + ((2 * k.nCbToB * p.u + k.nBStart) >> 8)) >> 6);
        bgr[1] = Clamp((l + ((2 * k.nCbToG * p.u + 2 * k.nCrToG * p.v + k.nGStart) >> 8)) >> 6);
        bgr[2] = Clamp((l + ((2 * k.nCrToR * p.v + k.nRStart) >> 8)) >> 6);
        return;
    }
    bgr[0] = Clamp(p.y + ((4 * k.nCbToB * p.u + k.nBStart) >> 16));
    bgr[1] = Clamp(p.y + ((4 * k.nCbToG * p.u + 4 * k.nCrToG * p.v + k.nGStart) >> 16));
    bgr[2] = Clamp(p.y + ((4 * k.nCrToR * p.v + k.nRStart) >> 16));
}

// The bottom-up snapshot image of the bars in a mode: "as specified" and RGB frames by the
// independent reference of the original rules, the other modes by their closed forms.
std::vector<BYTE> Expected(const GUID &subtype, YuvColourMode mode)
{
    const std::vector<BYTE> frame = BarsFrame(subtype);
    if (mode == YUV_COLOUR_AS_SPECIFIED || subtype == MEDIASUBTYPE_RGB24)
        return ReferenceImage(subtype, W, H, frame.data());
    std::vector<BYTE> image(size_t(W) * H * 3);
    for (LONG i = 0; i < H; ++i)
        for (LONG x = 0; x < W; ++x)
            ModePixel(mode, BarAt(x, H - 1 - i), &image[(size_t(i) * W + x) * 3]);
    return image;
}

// The interface's value of a mode of the video library.
DWORD ValueOf(YuvColourMode mode)
{
    return DWORD(mode) + 1;
}

SNAPSHOT_REQUEST Request(DWORD colour)
{
    SNAPSHOT_REQUEST r = {};
    r.cbSize = sizeof r;
    r.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
    r.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
    r.dwColourMode = colour;
    return r;
}

class SnapshotColourTest : public SnapshotExtendedTest
{
protected:
    // Connects with the type, pauses, and lets one frame of bars pass.
    void PausedWithBars(const PeerMediaType &type, const GUID &subtype)
    {
        ASSERT_NO_FATAL_FAILURE(Build(type, Downstream::Sink));
        const std::vector<BYTE> bars = BarsFrame(subtype);
        source->SetFill([bars](TestFrame &frame) {
            ASSERT_LE(LONG(bars.size()), frame.size);
            memcpy(frame.data, bars.data(), bars.size());
            frame.actualLength = LONG(bars.size());
        });
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    }

    // GetImage with the request, or with a record that ends before the colour field.
    std::vector<BYTE> Image(const SNAPSHOT_REQUEST &request, bool withoutColourField = false)
    {
        struct
        {
            BYTE abRecord[SNAPSHOT_REQUEST_SIZE_NO_COLOUR];
        } shortRecord;
        const SNAPSHOT_REQUEST *pRequest = &request;
        if (withoutColourField)
        {
            SNAPSHOT_REQUEST r = request;
            r.cbSize = SNAPSHOT_REQUEST_SIZE_NO_COLOUR;
            memcpy(shortRecord.abRecord, &r, sizeof shortRecord.abRecord);
            pRequest = reinterpret_cast<const SNAPSHOT_REQUEST *>(&shortRecord);
        }
        std::vector<BYTE> image(size_t(W) * H * 3 + 16, 0xcc);
        BITMAPINFOHEADER header = {};
        EXPECT_EQ(S_OK, snap2->GetImage(pRequest, &header, image.data(), DWORD(image.size()), nullptr));
        EXPECT_EQ(DWORD(W * H * 3), header.biSizeImage);
        image.resize(size_t(header.biSizeImage));
        return image;
    }

    // BeginImage and EndImage with the record (or one that ends before the colour field): the
    // image, and what the frame was in *pInfo.
    std::vector<BYTE> Pushed(const SNAPSHOT_REQUEST &request, SNAPSHOT_FRAME_INFO *pInfo, bool withoutColourField = false)
    {
        ComPtr<ISnapshotPush> push;
        EXPECT_EQ(S_OK, filter.As(&push));
        if (!push)
            return {};
        SNAPSHOT_REQUEST r = request;
        if (withoutColourField)
            r.cbSize = SNAPSHOT_REQUEST_SIZE_NO_COLOUR;
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        EXPECT_EQ(S_OK, push->BeginImage(&r, event, &id));
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kSnapshotBound));
        CloseHandle(event);
        std::vector<BYTE> image(size_t(W) * H * 3 + 16, 0xcc);
        BITMAPINFOHEADER header = {};
        *pInfo = SNAPSHOT_FRAME_INFO{};
        pInfo->cbSize = sizeof(*pInfo);
        EXPECT_EQ(S_OK, push->EndImage(id, &header, image.data(), DWORD(image.size()), pInfo));
        EXPECT_EQ(DWORD(W * H * 3), header.biSizeImage);
        image.resize(size_t(header.biSizeImage));
        return image;
    }

    // GetImage with the record, and what the frame was in *pInfo.
    std::vector<BYTE> ImageWithInfo(const SNAPSHOT_REQUEST &request, SNAPSHOT_FRAME_INFO *pInfo)
    {
        std::vector<BYTE> image(size_t(W) * H * 3, 0xcc);
        BITMAPINFOHEADER header = {};
        *pInfo = SNAPSHOT_FRAME_INFO{};
        pInfo->cbSize = sizeof(*pInfo);
        EXPECT_EQ(S_OK, snap2->GetImage(&request, &header, image.data(), DWORD(image.size()), pInfo));
        return image;
    }

    std::vector<BYTE> Snapshot()
    {
        std::vector<BYTE> image;
        EXPECT_EQ(S_OK, SnapshotHandoffTest::Snapshot(&image, W * H * 3));
        return image;
    }
};

const YuvColourMode kModes[] = {YUV_COLOUR_AS_SPECIFIED,  YUV_COLOUR_BT601_LIMITED, YUV_COLOUR_BT601_FULL,
                                YUV_COLOUR_BT709_LIMITED, YUV_COLOUR_BT709_FULL,    YUV_COLOUR_BT2020_LIMITED,
                                YUV_COLOUR_BT2020_FULL};

TEST_F(SnapshotColourTest, EveryModePerCallAndFilterWideGivesItsBytes)
{
    for (const GUID &subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB24})
    {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_YUY2 ? "YUY2" : subtype == MEDIASUBTYPE_YV12 ? "YV12" : "RGB24");
        Fresh();
        ASSERT_NO_FATAL_FAILURE(PausedWithBars(PeerVideoType(subtype, W, H), subtype));
        for (YuvColourMode mode : kModes)
        {
            SCOPED_TRACE(YuvColourModeName(mode));
            const std::vector<BYTE> expected = Expected(subtype, mode);
            EXPECT_EQ(expected, Image(Request(ValueOf(mode))));

            ASSERT_EQ(S_OK, snap2->SetColourMode(ValueOf(mode)));
            EXPECT_EQ(expected, Snapshot());
            EXPECT_EQ(expected, Image(Request(SNAPSHOT_COLOUR_FILTER)));
            EXPECT_EQ(expected, Image(Request(SNAPSHOT_COLOUR_FILTER), true));
            // A call's own mode wins over the filter's.
            EXPECT_EQ(Expected(subtype, YUV_COLOUR_BT709_LIMITED), Image(Request(ValueOf(YUV_COLOUR_BT709_LIMITED))));
        }
    }
}

TEST_F(SnapshotColourTest, AFilterNeverToldAModeGivesTheOriginalBytes)
{
    ASSERT_NO_FATAL_FAILURE(PausedWithBars(PeerVideoType(MEDIASUBTYPE_YUY2, W, H), MEDIASUBTYPE_YUY2));
    const std::vector<BYTE> original = Expected(MEDIASUBTYPE_YUY2, YUV_COLOUR_AS_SPECIFIED);
    DWORD dwMode = 0xcc;
    EXPECT_EQ(S_OK, snap2->GetColourMode(&dwMode));
    EXPECT_EQ(DWORD(SNAPSHOT_COLOUR_FILTER), dwMode);
    EXPECT_EQ(original, Snapshot());
    EXPECT_EQ(original, Image(Request(SNAPSHOT_COLOUR_FILTER)));
    BITMAPINFOHEADER header = {};
    std::vector<BYTE> byNull(original.size());
    EXPECT_EQ(S_OK, snap2->GetImage(nullptr, &header, byNull.data(), DWORD(byNull.size()), nullptr));
    EXPECT_EQ(original, byNull);

    // A call's mode is that call's only.
    EXPECT_NE(original, Image(Request(ValueOf(YUV_COLOUR_BT709_LIMITED))));
    EXPECT_EQ(original, Snapshot());

    // Refused values change nothing; 0 puts the filter back as it was created.
    for (DWORD bad : {DWORD(8), DWORD(SNAPSHOT_COLOUR_AUTO | 8), DWORD(0x200), DWORD(0xffffffff)})
        EXPECT_EQ(E_INVALIDARG, snap2->SetColourMode(bad)) << bad;
    EXPECT_EQ(S_OK, snap2->GetColourMode(&dwMode));
    EXPECT_EQ(DWORD(SNAPSHOT_COLOUR_FILTER), dwMode);
    EXPECT_EQ(S_OK, snap2->SetColourMode(ValueOf(YUV_COLOUR_BT601_LIMITED)));
    EXPECT_NE(original, Snapshot());
    EXPECT_EQ(S_OK, snap2->SetColourMode(SNAPSHOT_COLOUR_FILTER));
    EXPECT_EQ(original, Snapshot());
    EXPECT_EQ(E_POINTER, snap2->GetColourMode(nullptr));
}

// dwControlFlags of a VIDEOINFOHEADER2 with the extended format's nominal range and transfer
// matrix.
DWORD ColourFlags(DWORD range, DWORD matrix, bool present = true)
{
    return (present ? AMCONTROL_COLORINFO_PRESENT : 0) | (range << 12) | (matrix << 15);
}

TEST_F(SnapshotColourTest, AutoTakesWhatTheStreamsBlockSaysAndTheRestFromTheFallback)
{
    const struct
    {
        const char *name;
        bool videoInfo2;
        DWORD controlFlags;
        DWORD value;
        YuvColourMode expected;
    } cases[] = {
        {"VIDEOINFOHEADER", false, 0, SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT709_LIMITED),
         YUV_COLOUR_BT709_LIMITED},
        {"bits without the flag", true, ColourFlags(1, 1, false),
         SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT601_LIMITED), YUV_COLOUR_BT601_LIMITED},
        {"full BT.709", true, ColourFlags(1, 1), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT601_LIMITED),
         YUV_COLOUR_BT709_FULL},
        {"limited BT.601", true, ColourFlags(2, 2), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT709_FULL),
         YUV_COLOUR_BT601_LIMITED},
        {"limited BT.2020", true, ColourFlags(2, 4), SNAPSHOT_COLOUR_AUTO, YUV_COLOUR_BT2020_LIMITED},
        {"full BT.2020 (12 bits)", true, ColourFlags(1, 5), SNAPSHOT_COLOUR_AUTO, YUV_COLOUR_BT2020_FULL},
        {"range only, no fallback", true, ColourFlags(2, 0), SNAPSHOT_COLOUR_AUTO, YUV_COLOUR_BT601_LIMITED},
        {"matrix only", true, ColourFlags(0, 1), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT601_LIMITED),
         YUV_COLOUR_BT709_LIMITED},
        {"range only, 48-208", true, ColourFlags(3, 1), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT2020_LIMITED),
         YUV_COLOUR_BT709_LIMITED},
        {"neither named", true, ColourFlags(0, 3), SNAPSHOT_COLOUR_AUTO, YUV_COLOUR_AS_SPECIFIED},
        {"neither named, a fallback", true, ColourFlags(0, 0), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT709_FULL),
         YUV_COLOUR_BT709_FULL},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Fresh();
        PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, W, H, c.videoInfo2);
        if (c.videoInfo2)
            type.VideoInfo2()->dwControlFlags = c.controlFlags;
        ASSERT_NO_FATAL_FAILURE(PausedWithBars(type, MEDIASUBTYPE_YUY2));
        const std::vector<BYTE> expected = Expected(MEDIASUBTYPE_YUY2, c.expected);
        EXPECT_EQ(expected, Image(Request(c.value)));
        // Without auto the block is not read: the fallback itself.
        EXPECT_EQ(Expected(MEDIASUBTYPE_YUY2, YUV_COLOUR_BT601_FULL), Image(Request(ValueOf(YUV_COLOUR_BT601_FULL))));
        ASSERT_EQ(S_OK, snap2->SetColourMode(c.value));
        EXPECT_EQ(expected, Snapshot());
        EXPECT_EQ(expected, Image(Request(SNAPSHOT_COLOUR_FILTER)));
    }
}
// Pushed images are the images GetImage gives of the same frame: the same colour modes (the
// filter's, the request's, auto from the stream's block), the same facts, the short record too.
TEST_F(SnapshotColourTest, PushedImagesTakeTheColourModesAndFactsOfGetImage)
{
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, W, H, true);
    type.VideoInfo2()->dwControlFlags = ColourFlags(1, 1); // a full-range BT.709 camera
    ASSERT_NO_FATAL_FAILURE(PausedWithBars(type, MEDIASUBTYPE_YUY2));
    const struct
    {
        const char *name;
        DWORD filterMode;
        DWORD requestMode;
        YuvColourMode expected;
    } cases[] = {
        {"never told a mode", SNAPSHOT_COLOUR_FILTER, SNAPSHOT_COLOUR_FILTER, YUV_COLOUR_AS_SPECIFIED},
        {"filter-wide", ValueOf(YUV_COLOUR_BT601_FULL), SNAPSHOT_COLOUR_FILTER, YUV_COLOUR_BT601_FULL},
        {"filter-wide auto", SNAPSHOT_COLOUR_AUTO, SNAPSHOT_COLOUR_FILTER, YUV_COLOUR_BT709_FULL},
        {"the request's", ValueOf(YUV_COLOUR_BT601_FULL), ValueOf(YUV_COLOUR_BT2020_LIMITED),
         YUV_COLOUR_BT2020_LIMITED},
        {"the request's auto", ValueOf(YUV_COLOUR_BT601_FULL), SNAPSHOT_COLOUR_AUTO | ValueOf(YUV_COLOUR_BT601_LIMITED),
         YUV_COLOUR_BT709_FULL},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, snap2->SetColourMode(c.filterMode));
        const std::vector<BYTE> expected = Expected(MEDIASUBTYPE_YUY2, c.expected);
        SNAPSHOT_FRAME_INFO imageInfo, pushInfo;
        EXPECT_EQ(expected, ImageWithInfo(Request(c.requestMode), &imageInfo));
        EXPECT_EQ(expected, Pushed(Request(c.requestMode), &pushInfo));
        EXPECT_EQ(0, memcmp(&imageInfo, &pushInfo, sizeof(pushInfo)))
            << "rcSource " << pushInfo.rcSource.left << "," << pushInfo.rcSource.top << ","
            << pushInfo.rcSource.right << "," << pushInfo.rcSource.bottom << " frame " << pushInfo.ullFrameNumber;
        if (c.requestMode == SNAPSHOT_COLOUR_FILTER)
            EXPECT_EQ(expected, Pushed(Request(c.requestMode), &pushInfo, true)) << "the record without the colour field";
    }
}
} // namespace
