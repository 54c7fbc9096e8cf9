// Compressed camera frames (MJPG) under Wine, in Wine's filter graph: TestSource -> the filter ->
// TestSink. The opt-in and what it leaves as it was; JPEG frames encoded by WIC, with and without
// Huffman tables, through every snapshot path against the codec's own decode; the colour modes,
// which do not change a JPEG frame's image; frames that cannot be decoded, which fail the call
// that asked and nothing else; and thousands of damaged frames.
#include "SnapshotHandoffFixture.h"

#include "JpegFrameDecoder.h"
#include "JpegFrameEncoder.h"
#include "JpegTestPictures.h"
#include "PeerMediaType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace
{
// The odd width is deliberate in its effect: 29 is no multiple of the 8-pixel JPEG block, so the
// last block of a row is only partly used, and a BGR24 row is 87 bytes, so packed rows and DIB
// rows (88 bytes) differ.
const LONG W = 29, H = 12;
// GetSnapshot's size with packed rows: 29 * 12 * 3 = 1044 bytes.
const LONG kPacked = W * H * 3;
const LONG kBuffer = 64 * 1024; // the pool's buffers: far more than any frame here
const DWORD MJPG_FOURCC = MAKEFOURCC('M', 'J', 'P', 'G');

// An MJPG type as cameras describe their modes: biSizeImage the largest frame, not this one's.
PeerMediaType MjpgType(bool bVideoInfo2 = false, DWORD compression = MJPG_FOURCC, LONG w = W, LONG h = H)
{
    PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, w, h, bVideoInfo2);
    // The bitmap header sits at a different offset in each of the two blocks, so the cast must
    // match the kind of block that was asked for.
    BITMAPINFOHEADER *pbih = bVideoInfo2 ? &reinterpret_cast<VIDEOINFOHEADER2 *>(type.Get().pbFormat)->bmiHeader
                                         : &reinterpret_cast<VIDEOINFOHEADER *>(type.Get().pbFormat)->bmiHeader;
    pbih->biBitCount = 24;
    // A parameter so that a test can pair MJPG's subtype with a foreign compression.
    pbih->biCompression = compression;
    pbih->biSizeImage = DWORD(kBuffer);
    type.Get().subtype = MEDIASUBTYPE_MJPG;
    // Compressed frames vary in length, so the type promises no fixed sample size.
    type.Get().bFixedSizeSamples = FALSE;
    type.Get().lSampleSize = 0;
    return type;
}

// A w x h test picture as a JPEG. Different shifts give different pictures; without bTables the
// Huffman tables are removed, as many cameras leave them out of MJPG frames and count on the
// decoder to know the standard ones.
std::vector<uint8_t> EncodeFrame(LONG w, LONG h, bool bTables, int shift = 0)
{
    uint32_t cbStride = 0;
    const std::vector<uint8_t> picture = MakeJpegTestPicture(w, h, &cbStride, shift);
    std::vector<uint8_t> frame;
    EXPECT_EQ(S_OK, EncodeJpegFrame(picture.data(), cbStride, w, h, 0.9f, &frame));
    if (!bTables)
        EXPECT_TRUE(DropJpegHuffmanTables(&frame));
    return frame;
}

// The codec's own picture of the frame as GetSnapshot lays it out: BGR24, bottom-up, packed.
std::vector<BYTE> Reference(const std::vector<uint8_t> &frame)
{
    CJpegFrameDecoder decoder;
    // Always decodes at the size of the connected type, so this serves frames of W x H only.
    EXPECT_EQ(JPEG_DECODE_OK, decoder.Decode(frame.data(), uint32_t(frame.size()), W, H));
    std::vector<BYTE> image(static_cast<size_t>(kPacked));
    // After a failed decode the caller gets an image of zeros; the EXPECT above has already
    // recorded the failure.
    if (!decoder.Picture())
        return image;
    // The rows are taken in the decoder's own order, without a flip. Just the stride's padding is
    // dropped, leaving 87 bytes per row.
    for (LONG y = 0; y < H; ++y)
        memcpy(&image[size_t(y) * W * 3], decoder.Picture() + size_t(y) * decoder.PictureStride(), size_t(W) * 3);
    return image;
}

// Keeps a copy of every image the filter delivers. The mutex guards the list because OnFrame may
// run on another thread than the test that reads it.
class RecordingCallback : public ISnapshotCallback
{
public:
    // Returns a copy made under the lock, so the caller can look at it while further frames
    // arrive.
    std::vector<std::vector<BYTE>> Images()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_images;
    }
    // Polls until n images are there or boundMs have passed. The unsigned difference stays right
    // when GetTickCount wraps round to 0.
    bool WaitImages(size_t n, DWORD boundMs)
    {
        const DWORD start = GetTickCount();
        while (Images().size() < n)
        {
            if (GetTickCount() - start > boundMs)
                return false;
            Sleep(2);
        }
        return true;
    }
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISnapshotCallback)
        {
            *ppv = static_cast<ISnapshotCallback *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    // Counts but does not delete: the object is a local variable of the test and lives until its
    // scope ends.
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&m_refs)); }
    STDMETHODIMP OnFrame(const BITMAPINFOHEADER *pHeader, const BYTE *pImage, const SNAPSHOT_FRAME_INFO *) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied here because the test reads the image after this call has returned.
        m_images.emplace_back(pImage, pImage + pHeader->biSizeImage);
        return S_OK;
    }

private:
    // Starts at 1 for the test's own hold on the object.
    volatile LONG m_refs = 1;
    std::mutex m_mutex;
    std::vector<std::vector<BYTE>> m_images;
};

// Adds the push interface and an event to the extended fixture, and helpers that fetch the current
// frame through each of the newer calls.
class SnapshotMjpgTest : public SnapshotExtendedTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since it provides the filter that is queried in the next line.
        ASSERT_NO_FATAL_FAILURE(SnapshotExtendedTest::SetUp());
        ASSERT_EQ(S_OK, filter.As(&push));
        // Manual-reset and initially unsignalled: it stays set after a wait, so Pushed resets it
        // before each use.
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, event);
    }
    void TearDown() override
    {
        // The callback is unregistered and the interface released before the base takes the graph
        // down. The check covers a SetUp that stopped before push was set.
        if (push)
            push->UnregisterCallback();
        push.Reset();
        SnapshotExtendedTest::TearDown();
        // Closed after the base's teardown, so the handle outlives the graph whose filter was
        // given it.
        if (event)
            CloseHandle(event);
        event = nullptr;
    }

    // Opted in, connected with type and paused, ready for frames.
    void Connect(const PeerMediaType &type)
    {
        // The bit must be set before Build, because the input refuses MJPG without it.
        ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(SNAPSHOT_LAYOUT_MJPG));
        // The pool gets three buffers, a number the last test of this file counts on.
        ASSERT_NO_FATAL_FAILURE(Build(type, Downstream::Sink, 3, kBuffer));
        ASSERT_EQ(S_OK, control->Pause());
    }

    // Sends one frame of exactly its own length.
    void Send(const std::vector<uint8_t> &frame)
    {
        source->SetFill([frame](TestFrame &f) {
            ASSERT_LE(LONG(frame.size()), f.size);
            memcpy(f.data, frame.data(), frame.size());
            // The buffer is 64 KB and a frame far shorter; the actual length marks where the JPEG
            // ends.
            f.actualLength = LONG(frame.size());
        });
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    }

    // Asks twice: first without a buffer for the header, then with one of biSizeImage bytes. A
    // frame that cannot be decoded already fails the first call, so it causes one failure and not
    // two.
    HRESULT Image(const SNAPSHOT_REQUEST *pRequest, std::vector<BYTE> *pImage, SNAPSHOT_FRAME_INFO *pInfo = nullptr)
    {
        BITMAPINFOHEADER header = {};
        HRESULT hr = snap2->GetImage(pRequest, &header, nullptr, 0, nullptr);
        if (FAILED(hr))
            return hr;
        // The fill value makes bytes the call leaves unwritten show up in the comparison.
        pImage->assign(header.biSizeImage, 0xcc);
        return snap2->GetImage(pRequest, &header, pImage->data(), DWORD(pImage->size()), pInfo);
    }

    // The same picture by the asynchronous way: begin, wait for the event, then EndImage once for
    // the size and once for the bytes. A decode failure comes back as the HRESULT of whichever
    // step reports it.
    HRESULT Pushed(std::vector<BYTE> *pImage)
    {
        // Without the reset, the signal of an earlier request would end the wait at once.
        ResetEvent(event);
        DWORD id = 0;
        HRESULT hr = push->BeginImage(nullptr, event, &id);
        if (FAILED(hr))
            return hr;
        if (WaitForSingleObject(event, kSnapshotBound) != WAIT_OBJECT_0)
            return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
        BITMAPINFOHEADER header = {};
        // This call only asks for the header, and the request survives it: the same id is used
        // again below to fetch the image.
        hr = push->EndImage(id, &header, nullptr, 0, nullptr);
        if (FAILED(hr))
            return hr;
        pImage->assign(header.biSizeImage, 0xcc);
        return push->EndImage(id, &header, pImage->data(), DWORD(pImage->size()), nullptr);
    }

    SNAPSHOT_COUNTERS Counters()
    {
        SNAPSHOT_COUNTERS c = {};
        // The structure's size has to be filled in before the call.
        c.cbSize = sizeof c;
        EXPECT_EQ(S_OK, snap2->GetCounters(&c));
        return c;
    }

    ComPtr<ISnapshotPush> push;
    HANDLE event = nullptr;
};

TEST_F(SnapshotMjpgTest, OnlyItsOwnBitLetsMjpgIn)
{
    ASSERT_EQ(S_OK, filter->FindPin(L"In", input.GetAddressOf()));
    // Cameras use either format block, so both must give the same answer.
    const PeerMediaType types[] = {MjpgType(false), MjpgType(true)};
    const PeerMediaType notMjpg = MjpgType(false, BI_RGB);
    // YUY2 stores pixels in pairs, so the odd width is raised to 30.
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, W + 1, H);
    // The second row is the telling one: SNAPSHOT_LAYOUT_ALL does not include MJPG, so a caller
    // who accepts all the uncompressed layouts still gets no compressed frames.
    const struct
    {
        DWORD bits;
        HRESULT mjpg;
    } cases[] = {
        {0, S_FALSE},
        {SNAPSHOT_LAYOUT_ALL, S_FALSE},
        {SNAPSHOT_LAYOUT_MJPG, S_OK},
        {SNAPSHOT_LAYOUT_ALL | SNAPSHOT_LAYOUT_MJPG, S_OK},
    };
    for (const auto &c : cases)
    {
        ASSERT_EQ(S_OK, snap2->SetAcceptedLayouts(c.bits)) << c.bits;
        for (const PeerMediaType &t : types)
            EXPECT_EQ(c.mjpg, input->QueryAccept(t.Ptr())) << "bits " << c.bits;
        EXPECT_EQ(S_FALSE, input->QueryAccept(notMjpg.Ptr())) << "MJPG's subtype without its compression";
        EXPECT_EQ(S_OK, input->QueryAccept(yuy2.Ptr())) << "the four stay";
    }
    EXPECT_EQ(E_INVALIDARG, snap2->SetAcceptedLayouts(SNAPSHOT_LAYOUT_MJPG << 1));
    // Expects the bits of the last row above, which were in force when the value was refused.
    DWORD bits = 0;
    EXPECT_EQ(S_OK, snap2->GetAcceptedLayouts(&bits));
    EXPECT_EQ(DWORD(SNAPSHOT_LAYOUT_ALL | SNAPSHOT_LAYOUT_MJPG), bits) << "a refused value changes nothing";
}

TEST_F(SnapshotMjpgTest, EveryPathGivesTheDecodedPictureOfTheFrameAsItCame)
{
    for (bool bVideoInfo2 : {false, true})
        for (bool bTables : {true, false})
        {
            SCOPED_TRACE(std::string(bVideoInfo2 ? "VIDEOINFOHEADER2" : "VIDEOINFOHEADER") +
                         (bTables ? ", tables" : ", no tables"));
            // Every combination needs an unconnected input for the opt-in, hence a new graph.
            Fresh();
            ASSERT_NO_FATAL_FAILURE(Connect(MjpgType(bVideoInfo2)));
            RecordingCallback callback;
            // Registered before the frame is sent, so the callback sees it.
            ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
            const std::vector<uint8_t> frame = EncodeFrame(W, H, bTables);
            ASSERT_NO_FATAL_FAILURE(Send(frame));
            const std::vector<BYTE> expected = Reference(frame);

            std::vector<BYTE> image;
            ASSERT_EQ(S_OK, Snapshot(&image, kPacked));
            EXPECT_EQ(expected, image) << "GetSnapshot";

            SNAPSHOT_FRAME_INFO info = {};
            info.cbSize = sizeof info;
            ASSERT_EQ(S_OK, Image(nullptr, &image, &info));
            EXPECT_EQ(expected, image) << "GetImage";
            EXPECT_EQ(MEDIASUBTYPE_MJPG, info.subtypeInput);
            EXPECT_EQ(DWORD(frame.size()), info.cbFrame) << "the sample's length, not biSizeImage";

            // Top-down BGRA32 with DIB rows: the same pixels, placed by the request.
            SNAPSHOT_REQUEST r = {sizeof r, SNAPSHOT_PIXEL_BGRA32, SNAPSHOT_REQ_TOP_DOWN | SNAPSHOT_REQ_DIB_ROWS,
                                  SNAPSHOT_TIMEOUT_DEFAULT, 0, 0, 0, 0, 0};
            ASSERT_EQ(S_OK, Image(&r, &image));
            // Rows of 29 * 4 = 116 bytes are already a multiple of four, so the DIB rows requested
            // add no padding here.
            ASSERT_EQ(size_t(W) * H * 4, image.size());
            for (LONG y = 0; y < H; ++y)
                for (LONG x = 0; x < W; ++x)
                {
                    // Row y from the top is row H - 1 - y of the bottom-up reference: for y = 0
                    // that is row 11, at byte 11 * 87 = 957.
                    const BYTE *want = &expected[(size_t(H - 1 - y) * W + x) * 3];
                    const BYTE *got = &image[(size_t(y) * W + x) * 4];
                    ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == 0xff)
                        << "pixel " << x << ", " << y;
                }

            std::vector<BYTE> pushed;
            ASSERT_EQ(S_OK, Pushed(&pushed));
            EXPECT_EQ(expected, pushed) << "BeginImage";
            // The callback may still be on its way when the other calls have returned, so the test
            // waits for it.
            ASSERT_TRUE(callback.WaitImages(1, kSnapshotBound));
            EXPECT_EQ(expected, callback.Images()[0]) << "the frame callback";
            // Done while callback is still in scope, since the filter was given a pointer to a
            // local object.
            ASSERT_EQ(S_OK, push->UnregisterCallback());

            AM_MEDIA_TYPE *pmt = nullptr;
            BYTE *pData = nullptr;
            DWORD cbData = 0;
            // Both the media type and the bytes are allocated for the caller, who frees them
            // below.
            ASSERT_EQ(S_OK, snap2->GetRawFrame(nullptr, &pmt, &pData, &cbData, nullptr));
            EXPECT_EQ(frame, std::vector<uint8_t>(pData, pData + cbData)) << "the JPEG bytes as they came";
            EXPECT_EQ(MEDIASUBTYPE_MJPG, pmt->subtype);
            CoTaskMemFree(pData);
            DeleteMediaType(pmt);
            ASSERT_EQ(S_OK, control->Stop());
        }
}

// JFIF defines the colours of a JPEG frame: no colour mode changes its image, and none is refused.
TEST_F(SnapshotMjpgTest, ColourModesLeaveTheImageAsTheFrameDefinesIt)
{
    ASSERT_NO_FATAL_FAILURE(Connect(MjpgType(true)));
    const std::vector<uint8_t> frame = EncodeFrame(W, H, false);
    ASSERT_NO_FATAL_FAILURE(Send(frame));
    const std::vector<BYTE> expected = Reference(frame);
    // The last entry combines "auto" with a fallback mode, which must be accepted too.
    const DWORD modes[] = {SNAPSHOT_COLOUR_AS_SPECIFIED,   SNAPSHOT_COLOUR_BT601_LIMITED, SNAPSHOT_COLOUR_BT709_LIMITED,
                           SNAPSHOT_COLOUR_BT709_FULL,     SNAPSHOT_COLOUR_BT2020_LIMITED, SNAPSHOT_COLOUR_AUTO,
                           SNAPSHOT_COLOUR_AUTO | SNAPSHOT_COLOUR_BT709_LIMITED};
    for (DWORD mode : modes)
    {
        // Each mode is tried per request first and then filter-wide, on the one frame sent above.
        SNAPSHOT_REQUEST r = {sizeof r, SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_DEFAULT, 0, 0, 0, mode, 0};
        std::vector<BYTE> image;
        ASSERT_EQ(S_OK, Image(&r, &image)) << mode;
        EXPECT_EQ(expected, image) << "request mode " << mode;
        ASSERT_EQ(S_OK, snap2->SetColourMode(mode)) << mode;
        ASSERT_EQ(S_OK, Snapshot(&image, kPacked)) << mode;
        EXPECT_EQ(expected, image) << "filter-wide mode " << mode;
    }
}

TEST_F(SnapshotMjpgTest, AFrameThatCannotBeDecodedFailsTheCallAndNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(Connect(MjpgType()));
    const std::vector<uint8_t> good = EncodeFrame(W, H, false);
    // The start of the frame is intact, so the damage shows only once the data runs out.
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
    // A valid JPEG of 32 x 12 in a stream declared as 29 x 12: it must be refused for its size
    // alone.
    const std::vector<uint8_t> otherSize = EncodeFrame(W + 3, H, true);
    const std::vector<uint8_t> zeros(400, 0);
    const struct
    {
        const char *name;
        const std::vector<uint8_t> *frame;
    } cases[] = {{"cut in half", &cut}, {"another size than the type", &otherSize}, {"not a JPEG", &zeros}};
    // The expected failure counter; it grows by one per case, for the one GetImage call.
    ULONGLONG ullBad = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Send(*c.frame));
        std::vector<BYTE> image;
        EXPECT_EQ(SNAPSHOT_E_BAD_FRAME, Image(nullptr, &image));
        SNAPSHOT_COUNTERS counters = Counters();
        EXPECT_EQ(++ullBad, counters.aullFailures[SNAPSHOT_FAIL_BAD_FRAME]);
        EXPECT_EQ(SNAPSHOT_E_BAD_FRAME, counters.hrLastFailure);
        EXPECT_EQ(E_FAIL, Snapshot(&image, kPacked)) << "GetSnapshot fails as it always has";
        EXPECT_EQ(SNAPSHOT_E_BAD_FRAME, Pushed(&image)) << "BeginImage";

        AM_MEDIA_TYPE *pmt = nullptr;
        BYTE *pData = nullptr;
        DWORD cbData = 0;
        ASSERT_EQ(S_OK, snap2->GetRawFrame(nullptr, &pmt, &pData, &cbData, nullptr)) << "the bytes are still there";
        EXPECT_EQ(*c.frame, std::vector<uint8_t>(pData, pData + cbData));
        CoTaskMemFree(pData);
        DeleteMediaType(pmt);
        // The count is still the one from GetImage: neither the failed GetSnapshot nor the failed
        // BeginImage has added to it.
        EXPECT_EQ(ullBad, Counters().aullFailures[SNAPSHOT_FAIL_BAD_FRAME]) << "GetRawFrame decodes nothing";
    }
    // The stream went on: every frame reached downstream, and the next good frame gives its image.
    for (HRESULT hr : source->ReceiveResults())
        EXPECT_EQ(S_OK, hr);
    // Sent on the same connection: a bad frame must leave no state behind that spoils the next
    // one.
    ASSERT_NO_FATAL_FAILURE(Send(good));
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Image(nullptr, &image));
    EXPECT_EQ(Reference(good), image);
    ASSERT_EQ(S_OK, Pushed(&image));
}

// Bytes changed, cut, dropped or repeated anywhere: each frame passes, and the call on it gives
// an image or SNAPSHOT_E_BAD_FRAME, never anything else, never a fault.
TEST_F(SnapshotMjpgTest, ThousandsOfDamagedFramesAreDecodedOrRefused)
{
    ASSERT_NO_FATAL_FAILURE(Connect(MjpgType()));
    const std::vector<uint8_t> withTables = EncodeFrame(W, H, true), without = EncodeFrame(W, H, false);
    // A fixed seed gives the same sequence of damage in every run, so a failure can be repeated by
    // its index i.
    std::mt19937 random(2026);
    // With a timeout of 0 the call does not wait: the frame is already there when it is made.
    SNAPSHOT_REQUEST now = {sizeof now, SNAPSHOT_PIXEL_BGR24, 0, 0, 0, 0, 0, 0, 0};
    ULONGLONG served = 0, bad = 0;
    const int kFrames = 2500;
    for (int i = 0; i < kFrames; ++i)
    {
        // Even rounds damage a frame with tables, odd rounds one without.
        std::vector<uint8_t> frame = (i & 1) ? without : withTables;
        const size_t at = random() % frame.size();
        switch (random() % 4)
        {
        // Overwrites one to four bytes at random places.
        case 0:
            for (int n = 1 + int(random() % 4); n > 0; --n)
                frame[random() % frame.size()] = uint8_t(random());
            break;
        case 1:
            // Keeps at least one byte, because at can be 0 and an empty frame is not meant here.
            frame.resize(at + 1);
            break;
        case 2:
            // Drops up to 64 bytes but spares the last one, so the frame cannot become empty. When
            // at is the last index, both ends of the range coincide and the frame stays whole.
            frame.erase(frame.begin() + long(at), frame.begin() + long(std::min(frame.size() - 1, at + 1 + random() % 64)));
            break;
        default:
        {
            // The run of 1 to 64 bytes is copied out first, because a vector must not insert from
            // iterators into itself.
            const std::vector<uint8_t> run(frame.begin() + long(at),
                                           frame.begin() + long(std::min(frame.size(), at + 1 + random() % 64)));
            frame.insert(frame.begin() + long(at), run.begin(), run.end());
            break;
        }
        }
        ASSERT_NO_FATAL_FAILURE(Send(frame));
        std::vector<BYTE> image(static_cast<size_t>(kPacked));
        BITMAPINFOHEADER header = {};
        // One direct call instead of Image, which makes two, so that each frame adds exactly one
        // to served or to bad and the totals can be compared with the filter's counters.
        const HRESULT hr = snap2->GetImage(&now, &header, image.data(), DWORD(image.size()), nullptr);
        ASSERT_TRUE(hr == S_OK || hr == SNAPSHOT_E_BAD_FRAME) << i << ": 0x" << std::hex << hr;
        (hr == S_OK ? served : bad) += 1;
    }
    // Read before the closing good frame is sent, which would raise the counts.
    const SNAPSHOT_COUNTERS counters = Counters();
    EXPECT_EQ(served, counters.ullSnapshotsServed);
    EXPECT_EQ(bad, counters.aullFailures[SNAPSHOT_FAIL_BAD_FRAME]);
    // More than 625 of the 2500 must be refused; otherwise the damage would be too mild to test
    // much.
    EXPECT_GT(bad, ULONGLONG(kFrames / 4));
    EXPECT_EQ(ULONGLONG(kFrames), counters.ullFramesSeen);
    for (HRESULT hr : source->ReceiveResults())
        ASSERT_EQ(S_OK, hr);
    ASSERT_NO_FATAL_FAILURE(Send(without));
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Image(nullptr, &image));
    EXPECT_EQ(Reference(without), image);
}
} // namespace

namespace
{
// With a buffer to spare the filter keeps the JPEG sample itself (no copy per frame, as for the
// other layouts); the paused image is that frame's whatever the source writes into free buffers.
TEST_F(SnapshotMjpgTest, WithABufferToSpareTheJpegSampleIsHeldNotCopied)
{
    ASSERT_NO_FATAL_FAILURE(Connect(MjpgType()));
    // Three different pictures, so the image tells which of the frames is held.
    const std::vector<uint8_t> frames[] = {EncodeFrame(W, H, true, 0), EncodeFrame(W, H, false, 60),
                                           EncodeFrame(W, H, true, 120)};
    for (const std::vector<uint8_t> &frame : frames)
        ASSERT_NO_FATAL_FAILURE(Send(frame));
    ComPtr<IMemAllocator> allocator = source->Allocator();
    // Holding on to each sample keeps the allocator from handing out the same buffer twice.
    std::vector<ComPtr<IMediaSample>> taken;
    for (int i = 0; i < 3; ++i)
    {
        ComPtr<IMediaSample> sample;
        // AM_GBF_NOWAIT makes the call fail at once when no buffer is free, instead of blocking
        // the test.
        if (allocator->GetBuffer(sample.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK)
            break;
        BYTE *p = nullptr;
        ASSERT_EQ(S_OK, sample->GetPointer(&p));
        // Overwrites the entire buffer: an image read from a buffer that had been given back would
        // be spoiled.
        memset(p, 0x5A, size_t(sample->GetSize()));
        taken.push_back(sample);
    }
    // Of three buffers one is missing, the one with the last frame. If the filter had copied the
    // frame, all three would be free.
    EXPECT_EQ(2u, taken.size()) << "the most recent sample is held";
    taken.clear();
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Image(nullptr, &image));
    EXPECT_EQ(Reference(frames[2]), image);
    // Guards the check above: with equal pictures an older frame would pass for the latest.
    EXPECT_NE(Reference(frames[1]), image) << "the frames differ";
}
} // namespace
