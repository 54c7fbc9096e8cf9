// ISnapshotControl2 under Wine, in Wine's filter graph: TestSource (frames that carry their index
// and times) -> the filter -> TestSink. The image in every layout, pixel format, row order and
// padding against the closed forms; the raw frame against the frame's bytes; every result with
// the situation that gives it; time-outs, warm-up, frame facts and counters; the last frame after
// Stop; the warning switch with real message boxes; and concurrent calls of both interfaces while
// the stream changes its format.
#include "SnapshotHandoffFixture.h"
#include "WindowWatcher.h"

#include <cstddef>
#include <thread>

namespace
{
const LONG kPools[] = {2, 3}; // source buffers: frames copied, then samples held

// The records keep one layout in both bitnesses, so that they can be described once in IDL.
static_assert(sizeof(SNAPSHOT_REQUEST) == 40 &&
                  offsetof(SNAPSHOT_REQUEST, dwColourMode) == SNAPSHOT_REQUEST_SIZE_NO_COLOUR,
              "request layout");
static_assert(sizeof(SNAPSHOT_FRAME_INFO) == 96, "frame info layout");
static_assert(sizeof(SNAPSHOT_COUNTERS) == 152, "counters layout");

const REFERENCE_TIME kFrameTime = 333333; // TestSource's default frame duration
const DWORD kBound = 5000;                // any call here returns far sooner

SNAPSHOT_REQUEST Request(DWORD format = SNAPSHOT_PIXEL_BGR24, DWORD flags = 0, DWORD timeout = SNAPSHOT_TIMEOUT_DEFAULT)
{
    SNAPSHOT_REQUEST r = {};
    r.cbSize = sizeof r;
    r.dwPixelFormat = format;
    r.dwFlags = flags;
    r.dwTimeoutMs = timeout;
    return r;
}

SNAPSHOT_FRAME_INFO EmptyInfo()
{
    SNAPSHOT_FRAME_INFO info;
    memset(&info, 0x5a, sizeof info);
    info.cbSize = sizeof info;
    return info;
}

SNAPSHOT_COUNTERS Counters(ISnapshotControl2 *snap)
{
    SNAPSHOT_COUNTERS c = {};
    c.cbSize = sizeof c;
    EXPECT_EQ(S_OK, snap->GetCounters(&c));
    return c;
}

struct Image
{
    HRESULT hr = E_PENDING;
    BITMAPINFOHEADER header = {};
    std::vector<BYTE> bytes;
    SNAPSHOT_FRAME_INFO info = EmptyInfo();
};

struct RawFrame
{
    HRESULT hr = E_PENDING;
    std::vector<BYTE> bytes;
    PeerMediaType type;
    bool unkNull = false;
    SNAPSHOT_FRAME_INFO info = EmptyInfo();
};

// The picture of a tagged frame, top row first, from the independent reference: its image is
// bottom-up for every layout but RGB with a negative height, which keeps its top-down rows.
std::vector<BYTE> PictureTopDown(const GUID &subtype, LONG width, LONG height, LONG index)
{
    const std::vector<BYTE> frame = TaggedFrame(subtype, width, height, index);
    const std::vector<BYTE> ref = ReferenceImage(subtype, width, height, frame.data());
    const LONG rows = height < 0 ? -height : height;
    const bool refTopDown = height < 0 && (subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32);
    std::vector<BYTE> picture(ref.size());
    for (LONG y = 0; y < rows; ++y)
        memcpy(&picture[size_t(y) * width * 3], &ref[size_t(refTopDown ? y : rows - 1 - y) * width * 3],
               size_t(width) * 3);
    return picture;
}

// What GetImage must write for a picture's rectangle in the request's layout.
std::vector<BYTE> Expected(const std::vector<BYTE> &picture, LONG width, const RECT &rc, const SNAPSHOT_REQUEST &r)
{
    const LONG w = rc.right - rc.left, h = rc.bottom - rc.top;
    const size_t bpp = r.dwPixelFormat == SNAPSHOT_PIXEL_BGRA32 ? 4 : 3;
    size_t pitch = size_t(w) * bpp;
    if (r.dwFlags & SNAPSHOT_REQ_DIB_ROWS)
        pitch = (pitch + 3) & ~size_t(3);
    std::vector<BYTE> out(pitch * h, 0);
    for (LONG i = 0; i < h; ++i)
    {
        const LONG y = rc.top + ((r.dwFlags & SNAPSHOT_REQ_TOP_DOWN) ? i : h - 1 - i);
        for (LONG x = 0; x < w; ++x)
        {
            const BYTE *px = &picture[(size_t(y) * width + rc.left + x) * 3];
            BYTE *o = &out[size_t(i) * pitch + size_t(x) * bpp];
            o[0] = px[0];
            o[1] = px[1];
            o[2] = px[2];
            if (bpp == 4)
                o[3] = 0xff;
        }
    }
    return out;
}

std::string Hex(HRESULT hr)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

// The hand-off tests' graph with TestSink downstream, and the extended interface beside the first.
class SnapshotControl2Test : public SnapshotExtendedTest
{
protected:
    void Build(const PeerMediaType &type, LONG cbBuffer = 0)
    {
        SnapshotHandoffTest::Build(type, Downstream::Sink, buffers, cbBuffer);
    }

    // A fresh graph whose source has this many buffers: with two the filter copies each frame,
    // with three it keeps the most recent sample instead.
    void Fresh(LONG cBuffers)
    {
        SnapshotExtendedTest::Fresh();
        buffers = cBuffers;
    }

    void Run()
    {
        const HRESULT hr = control->Run();
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << Hex(hr);
    }

    // GetImage on a worker, bounded, into a buffer of the header's size (or `capacity`).
    Image Get(const SNAPSHOT_REQUEST &request, LONG capacity = -1, DWORD bound = kBound)
    {
        Image image;
        BITMAPINFOHEADER query = {};
        if (capacity < 0)
        {
            image.hr = snap2->GetImage(&request, &query, nullptr, 0, nullptr);
            if (FAILED(image.hr))
                return image;
            capacity = LONG(query.biSizeImage);
        }
        image.bytes.assign(size_t(capacity) + 16, 0xcc); // 16 guard bytes past the capacity
        BoundedCall call(
            [&] { return snap2->GetImage(&request, &image.header, image.bytes.data(), DWORD(capacity), &image.info); });
        if (!call.Wait(bound))
        {
            ADD_FAILURE() << "GetImage did not return within " << bound << " ms";
            image.hr = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
            return image;
        }
        image.hr = call.Result();
        for (size_t i = size_t(capacity); i < image.bytes.size(); ++i)
            EXPECT_EQ(0xcc, image.bytes[i]) << "written past the buffer at " << i;
        image.bytes.resize(size_t(capacity));
        return image;
    }

    // Every frame from here on carries this type and fills it.
    void FramesCarry(const PeerMediaType &type)
    {
        source->SetFill([type](TestFrame &frame) {
            frame.actualLength = LONG(type.Get().lSampleSize);
            WriteSequenceTag(frame.data, frame.actualLength, frame.index);
            frame.attachType = true;
            frame.type = type;
        });
    }

    RawFrame Raw(const SNAPSHOT_REQUEST &request, DWORD bound = kBound)
    {
        RawFrame raw;
        AM_MEDIA_TYPE *pmt = nullptr;
        BYTE *data = nullptr;
        DWORD cb = 0;
        BoundedCall call([&] { return snap2->GetRawFrame(&request, &pmt, &data, &cb, &raw.info); });
        if (!call.Wait(bound))
        {
            ADD_FAILURE() << "GetRawFrame did not return within " << bound << " ms";
            raw.hr = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
            return raw;
        }
        raw.hr = call.Result();
        if (SUCCEEDED(raw.hr))
        {
            raw.bytes.assign(data, data + cb);
            raw.type = PeerMediaType(*pmt);
            raw.unkNull = pmt->pUnk == nullptr;
        }
        else
        {
            EXPECT_EQ(nullptr, pmt);
            EXPECT_EQ(nullptr, data);
            EXPECT_EQ(0u, cb);
        }
        PeerDeleteMediaType(pmt);
        CoTaskMemFree(data);
        return raw;
    }

    LONG buffers = 2;
};

// --- the interface ---------------------------------------------------------------------------

TEST_F(SnapshotControl2Test, BothInterfacesAreTheSameObject)
{
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(S_OK, snap2.As(&a));
    ASSERT_EQ(S_OK, snap.As(&b));
    EXPECT_EQ(a.Get(), b.Get());
    // The extended interface is the first one too: its first methods are ISnapshotControl's.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, static_cast<ISnapshotControl *>(snap2.Get())->GetFilterState(&state));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_FALSE(IsEqualGUID(IID_ISnapshotControl, IID_ISnapshotControl2));
}

// --- the image -------------------------------------------------------------------------------

// Every input layout x pixel format x row order x padding, against the closed forms; the default
// request gives exactly GetSnapshot's bytes where GetSnapshot's image is bottom-up.
TEST_F(SnapshotControl2Test, EveryLayoutFormatOrderAndPaddingMatchesTheReference)
{
    struct Layout
    {
        GUID subtype;
        LONG height;
    } const layouts[] = {{MEDIASUBTYPE_YUY2, 16},   {MEDIASUBTYPE_YV12, 16},  {MEDIASUBTYPE_RGB24, 16},
                         {MEDIASUBTYPE_RGB24, -16}, {MEDIASUBTYPE_RGB32, 16}, {MEDIASUBTYPE_RGB32, -16}};
    const LONG w = 30; // BGR24 rows of 90 bytes: packed and DIB rows differ
    const LONG index = 7;
    for (LONG pool : kPools)
        for (const Layout &l : layouts)
        {
            SCOPED_TRACE(::testing::Message()
                         << l.subtype.Data1 << " height " << l.height << ", " << pool << " buffers");
            Fresh(pool);
            Build(PeerVideoType(l.subtype, w, l.height));
            ASSERT_EQ(S_OK, control->Pause());
            source->SetFill([&](TestFrame &frame) { WriteSequenceTag(frame.data, frame.actualLength, index); });
            ASSERT_EQ(S_OK, source->PushFrame(1000));
            const std::vector<BYTE> picture = PictureTopDown(l.subtype, w, l.height, index);
            const LONG rows = l.height < 0 ? -l.height : l.height;
            const RECT whole = {0, 0, w, rows};
            for (DWORD format : {DWORD(SNAPSHOT_PIXEL_BGR24), DWORD(SNAPSHOT_PIXEL_BGRA32)})
                for (DWORD order : {DWORD(0), DWORD(SNAPSHOT_REQ_TOP_DOWN)})
                    for (DWORD rowsFlag : {DWORD(0), DWORD(SNAPSHOT_REQ_DIB_ROWS)})
                    {
                        const SNAPSHOT_REQUEST r = Request(format, order | rowsFlag);
                        SCOPED_TRACE(::testing::Message() << "format " << format << " flags " << r.dwFlags);
                        const Image image = Get(r);
                        ASSERT_EQ(S_OK, image.hr) << Hex(image.hr);
                        const std::vector<BYTE> expected = Expected(picture, w, whole, r);
                        EXPECT_EQ(expected, image.bytes);
                        EXPECT_EQ(DWORD(sizeof(BITMAPINFOHEADER)), image.header.biSize);
                        EXPECT_EQ(w, image.header.biWidth);
                        EXPECT_EQ(order ? -rows : rows, image.header.biHeight);
                        EXPECT_EQ(1, image.header.biPlanes);
                        EXPECT_EQ(format == SNAPSHOT_PIXEL_BGRA32 ? 32 : 24, image.header.biBitCount);
                        EXPECT_EQ(DWORD(BI_RGB), image.header.biCompression);
                        EXPECT_EQ(DWORD(expected.size()), image.header.biSizeImage);
                        EXPECT_TRUE(IsEqualGUID(l.subtype, image.info.subtypeInput));
                        EXPECT_EQ(w, image.info.lInputWidth);
                        EXPECT_EQ(l.height, image.info.lInputHeight);
                    }
            if (l.height > 0)
            {
                LONG size = 0;
                ASSERT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
                std::vector<BYTE> old(static_cast<size_t>(size));
                ASSERT_EQ(S_OK, snap->GetSnapshot(&size, old.data()));
                EXPECT_EQ(old, Get(Request()).bytes);
            }
        }
}

// The extended image honours the target rectangle's left and top edges; GetSnapshot keeps its
// rule (the first columns and rows) for the same connection.
TEST_F(SnapshotControl2Test, TargetRectangleOffsetsAreHonoured)
{
    struct Rect
    {
        GUID subtype;
        LONG height;
        RECT rc;
    } const cases[] = {{MEDIASUBTYPE_YUY2, 48, {10, 6, 50, 40}},
                       {MEDIASUBTYPE_YV12, 48, {7, 5, 63, 47}},
                       {MEDIASUBTYPE_RGB32, 48, {8, 4, 40, 30}},
                       {MEDIASUBTYPE_RGB24, -48, {33, 0, 64, 48}}};
    const LONG w = 64, index = 3;
    for (const Rect &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.subtype.Data1);
        TearDown();
        SetUp();
        PeerMediaType type = PeerVideoType(c.subtype, w, c.height);
        type.VideoInfo()->rcTarget = c.rc;
        Build(type);
        ASSERT_EQ(S_OK, control->Pause());
        source->SetFill([&](TestFrame &frame) { WriteSequenceTag(frame.data, frame.actualLength, index); });
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        const std::vector<BYTE> picture = PictureTopDown(c.subtype, w, c.height, index);
        for (DWORD flags : {DWORD(0), DWORD(SNAPSHOT_REQ_TOP_DOWN | SNAPSHOT_REQ_DIB_ROWS)})
        {
            const SNAPSHOT_REQUEST r = Request(SNAPSHOT_PIXEL_BGR24, flags);
            const Image image = Get(r);
            ASSERT_EQ(S_OK, image.hr) << Hex(image.hr);
            EXPECT_EQ(Expected(picture, w, c.rc, r), image.bytes);
            EXPECT_EQ(c.rc.right - c.rc.left, image.header.biWidth);
            EXPECT_EQ(c.rc.left, image.info.rcSource.left);
            EXPECT_EQ(c.rc.top, image.info.rcSource.top);
            EXPECT_EQ(c.rc.right, image.info.rcSource.right);
            EXPECT_EQ(c.rc.bottom, image.info.rcSource.bottom);
        }
        LONG size = 0;
        EXPECT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
        EXPECT_EQ((c.rc.right - c.rc.left) * (c.rc.bottom - c.rc.top) * 3, size);
    }
}

// --- the raw frame ---------------------------------------------------------------------------

TEST_F(SnapshotControl2Test, RawFrameIsTheFrameWithItsType)
{
    for (LONG pool : kPools)
    {
        SCOPED_TRACE(::testing::Message() << pool << " buffers");
        Fresh(pool);
        const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YV12, 30, 16);
        Build(type);
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        const RawFrame raw = Raw(Request());
        ASSERT_EQ(S_OK, raw.hr) << Hex(raw.hr);
        EXPECT_EQ(TaggedFrame(MEDIASUBTYPE_YV12, 30, 16, 1), raw.bytes);
        EXPECT_TRUE(PeerSameMediaType(type.Get(), raw.type.Get()));
        EXPECT_TRUE(raw.unkNull);
        EXPECT_EQ(DWORD(raw.bytes.size()), raw.info.cbFrame);
        EXPECT_EQ(2u, raw.info.ullFrameNumber);

        // A sample that carries another type: the raw frame comes in that type.
        const PeerMediaType rgb = PeerVideoType(MEDIASUBTYPE_RGB32, 10, 6);
        FramesCarry(rgb);
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        const RawFrame changed = Raw(Request());
        ASSERT_EQ(S_OK, changed.hr) << Hex(changed.hr);
        EXPECT_EQ(TaggedFrame(MEDIASUBTYPE_RGB32, 10, 6, 2), changed.bytes);
        EXPECT_TRUE(PeerSameMediaType(rgb.Get(), changed.type.Get()));
        // ... which the image of the connection's size cannot show.
        EXPECT_EQ(SNAPSHOT_E_FORMAT_CHANGED, Get(Request()).hr);
    }
}

// --- results ---------------------------------------------------------------------------------

TEST_F(SnapshotControl2Test, BadInputIsRefusedAndChangesNothing)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));

    SNAPSHOT_REQUEST bad[13];
    for (SNAPSHOT_REQUEST &r : bad)
        r = Request();
    bad[0].cbSize -= 4; // 8 less is the record without its colour field
    bad[9].dwReserved2 = 1;
    bad[10].dwColourMode = SNAPSHOT_COLOUR_BT2020_FULL + 1;
    bad[11].dwColourMode = SNAPSHOT_COLOUR_AUTO | (SNAPSHOT_COLOUR_BT2020_FULL + 1);
    bad[12].dwColourMode = SNAPSHOT_COLOUR_AUTO << 1;
    bad[1].cbSize += 8;
    bad[2].dwPixelFormat = 3;
    bad[3].dwPixelFormat = 0;
    bad[4].dwFlags = 0x100;
    bad[5].dwTimeoutMs = SNAPSHOT_TIMEOUT_MAX + 1;
    bad[6].dwFlags = SNAPSHOT_REQ_SKIP_FRAMES; // no frame count
    bad[7].dwFlags = SNAPSHOT_REQ_NOT_BEFORE;  // a warm-up cannot happen "now"
    bad[7].dwTimeoutMs = 0;
    bad[8].dwReserved = 1;
    std::vector<BYTE> buffer(32 * 16 * 4, 0xcc);
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i)
    {
        BITMAPINFOHEADER header;
        memset(&header, 0x5a, sizeof header);
        SNAPSHOT_FRAME_INFO info = EmptyInfo();
        EXPECT_EQ(E_INVALIDARG, snap2->GetImage(&bad[i], &header, buffer.data(), DWORD(buffer.size()), &info)) << i;
        EXPECT_EQ(E_INVALIDARG, snap2->GetImage(&bad[i], &header, nullptr, 0, nullptr)) << i;
        EXPECT_EQ(0x5a5a5a5au, header.biSize) << i;
        EXPECT_EQ(0x5a5a5a5au, info.dwFlags) << i;
        AM_MEDIA_TYPE *pmt = reinterpret_cast<AM_MEDIA_TYPE *>(1);
        BYTE *data = reinterpret_cast<BYTE *>(1);
        DWORD cb = 1;
        EXPECT_EQ(E_INVALIDARG, snap2->GetRawFrame(&bad[i], &pmt, &data, &cb, nullptr)) << i;
        EXPECT_EQ(nullptr, pmt);
        EXPECT_EQ(nullptr, data);
    }
    EXPECT_EQ(std::vector<BYTE>(32 * 16 * 4, 0xcc), buffer);

    const SNAPSHOT_REQUEST good = Request();
    SNAPSHOT_FRAME_INFO wrongInfo = EmptyInfo();
    wrongInfo.cbSize = sizeof wrongInfo - 4;
    BITMAPINFOHEADER header = {};
    EXPECT_EQ(E_INVALIDARG, snap2->GetImage(&good, &header, buffer.data(), DWORD(buffer.size()), &wrongInfo));
    EXPECT_EQ(E_POINTER, snap2->GetImage(&good, nullptr, buffer.data(), DWORD(buffer.size()), nullptr));
    AM_MEDIA_TYPE *pmt = nullptr;
    BYTE *data = nullptr;
    DWORD cb = 0;
    EXPECT_EQ(E_POINTER, snap2->GetRawFrame(&good, nullptr, &data, &cb, nullptr));
    EXPECT_EQ(E_POINTER, snap2->GetRawFrame(&good, &pmt, nullptr, &cb, nullptr));
    EXPECT_EQ(E_POINTER, snap2->GetRawFrame(&good, &pmt, &data, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, snap2->GetFormatCopy(nullptr));
    EXPECT_EQ(E_POINTER, snap2->GetFormatWarning(nullptr));
    EXPECT_EQ(E_POINTER, snap2->GetCounters(nullptr));
    SNAPSHOT_COUNTERS counters = {};
    counters.cbSize = sizeof counters + 8;
    EXPECT_EQ(E_INVALIDARG, snap2->GetCounters(&counters));

    // The filter is as it was: a good call still gives the frame, and a null request is the default.
    const Image image = Get(good);
    EXPECT_EQ(S_OK, image.hr);
    EXPECT_EQ(0, IdentifyImage(image.bytes, MEDIASUBTYPE_YUY2, 32, 16, 0, 0));
    BITMAPINFOHEADER byDefault = {};
    std::vector<BYTE> defaultImage(image.bytes.size());
    EXPECT_EQ(S_OK, snap2->GetImage(nullptr, &byDefault, defaultImage.data(), DWORD(defaultImage.size()), nullptr));
    EXPECT_EQ(image.bytes, defaultImage);
    EXPECT_EQ(0, memcmp(&byDefault, &image.header, sizeof byDefault));
    // The size queries counted nothing; each call with a buffer counted once.
    const SNAPSHOT_COUNTERS after = Counters(snap2.Get());
    EXPECT_EQ(13u * 2 + 1 + 1 + 3, after.aullFailures[SNAPSHOT_FAIL_INVALID_ARG]);
    EXPECT_EQ(2u, after.ullSnapshotsServed);
    EXPECT_EQ(E_POINTER, after.hrLastFailure);
}

// Each result, with the situation that gives it, and the counters that record it.
TEST_F(SnapshotControl2Test, EveryResultWithItsSituation)
{
    const SNAPSHOT_REQUEST r = Request();
    BITMAPINFOHEADER header = {};
    // Not connected: the size query says so too.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, snap2->GetImage(&r, &header, nullptr, 0, nullptr));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Get(r, 64).hr);
    EXPECT_EQ(VFW_E_NOT_CONNECTED, Raw(r).hr);

    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16), PeerFrameSize(MEDIASUBTYPE_YUY2, 64, 16));
    // Stopped.
    EXPECT_EQ(VFW_E_WRONG_STATE, Get(r).hr);
    EXPECT_EQ(VFW_E_WRONG_STATE, Raw(r).hr);
    // Stopped with the opt-in, before any frame: none to give.
    EXPECT_EQ(SNAPSHOT_E_NO_FRAME, Get(Request(SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_AFTER_STOP)).hr);

    ASSERT_EQ(S_OK, control->Pause());
    // The most recent frame now, when none has passed.
    EXPECT_EQ(SNAPSHOT_E_NO_FRAME, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0)).hr);
    // Too small a buffer: the header with the size needed, nothing written, no wait.
    Image small = Get(r, 32 * 16 * 3 - 1);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), small.hr);
    EXPECT_EQ(DWORD(32 * 16 * 3), small.header.biSizeImage);
    EXPECT_EQ(std::vector<BYTE>(32 * 16 * 3 - 1, 0xcc), small.bytes);

    // Running without frames: the caller's time-out.
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(VFW_E_TIMEOUT, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 200)).hr);
    EXPECT_EQ(VFW_E_TIMEOUT, Raw(Request(SNAPSHOT_PIXEL_BGR24, 0, 200)).hr);

    // A frame shorter than its format says.
    source->SetFill([](TestFrame &frame) {
        frame.actualLength = 32 * 16 * 2 - 2;
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
    });
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(SNAPSHOT_E_SHORT_FRAME, Get(Request(SNAPSHOT_PIXEL_BGRA32, 0, 0)).hr);

    // The stream changed its format: the frame is not the connection's size.
    const PeerMediaType wide = PeerVideoType(MEDIASUBTYPE_YUY2, 64, 16);
    FramesCarry(wide);
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(SNAPSHOT_E_FORMAT_CHANGED, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0)).hr);

    // Called on the streaming thread, from a downstream callback: at once, and the stream flows on.
    HRESULT onStream = E_PENDING;
    sink->SetCallback([&](IMediaSample *) {
        const SNAPSHOT_REQUEST wait = Request(SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX);
        BITMAPINFOHEADER h = {};
        std::vector<BYTE> b(64 * 16 * 3);
        onStream = snap2->GetImage(&wait, &h, b.data(), DWORD(b.size()), nullptr);
    });
    ASSERT_EQ(S_OK, source->PushFrame(2000));
    sink->SetCallback(nullptr);
    EXPECT_EQ(SNAPSHOT_E_STREAMING_THREAD, onStream);

    // A flush, then Stop, while a call waits far longer: each ends the wait at once.
    const auto waitLong = [&] {
        const SNAPSHOT_REQUEST longWait = Request(SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX);
        std::vector<BYTE> b(32 * 16 * 3);
        BITMAPINFOHEADER h = {};
        return snap2->GetImage(&longWait, &h, b.data(), DWORD(b.size()), nullptr);
    };
    {
        BoundedCall waiting(waitLong);
        ASSERT_TRUE(WaitRequestPending()) << "the call never waited";
        ASSERT_EQ(S_OK, source->DeliverBeginFlush());
        ASSERT_TRUE(waiting.Wait(kBound)) << "a flush left the call waiting";
        EXPECT_EQ(VFW_E_WRONG_STATE, waiting.Result());
        ASSERT_EQ(S_OK, source->DeliverEndFlush());
    }
    {
        BoundedCall waiting(waitLong);
        ASSERT_TRUE(WaitRequestPending()) << "the call never waited";
        // The filter's own Stop: Wine's graph pauses a running filter first, and a Pause answers
        // with the most recent frame.
        ASSERT_EQ(S_OK, filter->Stop());
        ASSERT_TRUE(waiting.Wait(kBound)) << "Stop left the call waiting";
        EXPECT_EQ(VFW_E_WRONG_STATE, waiting.Result());
    }

    const SNAPSHOT_COUNTERS c = Counters(snap2.Get());
    EXPECT_EQ(2u, c.aullFailures[SNAPSHOT_FAIL_NOT_CONNECTED]);
    EXPECT_EQ(4u, c.aullFailures[SNAPSHOT_FAIL_WRONG_STATE]);
    EXPECT_EQ(2u, c.aullFailures[SNAPSHOT_FAIL_NO_FRAME]);
    EXPECT_EQ(1u, c.aullFailures[SNAPSHOT_FAIL_BUFFER]);
    EXPECT_EQ(2u, c.aullFailures[SNAPSHOT_FAIL_TIMEOUT]);
    EXPECT_EQ(2u, c.aullFailures[SNAPSHOT_FAIL_FORMAT_CHANGED]);
    EXPECT_EQ(1u, c.aullFailures[SNAPSHOT_FAIL_STREAMING_THREAD]);
    EXPECT_EQ(0u, c.ullSnapshotsServed);
    EXPECT_EQ(VFW_E_WRONG_STATE, c.hrLastFailure);
    EXPECT_EQ(3u, c.ullFramesSeen);
}

// A connection that can never give an image says so in the size query, where GetSnapshot
// reports a size.
TEST_F(SnapshotControl2Test, AConnectionThatCanNeverGiveAnImageSaysWhy)
{
    struct Case
    {
        PeerMediaType type;
        HRESULT hr;
    };
    // YV12 of one row has no whole chroma row: no frame of it can be converted.
    PeerMediaType odd = PeerVideoType(MEDIASUBTYPE_YV12, 64, 1);
    PeerMediaType outside = PeerVideoType(MEDIASUBTYPE_YUY2, 640, 480);
    outside.VideoInfo()->rcTarget = {600, 0, 700, 480};
    const Case cases[] = {{odd, SNAPSHOT_E_NO_IMAGE}, {outside, SNAPSHOT_E_RECT_OUTSIDE}};
    for (const Case &c : cases)
    {
        TearDown();
        SetUp();
        Build(c.type);
        LONG size = 0;
        EXPECT_EQ(S_OK, snap->GetSnapshot(&size, nullptr));
        EXPECT_GT(size, 0);
        BITMAPINFOHEADER header;
        memset(&header, 0x5a, sizeof header);
        const SNAPSHOT_REQUEST r = Request();
        EXPECT_EQ(c.hr, snap2->GetImage(&r, &header, nullptr, 0, nullptr));
        EXPECT_EQ(0x5a5a5a5au, header.biSize);
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        EXPECT_EQ(c.hr, Get(r, 641 * 480 * 4).hr);
        // The raw frame has no image to make: it is there.
        EXPECT_EQ(S_OK, Raw(r).hr);
        EXPECT_EQ(1u, Counters(snap2.Get()).aullFailures[SNAPSHOT_FAIL_NO_IMAGE]);
        ASSERT_EQ(S_OK, control->Stop());
    }
}

// --- freshness and facts ---------------------------------------------------------------------

TEST_F(SnapshotControl2Test, FrameFactsTimesFlagsAndNumbers)
{
    Build(PeerVideoType(MEDIASUBTYPE_RGB32, 16, 8));
    ASSERT_NO_FATAL_FAILURE(Run());
    source->SetFill([](TestFrame &frame) {
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
        frame.syncPoint = frame.index % 2 == 0;
        frame.discontinuity = frame.index == 1;
        if (frame.index == 2)
            frame.setTimes = false;
    });
    const SNAPSHOT_REQUEST now = Request(SNAPSHOT_PIXEL_BGR24, 0, 0);
    for (LONG i = 0; i < 4; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        const RawFrame raw = Raw(now);
        ASSERT_EQ(S_OK, raw.hr) << i;
        EXPECT_EQ(i, ReadSequenceTag(raw.bytes.data(), LONG(raw.bytes.size())));
        EXPECT_EQ(ULONGLONG(i + 1), raw.info.ullFrameNumber) << i;
        DWORD flags = i % 2 == 0 ? SNAPSHOT_FRAME_SYNC_POINT : 0;
        if (i == 1)
            flags |= SNAPSHOT_FRAME_DISCONTINUITY;
        if (i != 2)
            flags |= SNAPSHOT_FRAME_START_SET | SNAPSHOT_FRAME_STOP_SET;
        EXPECT_EQ(flags, raw.info.dwFlags) << i;
        EXPECT_EQ(i == 2 ? 0 : i * kFrameTime, raw.info.rtStart) << i;
        EXPECT_EQ(i == 2 ? 0 : (i + 1) * kFrameTime, raw.info.rtStop) << i;
        EXPECT_EQ(0, raw.info.llMediaStart);
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, raw.info.subtypeInput));
        EXPECT_EQ(16, raw.info.lInputWidth);
        EXPECT_EQ(8, raw.info.lInputHeight);
    }
    // A new run numbers from 1 again; frames seen keep counting.
    ASSERT_EQ(S_OK, control->Stop());
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const Image image = Get(now);
    ASSERT_EQ(S_OK, image.hr);
    EXPECT_EQ(1u, image.info.ullFrameNumber);
    EXPECT_EQ(4 * kFrameTime, image.info.rtStart);
    const SNAPSHOT_COUNTERS c = Counters(snap2.Get());
    EXPECT_EQ(5u, c.ullFramesSeen);
    EXPECT_EQ(5u, c.ullSnapshotsServed);
    EXPECT_EQ(S_OK, c.hrLastFailure);
}

// Warm-up by count and by start time, in frames pushed one by one while the call waits.
TEST_F(SnapshotControl2Test, WarmUpByCountAndByTime)
{
    for (LONG pool : kPools)
    {
        SCOPED_TRACE(::testing::Message() << pool << " buffers");
        Fresh(pool);
        Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
        ASSERT_NO_FATAL_FAILURE(Run());
        struct WarmUp
        {
            DWORD flags;
            DWORD skip;
            LONG notBeforeIndex; // in frames after the first pushed while the call waits
            LONG expectedOffset;
        } const cases[] = {
            {SNAPSHOT_REQ_SKIP_FRAMES, 3, 0, 3},
            {SNAPSHOT_REQ_NOT_BEFORE, 0, 4, 4},
            {SNAPSHOT_REQ_SKIP_FRAMES | SNAPSHOT_REQ_NOT_BEFORE, 1, 2, 2}, // both: the later one rules
            {SNAPSHOT_REQ_SKIP_FRAMES | SNAPSHOT_REQ_NOT_BEFORE, 3, 1, 3},
        };
        for (const WarmUp &c : cases)
        {
            const LONG first = source->NextIndex();
            SNAPSHOT_REQUEST r = Request(SNAPSHOT_PIXEL_BGR24, c.flags, 5000);
            r.dwSkipFrames = c.skip;
            r.rtNotBefore = (first + c.notBeforeIndex) * kFrameTime;
            RawFrame raw;
            BoundedCall call([&] {
                raw = Raw(r, 8000);
                return raw.hr;
            });
            ASSERT_TRUE(WaitRequestPending()) << "the call's request is pending before the first frame";
            for (LONG i = 0; i < 6 && !call.Finished(); ++i)
            {
                ASSERT_EQ(S_OK, source->PushFrame(1000));
                Sleep(20);
            }
            ASSERT_TRUE(call.Wait(kBound));
            ASSERT_EQ(S_OK, raw.hr) << c.flags;
            EXPECT_EQ(first + c.expectedOffset, ReadSequenceTag(raw.bytes.data(), LONG(raw.bytes.size()))) << c.flags;
            EXPECT_EQ((first + c.expectedOffset) * kFrameTime, raw.info.rtStart);
        }
    }
}

// The last frame after Stop, only when asked for; the first interface still fails then.
TEST_F(SnapshotControl2Test, LastFrameAfterStop)
{
    for (LONG pool : kPools)
    {
        SCOPED_TRACE(::testing::Message() << pool << " buffers");
        Fresh(pool);
        Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
        ASSERT_NO_FATAL_FAILURE(Run());
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(S_OK, source->PushFrame(1000));
        ASSERT_EQ(S_OK, control->Stop());
        EXPECT_EQ(VFW_E_WRONG_STATE, Get(Request()).hr);
        const SNAPSHOT_REQUEST afterStop = Request(SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_AFTER_STOP);
        const Image image = Get(afterStop);
        ASSERT_EQ(S_OK, image.hr) << Hex(image.hr);
        EXPECT_EQ(4, IdentifyImage(image.bytes, MEDIASUBTYPE_YUY2, 32, 16, 0, 4));
        EXPECT_EQ(5u, image.info.ullFrameNumber);
        const RawFrame raw = Raw(afterStop);
        ASSERT_EQ(S_OK, raw.hr);
        EXPECT_EQ(TaggedFrame(MEDIASUBTYPE_YUY2, 32, 16, 4), raw.bytes);
        LONG size = 32 * 16 * 3;
        std::vector<BYTE> old(static_cast<size_t>(size));
        EXPECT_EQ(E_FAIL, snap->GetSnapshot(&size, old.data()));
    }
}

// After the end of the stream nothing waits for a frame that cannot come, until a flush (a seek)
// starts the stream again; a time-out of 0 still gives the last frame.
TEST_F(SnapshotControl2Test, AfterTheEndOfTheStreamCallsEndAtOnce)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, source->DeliverEndOfStream());

    EXPECT_EQ(VFW_E_WRONG_STATE, Get(Request(), -1, 1000).hr) << "waited for a frame after the end";
    const Image now = Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0));
    ASSERT_EQ(S_OK, now.hr) << Hex(now.hr);
    EXPECT_EQ(1u, now.info.ullFrameNumber);
    LONG size = 32 * 16 * 3;
    std::vector<BYTE> buffer(size_t(size), 0);
    EXPECT_EQ(E_FAIL, BoundedCall::Run(1000, [&] { return snap->GetSnapshot(&size, buffer.data()); }));
    ComPtr<ISnapshotPush> push;
    ASSERT_EQ(S_OK, filter.As(&push));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    EXPECT_EQ(VFW_E_WRONG_STATE, push->BeginImage(nullptr, event, &id));

    // A seek: the stream starts again, and a call waits for the new position's frame.
    ASSERT_EQ(S_OK, source->DeliverBeginFlush());
    ASSERT_EQ(S_OK, source->DeliverEndFlush());
    ASSERT_EQ(S_OK, push->BeginImage(nullptr, event, &id));
    Image later;
    later.bytes.assign(size_t(size), 0);
    BoundedCall call([&] { return snap2->GetImage(nullptr, &later.header, later.bytes.data(), DWORD(size), nullptr); });
    // Running: the call takes a frame that comes after it, so frames keep coming.
    source->StartPushing(-1, 5);
    ASSERT_TRUE(call.Wait(kBound));
    source->StopPushing(2000);
    EXPECT_EQ(S_OK, call.Result());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kBound));
    BITMAPINFOHEADER header = {};
    EXPECT_EQ(S_OK, push->EndImage(id, &header, later.bytes.data(), DWORD(size), nullptr));
    CloseHandle(event);
}

// After a flush (a paused seek) or a new run the frame from before is of a position the stream
// has left: the extended calls wait for the first frame after it, and a time-out of 0 finds none.
// GetSnapshot answers as it always did.
TEST_F(SnapshotControl2Test, AFlushOrANewRunMakesTheEarlierFrameStale)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0)).hr);

    ASSERT_EQ(S_OK, source->DeliverBeginFlush());
    ASSERT_EQ(S_OK, source->DeliverEndFlush());
    EXPECT_EQ(SNAPSHOT_E_NO_FRAME, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0)).hr) << "the frame from before the seek";
    LONG size = 32 * 16 * 3;
    std::vector<BYTE> old(size_t(size), 0);
    EXPECT_EQ(S_OK, snap->GetSnapshot(&size, old.data()));
    ComPtr<ISnapshotPush> push;
    ASSERT_EQ(S_OK, filter.As(&push));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(nullptr, event, &id));
    Image image;
    image.bytes.assign(size_t(size), 0);
    BoundedCall call(
        [&] { return snap2->GetImage(nullptr, &image.header, image.bytes.data(), DWORD(size), &image.info); });
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(call.Wait(kBound));
    ASSERT_EQ(S_OK, call.Result());
    EXPECT_EQ(2u, image.info.ullFrameNumber) << "answered with the frame from before the seek";
    EXPECT_EQ(1, IdentifyImage(image.bytes, MEDIASUBTYPE_YUY2, 32, 16, 0, 1));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, kBound));
    BITMAPINFOHEADER header = {};
    SNAPSHOT_FRAME_INFO info = EmptyInfo();
    EXPECT_EQ(S_OK, push->EndImage(id, &header, image.bytes.data(), DWORD(size), &info));
    EXPECT_EQ(2u, info.ullFrameNumber);

    // Stop and Pause again: a new run.
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
    EXPECT_EQ(S_OK, Get(Request(SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_AFTER_STOP)).hr) << "stopped: the last frame";
    ASSERT_EQ(S_OK, control->Pause());
    EXPECT_EQ(SNAPSHOT_E_NO_FRAME, Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0)).hr) << "the frame of the run before";
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const Image first = Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0));
    ASSERT_EQ(S_OK, first.hr);
    EXPECT_EQ(1u, first.info.ullFrameNumber);
    CloseHandle(event);
}

// A time-out of 0 gives the most recent frame in any state that has one; the bound is accepted.
TEST_F(SnapshotControl2Test, TimeOutZeroAndTheBound)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
    ASSERT_NO_FATAL_FAILURE(Run());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const Image now = Get(Request(SNAPSHOT_PIXEL_BGR24, 0, 0));
    ASSERT_EQ(S_OK, now.hr);
    EXPECT_EQ(1, IdentifyImage(now.bytes, MEDIASUBTYPE_YUY2, 32, 16, 0, 1));
    ASSERT_EQ(S_OK, control->Pause());
    // Paused: the most recent frame at once, however long the caller would wait.
    const Image paused = Get(Request(SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX), -1, 3000);
    ASSERT_EQ(S_OK, paused.hr);
    EXPECT_EQ(1, IdentifyImage(paused.bytes, MEDIASUBTYPE_YUY2, 32, 16, 0, 1));
}

// A Pause answers a waiting call with the most recent frame; a call with a warm-up waits on
// for frames to come.
TEST_F(SnapshotControl2Test, APauseAnswersAWaitingCallUnlessItWarmsUp)
{
    for (LONG pool : kPools)
    {
        SCOPED_TRACE(::testing::Message() << pool << " buffers");
        Fresh(pool);
        Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
        ASSERT_NO_FATAL_FAILURE(Run());
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        RawFrame plain, warm;
        BoundedCall waitPlain([&] {
            plain = Raw(Request(SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX), 8000);
            return plain.hr;
        });
        ASSERT_TRUE(WaitRequestPending());
        ASSERT_EQ(S_OK, control->Pause());
        ASSERT_TRUE(waitPlain.Wait(kBound)) << "a Pause left the call waiting";
        ASSERT_EQ(S_OK, plain.hr);
        EXPECT_EQ(0, ReadSequenceTag(plain.bytes.data(), LONG(plain.bytes.size())));

        ASSERT_NO_FATAL_FAILURE(Run());
        SNAPSHOT_REQUEST r = Request(SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_SKIP_FRAMES, 8000);
        r.dwSkipFrames = 1;
        BoundedCall waitWarm([&] {
            warm = Raw(r, 10000);
            return warm.hr;
        });
        ASSERT_TRUE(WaitRequestPending());
        ASSERT_EQ(S_OK, source->PushFrame(1000)); // frame 1, passed by
        ASSERT_EQ(S_OK, control->Pause());
        EXPECT_FALSE(waitWarm.Wait(300)) << "a Pause answered a call that warms up";
        ASSERT_EQ(S_OK, source->PushFrame(1000)); // frame 2, paused: taken
        ASSERT_TRUE(waitWarm.Wait(kBound));
        ASSERT_EQ(S_OK, warm.hr);
        EXPECT_EQ(2, ReadSequenceTag(warm.bytes.data(), LONG(warm.bytes.size())));
    }
}

// --- application conveniences ----------------------------------------------------------------

TEST_F(SnapshotControl2Test, FormatCopyIsWholeWhileSetFormatReplacesIt)
{
    const PeerMediaType a = PeerVideoType(MEDIASUBTYPE_YUY2, 320, 240);
    const PeerMediaType b = PeerVideoType(MEDIASUBTYPE_RGB24, 176, -144, true);
    std::atomic<bool> stop(false);
    std::thread setter([&] {
        for (int i = 0; !stop; ++i)
            snap2->SetFormat(i % 3 == 0 ? &a.Get() : i % 3 == 1 ? &b.Get() : nullptr);
    });
    for (int i = 0; i < 3000; ++i)
    {
        AM_MEDIA_TYPE *pmt = nullptr;
        ASSERT_EQ(S_OK, snap2->GetFormatCopy(&pmt));
        ASSERT_NE(nullptr, pmt);
        const bool empty = IsEqualGUID(GUID_NULL, pmt->majortype) && pmt->cbFormat == 0 && !pmt->pbFormat;
        ASSERT_TRUE(empty || PeerSameMediaType(a.Get(), *pmt) || PeerSameMediaType(b.Get(), *pmt)) << i;
        PeerDeleteMediaType(pmt);
    }
    stop = true;
    setter.join();
    // The lent record of the first interface is still the filter's own.
    AM_MEDIA_TYPE *lent = nullptr;
    AM_MEDIA_TYPE *copy = nullptr;
    ASSERT_EQ(S_OK, snap2->SetFormat(&b.Get()));
    ASSERT_EQ(S_OK, snap2->GetFormat(&lent));
    ASSERT_EQ(S_OK, snap2->GetFormatCopy(&copy));
    EXPECT_NE(lent, copy);
    EXPECT_NE(lent->pbFormat, copy->pbFormat);
    EXPECT_TRUE(PeerSameMediaType(*lent, *copy));
    PeerDeleteMediaType(copy);
}

// The warning switch, with a real message box when it is on and none when it is off.
TEST_F(SnapshotControl2Test, WarningSwitchShowsOrSilencesSetFormatsBox)
{
    Build(PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16));
    source->SetQueryAcceptResult(S_FALSE);
    const PeerMediaType other = PeerVideoType(MEDIASUBTYPE_RGB32, 32, 16);
    BOOL show = FALSE;
    EXPECT_EQ(S_OK, snap2->GetFormatWarning(&show));
    EXPECT_TRUE(show);
    {
        WindowWatcher watcher("Format Selection", 5000);
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, snap2->SetFormat(&other.Get()));
        ASSERT_TRUE(watcher.Join(5000));
        EXPECT_TRUE(watcher.Found());
        EXPECT_EQ("Upstream filter cannot provide this type", watcher.Text());
    }
    EXPECT_EQ(S_OK, snap2->SetFormatWarning(FALSE));
    EXPECT_EQ(S_OK, snap2->GetFormatWarning(&show));
    EXPECT_FALSE(show);
    {
        WindowWatcher watcher("Format Selection", 1500);
        BoundedCall call([&] { return snap2->SetFormat(&other.Get()); });
        ASSERT_TRUE(call.Wait(1000)) << "SetFormat waited for a window";
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, call.Result());
        ASSERT_TRUE(watcher.Join(5000));
        EXPECT_FALSE(watcher.Found());
    }
    // Nothing was forced by either refusal.
    AM_MEDIA_TYPE *copy = nullptr;
    ASSERT_EQ(S_OK, snap2->GetFormatCopy(&copy));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, copy->majortype));
    PeerDeleteMediaType(copy);
    // On again: the box is back.
    EXPECT_EQ(S_OK, snap2->SetFormatWarning(TRUE));
    WindowWatcher watcher("Format Selection", 5000);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, snap2->SetFormat(&other.Get()));
    ASSERT_TRUE(watcher.Join(5000));
    EXPECT_TRUE(watcher.Found());
}

// --- stress ----------------------------------------------------------------------------------

// Both interfaces from several threads while the stream switches between two sizes: every call
// ends with one of its documented results, and every image and raw frame is one whole frame.
TEST_F(SnapshotControl2Test, ConcurrentCallsOfBothInterfacesWhileTheFormatChanges)
{
    for (LONG pool : kPools)
    {
        SCOPED_TRACE(::testing::Message() << pool << " buffers");
        Fresh(pool);
        const LONG w = 32, h = 16;
        const PeerMediaType a = PeerVideoType(MEDIASUBTYPE_YUY2, w, h);
        const PeerMediaType b = PeerVideoType(MEDIASUBTYPE_YUY2, w * 2, h);
        Build(a, PeerFrameSize(MEDIASUBTYPE_YUY2, w * 2, h));
        source->SetFill([&](TestFrame &frame) {
            // Frames 0-3 in a, 4-7 in b, ...; the first of each four carries its type.
            const PeerMediaType &type = (frame.index / 4) % 2 == 0 ? a : b;
            frame.actualLength = LONG(type.Get().lSampleSize);
            WriteSequenceTag(frame.data, frame.actualLength, frame.index);
            if (frame.index % 4 == 0 && frame.index > 0)
            {
                frame.attachType = true;
                frame.type = type;
            }
        });
        ASSERT_NO_FATAL_FAILURE(Run());
        source->StartPushing(-1, 2);

        std::atomic<int> faults(0), images(0), raws(0);
        auto fault = [&](const char *what, HRESULT hr) {
            ADD_FAILURE() << what << " " << Hex(hr);
            ++faults;
        };
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            for (int i = 0; i < 60; ++i)
            {
                LONG size = w * h * 3;
                std::vector<BYTE> image(static_cast<size_t>(size));
                const HRESULT hr = snap->GetSnapshot(&size, image.data());
                if (hr == S_OK &&
                    IdentifyImage(image, MEDIASUBTYPE_YUY2, w, h, source->NextIndex() - 64, source->NextIndex()) < 0)
                    fault("GetSnapshot image", hr);
                else if (hr != S_OK && hr != E_FAIL)
                    fault("GetSnapshot", hr);
            }
        });
        for (DWORD format : {DWORD(SNAPSHOT_PIXEL_BGR24), DWORD(SNAPSHOT_PIXEL_BGRA32)})
            threads.emplace_back([&, format] {
                for (int i = 0; i < 60; ++i)
                {
                    const SNAPSHOT_REQUEST r = Request(format, i % 2 ? SNAPSHOT_REQ_TOP_DOWN : 0, i % 3 ? 1000 : 0);
                    BITMAPINFOHEADER header = {};
                    std::vector<BYTE> image(size_t(w) * h * 4);
                    const HRESULT hr = snap2->GetImage(&r, &header, image.data(), DWORD(image.size()), nullptr);
                    if (hr == S_OK)
                    {
                        ++images;
                        image.resize(header.biSizeImage);
                        const RECT whole = {0, 0, w, h};
                        bool matched = false;
                        for (LONG k = source->NextIndex(); k >= 0 && k > source->NextIndex() - 64 && !matched; --k)
                            matched = Expected(PictureTopDown(MEDIASUBTYPE_YUY2, w, h, k), w, whole, r) == image;
                        if (!matched)
                            fault("GetImage image", hr);
                    }
                    else if (hr != SNAPSHOT_E_FORMAT_CHANGED && hr != VFW_E_TIMEOUT && hr != SNAPSHOT_E_NO_FRAME)
                        fault("GetImage", hr);
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                const SNAPSHOT_REQUEST r = Request(SNAPSHOT_PIXEL_BGR24, 0, i % 2 ? 1000 : 0);
                AM_MEDIA_TYPE *pmt = nullptr;
                BYTE *data = nullptr;
                DWORD cb = 0;
                const HRESULT hr = snap2->GetRawFrame(&r, &pmt, &data, &cb, nullptr);
                if (hr == S_OK)
                {
                    ++raws;
                    const LONG tag = ReadSequenceTag(data, LONG(cb));
                    const PeerMediaType &expected = (tag / 4) % 2 == 0 ? a : b;
                    if (tag < 0 || cb != expected.Get().lSampleSize || !PeerSameMediaType(expected.Get(), *pmt))
                        fault("GetRawFrame frame", hr);
                }
                else if (hr != SNAPSHOT_E_FORMAT_CHANGED && hr != VFW_E_TIMEOUT && hr != SNAPSHOT_E_NO_FRAME)
                    fault("GetRawFrame", hr);
                PeerDeleteMediaType(pmt);
                CoTaskMemFree(data);
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
            {
                SNAPSHOT_COUNTERS c = {};
                c.cbSize = sizeof c;
                AM_MEDIA_TYPE *pmt = nullptr;
                if (snap2->GetCounters(&c) != S_OK || snap2->GetFormatCopy(&pmt) != S_OK)
                    fault("GetCounters or GetFormatCopy", E_FAIL);
                PeerDeleteMediaType(pmt);
                // Refused while running, under the same lock the snapshots take.
                if (i % 100 == 0 && snap2->SetFormat(&b.Get()) != E_UNEXPECTED)
                    fault("SetFormat", E_FAIL);
            }
        });
        for (std::thread &t : threads)
            t.join();
        ASSERT_TRUE(source->StopPushing(2000));
        EXPECT_EQ(0, faults.load());
        EXPECT_GT(images.load(), 0);
        EXPECT_GT(raws.load(), 0);
        const SNAPSHOT_COUNTERS c = Counters(snap2.Get());
        EXPECT_EQ(ULONGLONG(images.load() + raws.load()), c.ullSnapshotsServed);
    }
}
} // namespace
