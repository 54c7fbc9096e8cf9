// The grab tool's source filter in Wine's graph manager, upstream of Wine's Sample Grabber and
// Null Renderer: the frames that arrive for each layout (the pattern's, or a raw file's in file
// order and looping), the connection type, end of stream after a frame limit, the state rules
// of connecting and disconnecting, and no reference left behind.
#include "FramePacking.h"
#include "PushSourceFilter.h"
#include "RawFrameFile.h"
#include "SourceMediaType.h"
#include "TestPattern.h"
#include "VideoInfoBlock.h"

#include <gtest/gtest.h>
#include <evcode.h>
#include <qedit.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const CLSID kClsidSampleGrabber = {0xc1f400a0, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const CLSID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
const IID kIidSampleGrabber = {0x6b652fff, 0x11fe, 0x4fce, {0x92, 0xad, 0x02, 0x66, 0xb5, 0xd7, 0xc7, 0x8f}};
const IID kIidSampleGrabberCB = {0x0579154a, 0x2b53, 0x4994, {0xb0, 0xd0, 0xe7, 0x73, 0x14, 0x8e, 0xff, 0x85}};
const DWORD WAIT_MS = 10000;

// Keeps a copy of every sample's data; signals when the wanted number has arrived.
class CFrameCollector : public ISampleGrabberCB
{
public:
    // The event is manual-reset and starts unsignalled. Once set it stays set, so Wait succeeds
    // even when the frames arrived before it was called.
    explicit CFrameCollector(size_t nWanted) : m_nWanted(nWanted), m_hDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~CFrameCollector() { CloseHandle(m_hDone); }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == kIidSampleGrabberCB)
        {
            *ppv = static_cast<ISampleGrabberCB *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so references are not counted, QueryInterface adds
    // none, and a Release by the grabber deletes nothing. The test must keep the collector alive
    // until TearDownGraph has released the grabber.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Called by the grabber on the source's pushing thread, because Build registers the callback
    // with mode 0. The data is copied since the buffer can carry a later frame once the sample is
    // released.
    STDMETHODIMP SampleCB(double, IMediaSample *pSample) override
    {
        BYTE *pb = nullptr;
        pSample->GetPointer(&pb);
        const long cb = pSample->GetActualDataLength();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.emplace_back(pb, pb + cb);
        if (m_frames.size() >= m_nWanted)
            SetEvent(m_hDone);
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE *, long) override { return E_NOTIMPL; }

    bool Wait() { return WaitForSingleObject(m_hDone, WAIT_MS) == WAIT_OBJECT_0; }
    // Returns a copy made under the lock, so a test can look at the frames while the pushing
    // thread may still be adding more.
    std::vector<std::vector<uint8_t>> Frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    const size_t m_nWanted;
    HANDLE m_hDone;
    std::mutex m_mutex;
    std::vector<std::vector<uint8_t>> m_frames;
};

// Covers the four layouts of the first test. A code outside them also yields YV12;
// OtherLayoutsDeliverThePatternFrames takes its subtype from the built media type.
const GUID *SubtypeOf(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_RGB24:
        return &MEDIASUBTYPE_RGB24;
    case INPUT_FORMAT_RGB32:
        return &MEDIASUBTYPE_RGB32;
    case INPUT_FORMAT_YUY2:
        return &MEDIASUBTYPE_YUY2;
    default:
        return &MEDIASUBTYPE_YV12;
    }
}

class GrabSource : public ::testing::Test
{
protected:
    // The first n frames are the pattern's first n, packed in fmt.
    static void ExpectPatternFrames(const FrameFormat &fmt, const std::vector<std::vector<uint8_t>> &frames, size_t n)
    {
        // Guards the indexing below. More than n is fine, because frames arrive until Stop takes
        // effect. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_GE(frames.size(), n);
        // A fresh pattern starts at its first frame, so frames[0] is held against the first
        // NextFrame, frames[1] against the second, and so on.
        CTestPattern reference(fmt.code, fmt.nWidth, fmt.nHeight);
        std::vector<uint8_t> want(FrameBytes(fmt));
        for (size_t i = 0; i < n; ++i)
        {
            ASSERT_TRUE(reference.NextFrame(fmt, want.data(), uint32_t(want.size())));
            EXPECT_EQ(want, frames[i]) << "frame " << i;
        }
    }

    // A multithreaded apartment needs no message loop, so the tests may block in Wait and GetState
    // on this thread.
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
    // Runs before the fixture's ComPtr members are destroyed, so TearDownGraph has to release them
    // within the test body, while COM is still up.
    void TearDown() override { CoUninitialize(); }

    // source -> Sample Grabber (accepting only `code` when given) -> Null Renderer.
    void Build(std::unique_ptr<CFrameProducer> pProducer, int64_t nFrameLimit, const GUID *pSubtype,
               CFrameCollector *pCollector)
    {
        // The source takes over the producer. 100 is the frame rate, and a limit of 0 means that
        // frames keep coming until the graph stops.
        ASSERT_HRESULT_SUCCEEDED(CPushSourceFilter::Create(std::move(pProducer), 100, nFrameLimit,
                                                           m_pSource.GetAddressOf()));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(m_pGraph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(m_pGrabberFilter.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kClsidNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                  reinterpret_cast<void **>(m_pRenderer.GetAddressOf())));
        ComPtr<ISampleGrabber> pGrabber;
        ASSERT_HRESULT_SUCCEEDED(
            m_pGrabberFilter->QueryInterface(kIidSampleGrabber, reinterpret_cast<void **>(pGrabber.GetAddressOf())));
        // With only the major type and subtype set, the grabber leaves size and format block open
        // but refuses other layouts. Without a subtype the source's own order of preference
        // decides.
        if (pSubtype)
        {
            AM_MEDIA_TYPE mt = {};
            mt.majortype = MEDIATYPE_Video;
            mt.subtype = *pSubtype;
            ASSERT_HRESULT_SUCCEEDED(pGrabber->SetMediaType(&mt));
        }
        ASSERT_HRESULT_SUCCEEDED(pGrabber->SetCallback(pCollector, 0));
        ASSERT_HRESULT_SUCCEEDED(m_pGraph->AddFilter(m_pSource.Get(), L"source"));
        ASSERT_HRESULT_SUCCEEDED(m_pGraph->AddFilter(m_pGrabberFilter.Get(), L"grabber"));
        ASSERT_HRESULT_SUCCEEDED(m_pGraph->AddFilter(m_pRenderer.Get(), L"renderer"));
        ASSERT_HRESULT_SUCCEEDED(m_pSource->FindPin(L"Out", m_pSourceOut.GetAddressOf()));
        ComPtr<IPin> pGrabberOut;
        ASSERT_TRUE(Pin(m_pGrabberFilter.Get(), PINDIR_INPUT, m_pGrabberIn.GetAddressOf()));
        ASSERT_TRUE(Pin(m_pGrabberFilter.Get(), PINDIR_OUTPUT, pGrabberOut.GetAddressOf()));
        ComPtr<IPin> pRendererIn;
        ASSERT_TRUE(Pin(m_pRenderer.Get(), PINDIR_INPUT, pRendererIn.GetAddressOf()));
        // ConnectDirect puts no converter in between, so the collector sees the source's own
        // bytes, and a type mismatch fails here. The upstream link comes first because the grabber
        // passes its input type on to its output.
        ASSERT_HRESULT_SUCCEEDED(m_pGraph->ConnectDirect(m_pSourceOut.Get(), m_pGrabberIn.Get(), nullptr));
        ASSERT_HRESULT_SUCCEEDED(m_pGraph->ConnectDirect(pGrabberOut.Get(), pRendererIn.Get(), nullptr));
        ASSERT_HRESULT_SUCCEEDED(m_pGraph.As(&m_pControl));
    }

    // Finds the first pin of the wanted direction. On true the caller owns one reference to it; on
    // false *ppPin is left as it was.
    static bool Pin(IBaseFilter *pFilter, PIN_DIRECTION wanted, IPin **ppPin)
    {
        ComPtr<IEnumPins> pEnum;
        pFilter->EnumPins(pEnum.GetAddressOf());
        ComPtr<IPin> pPin;
        while (pEnum->Next(1, pPin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
        {
            PIN_DIRECTION dir;
            pPin->QueryDirection(&dir);
            if (dir == wanted)
            {
                *ppPin = pPin.Detach();
                return true;
            }
        }
        return false;
    }

    // Releases everything; the source must go with its last reference.
    void TearDownGraph()
    {
        if (m_pControl)
            m_pControl->Stop();
        // The source comes last, because Reset returns the count that is left. The pin and graph
        // pointers hold references that would keep it above zero, and so would an enumerator,
        // event or config interface a test forgot to reset.
        m_pControl.Reset();
        m_pSourceOut.Reset();
        m_pGrabberIn.Reset();
        m_pGraph.Reset();
        m_pGrabberFilter.Reset();
        m_pRenderer.Reset();
        EXPECT_EQ(0u, m_pSource.Reset());
    }

    ComPtr<IBaseFilter> m_pSource;
    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IBaseFilter> m_pGrabberFilter;
    ComPtr<IBaseFilter> m_pRenderer;
    ComPtr<IPin> m_pSourceOut;
    ComPtr<IPin> m_pGrabberIn;
    ComPtr<IMediaControl> m_pControl;
};
} // namespace

TEST_F(GrabSource, EachLayoutDeliversThePatternFramesInOrder)
{
    // YUY2 and YV12 share chroma between neighbouring pixels and get even sizes. The RGB widths
    // are odd to bring in row padding: 29 pixels of RGB24 are 87 bytes, padded to 88 by the DIB
    // rule of four-byte rows.
    static const FrameFormat kFormats[] = {
        {INPUT_FORMAT_YUY2, 30, 8}, {INPUT_FORMAT_YV12, 30, 8}, {INPUT_FORMAT_RGB24, 29, 6}, {INPUT_FORMAT_RGB32, 29, 6},
    };
    for (const FrameFormat &fmt : kFormats)
    {
        SCOPED_TRACE(fmt.code);
        CFrameCollector collector(4);
        // The pattern offers YUY2 first: the grabber's type makes the source go down its list.
        ASSERT_NO_FATAL_FAILURE(Build(std::unique_ptr<CFrameProducer>(new CTestPattern(INPUT_FORMAT_YUY2, fmt.nWidth,
                                                                                        fmt.nHeight)),
                                      0, SubtypeOf(fmt.code), &collector));
        CMediaType connected;
        ASSERT_HRESULT_SUCCEEDED(m_pGrabberIn->ConnectionMediaType(&connected));
        CMediaType expected;
        ASSERT_TRUE(BuildSourceMediaType(fmt, 100, &expected));
        EXPECT_TRUE(connected == expected);
        EXPECT_EQ(FrameBytes(fmt), connected.lSampleSize);

        ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
        ASSERT_TRUE(collector.Wait());
        m_pControl->Stop();
        ExpectPatternFrames(fmt, collector.Frames(), 4);
        // The members must be empty again before the next round: GetAddressOf in Build does not
        // release an old pointer.
        TearDownGraph();
    }
}

// The layouts the filter takes only when asked, offered first by the pattern and taken by Wine's
// Sample Grabber: the connected type is the one built for the layout and maps back to it, and
// the frames are the pattern's, packed in the layout.
TEST_F(GrabSource, OtherLayoutsDeliverThePatternFrames)
{
    // Sizes follow the chroma sharing. NV12, I420 and P010 halve it in both directions and need an
    // even height, 8; the layouts that halve only the width take 7 rows; those without shared
    // chroma also have an odd width, 29.
    static const FrameFormat kFormats[] = {
        {INPUT_FORMAT_NV12, 30, 8},   {INPUT_FORMAT_I420, 30, 8},   {INPUT_FORMAT_UYVY, 30, 7},
        {INPUT_FORMAT_YVYU, 30, 7},   {INPUT_FORMAT_Y800, 29, 7},   {INPUT_FORMAT_RGB565, 29, 6},
        {INPUT_FORMAT_RGB555, 29, 6}, {INPUT_FORMAT_ARGB32, 29, 6}, {INPUT_FORMAT_P010, 30, 8},
        {INPUT_FORMAT_P210, 30, 7},   {INPUT_FORMAT_Y210, 30, 7},   {INPUT_FORMAT_V210, 30, 7},
        {INPUT_FORMAT_AYUV, 29, 6},   {INPUT_FORMAT_HDYC, 30, 7},
    };
    for (const FrameFormat &fmt : kFormats)
    {
        SCOPED_TRACE(fmt.code);
        CMediaType expected;
        ASSERT_TRUE(BuildSourceMediaType(fmt, 100, &expected));
        EXPECT_EQ(fmt.code, LayoutOfMediaType(expected));
        CFrameCollector collector(3);
        ASSERT_NO_FATAL_FAILURE(
            Build(std::unique_ptr<CFrameProducer>(new CTestPattern(fmt.code, fmt.nWidth, fmt.nHeight)), 0,
                  &expected.subtype, &collector));
        CMediaType connected;
        ASSERT_HRESULT_SUCCEEDED(m_pGrabberIn->ConnectionMediaType(&connected));
        EXPECT_TRUE(connected == expected);
        // Starts as INPUT_FORMAT_NONE, so a reader that reports success without filling it in
        // fails the comparison.
        FrameFormat read = {INPUT_FORMAT_NONE, 0, 0};
        ASSERT_TRUE(ReadFrameFormat(connected, &read, nullptr));
        EXPECT_EQ(fmt.code, read.code);

        ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
        ASSERT_TRUE(collector.Wait());
        m_pControl->Stop();
        ExpectPatternFrames(fmt, collector.Frames(), 3);
        TearDownGraph();
    }
}

TEST_F(GrabSource, RawFileFramesArriveInFileOrderAndLoop)
{
    const FrameFormat fmt = {INPUT_FORMAT_RGB32, 3, 2}; // 24 bytes a frame
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    const std::string file = std::string(path) + "qrx_grab_source_test.raw";
    // Two frames in which byte i has the value i: frame 0 holds 0 to 23, frame 1 holds 24 to 47,
    // so a single byte tells both the frame and the place in it.
    std::vector<uint8_t> bytes(24 * 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    std::unique_ptr<CRawFrameFile> pRaw(new CRawFrameFile);
    std::string error;
    ASSERT_TRUE(pRaw->Open(file, fmt, &error)) << error;
    // Five frames from a file of two: the expected order is 0, 1, 0, 1, 0, which takes the
    // producer past the end of the file twice.
    CFrameCollector collector(5);
    ASSERT_NO_FATAL_FAILURE(Build(std::move(pRaw), 0, nullptr, &collector));
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
    ASSERT_TRUE(collector.Wait());
    m_pControl->Stop();
    const std::vector<std::vector<uint8_t>> frames = collector.Frames();
    for (size_t i = 0; i < 5; ++i)
    {
        ASSERT_EQ(24u, frames[i].size());
        // For i = 3, 3 % 2 = 1 picks the second frame: its first byte is 24 and its last 24 + 23 =
        // 47.
        EXPECT_EQ(uint8_t((i % 2) * 24), frames[i][0]) << i;
        EXPECT_EQ(uint8_t((i % 2) * 24 + 23), frames[i][23]) << i;
    }
    // The graph goes before the file: the source owns the producer until then, and Windows may
    // refuse to delete a file that is still open.
    TearDownGraph();
    std::remove(file.c_str());
}

TEST_F(GrabSource, FrameLimitEndsTheStream)
{
    CFrameCollector collector(3);
    ASSERT_NO_FATAL_FAILURE(
        Build(std::unique_ptr<CFrameProducer>(new CTestPattern(INPUT_FORMAT_RGB24, 16, 8)), 3, nullptr, &collector));
    ComPtr<IMediaEvent> pEvent;
    ASSERT_HRESULT_SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(pEvent.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
    long code = 0;
    // EC_COMPLETE comes only after the renderer has received the end of stream, so S_OK here shows
    // that the source announced it after its last frame; a timeout returns E_ABORT.
    EXPECT_EQ(S_OK, pEvent->WaitForCompletion(WAIT_MS, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    // An exact count, unlike the minimum elsewhere: a fourth frame would mean the limit was
    // overrun. The stream is over, so no frame can still arrive.
    EXPECT_EQ(3u, collector.Frames().size());
    pEvent.Reset();
    TearDownGraph();
}

TEST_F(GrabSource, PausedGraphHoldsAFrameAndStopsCleanly)
{
    CFrameCollector collector(1);
    ASSERT_NO_FATAL_FAILURE(
        Build(std::unique_ptr<CFrameProducer>(new CTestPattern(INPUT_FORMAT_YUY2, 16, 8)), 0, nullptr, &collector));
    // Pausing completes only once the renderer holds a frame.
    m_pControl->Pause();
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, m_pControl->GetState(WAIT_MS, &state));
    EXPECT_EQ(State_Paused, state);
    // The grabber sits upstream of the renderer, so the collector has seen the frame by the time
    // the renderer holds it.
    EXPECT_GE(collector.Frames().size(), 1u);
    // Pause, run and stop again: the pushing thread starts and ends each time.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
        EXPECT_EQ(S_OK, m_pControl->GetState(WAIT_MS, &state));
        ASSERT_HRESULT_SUCCEEDED(m_pControl->Stop());
        EXPECT_EQ(S_OK, m_pControl->GetState(WAIT_MS, &state));
        EXPECT_EQ(State_Stopped, state);
    }
    TearDownGraph();
}

TEST_F(GrabSource, ConnectionRulesOfTheOutputPin)
{
    CFrameCollector collector(1);
    ASSERT_NO_FATAL_FAILURE(
        Build(std::unique_ptr<CFrameProducer>(new CTestPattern(INPUT_FORMAT_YUY2, 16, 8)), 0, nullptr, &collector));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, m_pSourceOut->Connect(m_pGrabberIn.Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_pSourceOut->Disconnect());
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Stop());

    // Offered types: all four layouts for an even size, YUY2 first; each is accepted.
    ComPtr<IEnumMediaTypes> pEnum;
    ASSERT_HRESULT_SUCCEEDED(m_pSourceOut->EnumMediaTypes(pEnum.GetAddressOf()));
    AM_MEDIA_TYPE *apmt[8] = {};
    ULONG cFetched = 0;
    EXPECT_EQ(S_FALSE, pEnum->Next(8, apmt, &cFetched));
    ASSERT_EQ(4u, cFetched);
    EXPECT_TRUE(apmt[0]->subtype == MEDIASUBTYPE_YUY2);
    for (ULONG i = 0; i < cFetched; ++i)
    {
        EXPECT_EQ(S_OK, m_pSourceOut->QueryAccept(apmt[i])) << i;
        DeleteMediaType(apmt[i]);
    }
    // The enumerator holds the pin, and so the filter, until it goes.
    pEnum.Reset();
    CMediaType other;
    ASSERT_TRUE(BuildSourceMediaType({INPUT_FORMAT_YUY2, 18, 8}, 100, &other));
    EXPECT_EQ(S_FALSE, m_pSourceOut->QueryAccept(&other));

    // Disconnected while stopped, it reports no connection.
    EXPECT_EQ(S_OK, m_pGraph->Disconnect(m_pSourceOut.Get()));
    EXPECT_EQ(S_OK, m_pGraph->Disconnect(m_pGrabberIn.Get()));
    ComPtr<IPin> pPeer;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pSourceOut->ConnectedTo(pPeer.GetAddressOf()));
    EXPECT_EQ(nullptr, pPeer.Get());
    // A complete type the source does not make is refused.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, m_pSourceOut->Connect(m_pGrabberIn.Get(), &other));
    TearDownGraph();
}

TEST_F(GrabSource, StreamConfigListsTheModesAndSetsTheNextConnection)
{
    CFrameCollector collector(2);
    ASSERT_NO_FATAL_FAILURE(
        Build(std::unique_ptr<CFrameProducer>(new CTestPattern(INPUT_FORMAT_YUY2, 16, 8)), 0, nullptr, &collector));
    ComPtr<IAMStreamConfig> pConfig;
    ASSERT_HRESULT_SUCCEEDED(m_pSourceOut.As(&pConfig));

    // One mode for each offered type, of its one size and rate (100 frames a second here).
    int cCaps = 0;
    int cbCaps = 0;
    ASSERT_EQ(S_OK, pConfig->GetNumberOfCapabilities(&cCaps, &cbCaps));
    EXPECT_EQ(4, cCaps);
    EXPECT_EQ(int(sizeof(VIDEO_STREAM_CONFIG_CAPS)), cbCaps);
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    AM_MEDIA_TYPE *pmt = nullptr;
    ASSERT_EQ(S_OK, pConfig->GetStreamCaps(0, &pmt, reinterpret_cast<BYTE *>(&caps)));
    EXPECT_TRUE(pmt->subtype == MEDIASUBTYPE_YUY2);
    DeleteMediaType(pmt);
    EXPECT_EQ(16, caps.MinOutputSize.cx);
    EXPECT_EQ(16, caps.MaxOutputSize.cx);
    EXPECT_EQ(8, caps.MaxOutputSize.cy);
    // Intervals are in units of 100 ns: 10,000,000 / 100 frames a second = 100,000.
    EXPECT_EQ(100000, caps.MinFrameInterval);
    EXPECT_EQ(100000, caps.MaxFrameInterval);
    // Index 4 is one past the last mode. The pointer starts as a non-null dummy, so the null check
    // proves that the call cleared it.
    pmt = reinterpret_cast<AM_MEDIA_TYPE *>(1);
    EXPECT_EQ(S_FALSE, pConfig->GetStreamCaps(4, &pmt, reinterpret_cast<BYTE *>(&caps)));
    EXPECT_EQ(nullptr, pmt);
    EXPECT_EQ(E_POINTER, pConfig->SetFormat(nullptr));

    // Only while unconnected, and only what a mode takes: its layout, size and rate.
    CMediaType rgb;
    // Has the source's own size and rate, so only the live connection can be the reason for the
    // first refusal; the same type is accepted after disconnecting.
    ASSERT_TRUE(BuildSourceMediaType({INPUT_FORMAT_RGB24, 16, 8}, 100, &rgb));
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pConfig->SetFormat(&rgb));
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pSourceOut.Get()));
    ASSERT_EQ(S_OK, m_pGraph->Disconnect(m_pGrabberIn.Get()));
    CMediaType slower;
    CMediaType wider;
    // One property is off in each: 5 frames a second give an interval of 2,000,000 instead of
    // 100,000, and the other is 18 wide instead of 16.
    ASSERT_TRUE(BuildSourceMediaType({INPUT_FORMAT_RGB24, 16, 8}, 5, &slower));
    ASSERT_TRUE(BuildSourceMediaType({INPUT_FORMAT_RGB24, 18, 8}, 100, &wider));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pConfig->SetFormat(&slower));
    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, pConfig->SetFormat(&wider));
    ASSERT_EQ(S_OK, pConfig->SetFormat(&rgb));

    // From then on the pin offers that type only, and connects with it.
    ComPtr<IEnumMediaTypes> pEnum;
    ASSERT_HRESULT_SUCCEEDED(m_pSourceOut->EnumMediaTypes(pEnum.GetAddressOf()));
    AM_MEDIA_TYPE *apmt[4] = {};
    ULONG cFetched = 0;
    EXPECT_EQ(S_FALSE, pEnum->Next(4, apmt, &cFetched));
    ASSERT_EQ(1u, cFetched);
    EXPECT_TRUE(apmt[0]->subtype == MEDIASUBTYPE_RGB24);
    DeleteMediaType(apmt[0]);
    pEnum.Reset();
    ASSERT_HRESULT_SUCCEEDED(pConfig->GetFormat(&pmt));
    EXPECT_TRUE(pmt->subtype == MEDIASUBTYPE_RGB24);
    DeleteMediaType(pmt);
    // No type is passed, so RGB24 can only come from the earlier SetFormat; the pattern itself
    // puts YUY2 first.
    ASSERT_HRESULT_SUCCEEDED(m_pGraph->ConnectDirect(m_pSourceOut.Get(), m_pGrabberIn.Get(), nullptr));
    CMediaType connected;
    ASSERT_HRESULT_SUCCEEDED(m_pSourceOut->ConnectionMediaType(&connected));
    EXPECT_TRUE(connected.subtype == MEDIASUBTYPE_RGB24);
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Run());
    ASSERT_TRUE(collector.Wait());
    ASSERT_HRESULT_SUCCEEDED(m_pControl->Stop());
    // 48 bytes a row are already a multiple of four, so there is no padding: 384 bytes. YUY2 would
    // give 16 x 8 x 2 = 256.
    EXPECT_EQ(16u * 8u * 3u, collector.Frames()[0].size());
    pConfig.Reset();
    TearDownGraph();
}
