// Frames pushed to the application, under Wine, in Wine's filter graph: TestSource (frames that
// carry their index) -> the filter -> TestSink. The asynchronous request must answer with a frame
// that passed after it was made, end at Stop, flush and release, and never mix up requests; the
// callback must run on a thread of the filter's, never hold up the stream, count what it skips,
// and let go of the application's object when told to, also from inside itself.
#include "BoundedCall.h"
#include "GuardedBlock.h"
#include "PeerMediaType.h"
#include "SequenceTag.h"
#include "TestSink.h"
#include "TestSource.h"

#include "SnapshotFilter.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const LONG kWidth = 32, kHeight = 16; // RGB24 rows of 96 bytes: the packed image is the frame
// 32 * 16 * 3 = 1536 bytes; a row of 96 bytes is a multiple of 4, so the rows need no padding.
const LONG kImageSize = kWidth * kHeight * 3;
const DWORD kBound = 4500; // the default 2500 ms wait plus slack

// An application's callback: records what it was given; the hook runs inside the call.
class TestCallback : public ISnapshotCallback
{
public:
    // The header and the frame info are copied by value, so they can be checked after OnFrame has
    // returned. The tag is the frame's index as read from the image, and -1 marks a torn frame.
    struct Call
    {
        DWORD thread;
        LONG tag;
        BITMAPINFOHEADER header;
        SNAPSHOT_FRAME_INFO info;
    };

    // The count starts at 1 for the test's own hold, so 1 means that the filter has let go and 2
    // that one reference is still out.
    LONG Refs() const
    {
        return m_refs;
    }
    // No lock guards this, so a test sets or clears it while no frame can reach the callback. An
    // empty hook makes OnFrame return S_OK.
    std::function<HRESULT(const Call &)> hook;

    // Returns a copy taken under the lock, so a test can walk it while the worker adds more calls.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // OnFrame records a call before it runs the hook, so true means that the calls have begun, not
    // that they have returned. Use WaitCallsDone where the return matters.
    bool WaitCalls(size_t count, DWORD boundMs)
    {
        const DWORD start = GetTickCount();
        while (Calls().size() < count)
        {
            // The unsigned difference stays right when the tick count wraps round to 0.
            if (GetTickCount() - start > boundMs)
                return false;
            Sleep(2);
        }
        return true;
    }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv == nullptr)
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
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&m_refs));
    }
    // Does not delete at zero: the object is a fixture member or a local, and the count is there
    // to be checked.
    STDMETHODIMP_(ULONG) Release() override
    {
        return ULONG(InterlockedDecrement(&m_refs));
    }

    // ISnapshotCallback
    STDMETHODIMP OnFrame(const BITMAPINFOHEADER *pHeader, const BYTE *pImage, const SNAPSHOT_FRAME_INFO *pInfo) override
    {
        // The tag is read from the image while the call lasts; the image itself is not kept.
        Call call{GetCurrentThreadId(), ReadSequenceTag(pImage, LONG(pHeader->biSizeImage)), *pHeader, *pInfo};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(call);
        }
        // Runs after the lock is released, so Calls() and WaitCalls() keep working while a hook
        // sleeps or blocks. An exception from the hook leaves OnFrame and reaches the filter,
        // which one of the tests relies on.
        return hook ? hook(call) : S_OK;
    }

private:
    // Changed by the filter's threads and the test's through the interlocked functions, and polled
    // by Refs().
    volatile LONG m_refs = 1;
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Sets up a graph, a filter and a source for each test. A test calls Build to add and connect the
// filters and then Run or Pause; frames move when it pushes them. TearDown checks that each
// object's last reference goes, so a test must not keep pointers of its own.
class SnapshotPushTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, unk);
        INonDelegatingUnknown *nd = unk;
        // As in the persist tests, this query takes the first reference to the new object.
        ASSERT_EQ(S_OK,
                  nd->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        ASSERT_EQ(S_OK, filter.As(&push));
        source = TestSource::Create();
        ASSERT_NE(nullptr, source);
        // A manual-reset event: once set it stays set, so a test that makes a second request with
        // it must call ResetEvent first.
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(nullptr, event);
    }

    void TearDown() override
    {
        // The pushing thread is stopped before the graph, so that no new frame enters the stream
        // during Stop. A test may have let go of control already, and then Stop is not called
        // here.
        if (source != nullptr)
            source->StopPushing(2000);
        if (control)
        {
            EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
        }
        // Every other holder of the filter goes before filter itself, the graph included since it
        // references the filters added to it. Only then can Reset report 0.
        control.Reset();
        push.Reset();
        input.Reset();
        output.Reset();
        graph.Reset();
        // Empty when a test has detached or reset the filter itself; that test then checks the
        // count on its own.
        if (filter)
        {
            EXPECT_EQ(0u, filter.Reset());
        }
        if (sink != nullptr)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        if (source != nullptr)
        {
            EXPECT_EQ(0u, source->Release());
        }
        // The last Release lets a call in progress finish on the worker, which then lets go.
        for (int i = 0; i < 1000 && callback.Refs() != 1; ++i)
            Sleep(5);
        EXPECT_EQ(1, callback.Refs()) << "the filter kept the callback";
        if (event)
            CloseHandle(event);
        CoUninitialize();
    }

    void Build(LONG cBuffers = 2, bool readOnly = false)
    {
        // The types and the allocator's properties must be set before the pins connect, because
        // the connection is where they are agreed.
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight)});
        source->SetAllocatorProperties(cBuffers, 0);
        source->SetReadOnly(readOnly);
        sink = TestSink::Create();
        ASSERT_NE(nullptr, sink);
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(source, L"source"));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(filter.Get(), L"snapshot"));
        ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink, L"sink"));
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"In", input.GetAddressOf()));
        ASSERT_HRESULT_SUCCEEDED(filter->FindPin(L"Out", output.GetAddressOf()));
        // ConnectDirect puts no other filter in between, so the sample pool and the format are
        // those the test asked for.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(output.Get(), sink->Pin(), nullptr));
    }

    void Run()
    {
        // Run may give S_FALSE while the change of state is still under way, so the loop below
        // asks GetState up to 100 times, 20 ms each, until it answers S_OK. The last answer stays
        // in hr for the assertion.
        HRESULT hr = control->Run();
        ASSERT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        OAFilterState state = State_Stopped;
        for (int i = 0; i < 100 && (hr = control->GetState(20, &state)) != S_OK; ++i)
        {
        }
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(State_Running, state);
    }

    // A bound of 0 just looks at the event. The event is manual-reset, so a successful wait does
    // not consume the signal.
    bool Signalled(DWORD boundMs)
    {
        return WaitForSingleObject(event, boundMs) == WAIT_OBJECT_0;
    }

    // Collects request id: the result, the image in *image and what the frame was in *info.
    HRESULT Collect(DWORD id, std::vector<BYTE> *image, SNAPSHOT_FRAME_INFO *info = nullptr)
    {
        // Works in two calls. The first has no buffer: it gives the header and leaves a finished
        // request in place, or returns why there is no image, and then *image is untouched. The
        // second copies the image and ends the request.
        BITMAPINFOHEADER header{};
        SNAPSHOT_FRAME_INFO local{};
        local.cbSize = sizeof(local);
        HRESULT hr = push->EndImage(id, &header, nullptr, 0, nullptr);
        if (hr != S_OK)
            return hr;
        EXPECT_EQ(DWORD(kImageSize), header.biSizeImage);
        // 16 extra bytes of 0xcc follow the image. EndImage is told the size without them, so a
        // changed byte there means that it wrote too far. They are cut off again before returning.
        image->assign(header.biSizeImage + 16, 0xcc);
        hr = push->EndImage(id, &header, image->data(), header.biSizeImage, &local);
        // Nothing past the image is written.
        EXPECT_EQ(std::vector<BYTE>(16, 0xcc), std::vector<BYTE>(image->end() - 16, image->end()));
        image->resize(header.biSizeImage);
        if (info != nullptr)
            *info = local;
        return hr;
    }

    // Until n callback calls have returned and the filter has taken note: a frame pushed after
    // this finds the callback idle.
    bool WaitCallsDone(ULONGLONG n, DWORD boundMs)
    {
        const DWORD start = GetTickCount();
        for (;;)
        {
            // The counters rise after a call has returned, unlike the list in TestCallback, which
            // grows on entry. Failed calls are counted too, so a hook that fails or throws does
            // not make this wait until its bound.
            const SNAPSHOT_PUSH_COUNTERS counters = Counters();
            if (counters.ullDelivered + counters.ullCallbackFailures >= n)
                return true;
            if (GetTickCount() - start > boundMs)
                return false;
            Sleep(2);
        }
    }

    // Until every due frame was delivered, failed or skipped.
    bool WaitSettled(DWORD boundMs)
    {
        // Meant for use once the source has finished pushing: while frames still come, ullDue
        // keeps rising and the sum may not catch up.
        const DWORD start = GetTickCount();
        for (;;)
        {
            const SNAPSHOT_PUSH_COUNTERS c = Counters();
            if (c.ullDelivered + c.ullCallbackFailures + c.ullSkipped + c.ullConvertFailures >= c.ullDue)
                return true;
            if (GetTickCount() - start > boundMs)
                return false;
            Sleep(2);
        }
    }

    SNAPSHOT_PUSH_COUNTERS Counters()
    {
        SNAPSHOT_PUSH_COUNTERS counters{};
        // The structure's size has to be filled in before the call, as for the other versioned
        // records here.
        counters.cbSize = sizeof(counters);
        EXPECT_EQ(S_OK, push->GetPushCounters(&counters));
        return counters;
    }

    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotPush> push;
    ComPtr<IPin> input, output;
    // Raw pointers that each hold one reference, given back in TearDown, where Release must return
    // 0.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
    HANDLE event = nullptr;
    TestCallback callback; // outlives the filter
};

// The request

TEST_F(SnapshotPushTest, RequestIsAnsweredWithAWholeFrameSentAfterItWasMade)
{
    Build();
    Run();
    // Pushes frame 0 first, so that NextIndex() - 1 is a valid index even in the first round.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    source->StartPushing(-1, 5);
    for (int round = 0; round < 3; ++round)
    {
        // The event is still set from the round before, and without this the wait would end before
        // the new request was answered.
        ResetEvent(event);
        const LONG first = source->NextIndex() - 1; // a frame already taken may pass after the call
        DWORD id = 0;
        ASSERT_EQ(S_OK, push->BeginImage(nullptr, event, &id)) << round;
        EXPECT_NE(0u, id);
        ASSERT_TRUE(Signalled(kBound)) << round;
        std::vector<BYTE> image;
        SNAPSHOT_FRAME_INFO info{};
        ASSERT_EQ(S_OK, Collect(id, &image, &info)) << round;
        const LONG tag = ReadSequenceTag(image.data(), LONG(image.size()));
        // The lower bound proves that the frame is not an old one; the upper bound, that its index
        // has been given out by the source.
        EXPECT_GE(tag, first) << round;
        EXPECT_LT(tag, source->NextIndex()) << round;
        EXPECT_EQ(ULONGLONG(tag + 1), info.ullFrameNumber) << "frames count from 1 since the start";
        EXPECT_EQ(MEDIASUBTYPE_RGB24, info.subtypeInput);
        // The media time flag is masked out, so the test holds whether or not the frame carries
        // media times.
        EXPECT_EQ(DWORD(SNAPSHOT_FRAME_START_SET | SNAPSHOT_FRAME_STOP_SET | SNAPSHOT_FRAME_SYNC_POINT),
                  info.dwFlags & ~DWORD(SNAPSHOT_FRAME_MEDIA_TIME_SET));
        // Frames are spaced 333333 units of 100 ns, about 30 a second, so frame 3 starts at
        // 999999.
        EXPECT_EQ(REFERENCE_TIME(tag) * 333333, info.rtStart);
        BITMAPINFOHEADER header{};
        EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, push->EndImage(id, &header, image.data(), DWORD(image.size()), nullptr))
            << "a collected request is gone";
    }
    EXPECT_EQ(3u, Counters().ullRequestsServed);
}

// With the graph paused and a time-out of 0, the request is answered from the last frame that
// passed instead of waiting for a new one.
TEST_F(SnapshotPushTest, PausedRequestGivesTheMostRecentFrameAndAskedFormat)
{
    Build();
    ASSERT_EQ(S_OK, control->Pause());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    // The fourth member is the time-out in milliseconds and the fifth the number of frames to
    // skip; both are 0 here.
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGRA32, SNAPSHOT_REQ_TOP_DOWN, 0, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    ASSERT_TRUE(Signalled(1000));
    BITMAPINFOHEADER header{};
    ASSERT_EQ(S_OK, push->EndImage(id, &header, nullptr, 0, nullptr));
    EXPECT_EQ(32, header.biBitCount);
    // A negative height marks a top-down image. The size follows from four bytes a pixel instead
    // of three: 1536 / 3 * 4 = 2048.
    EXPECT_EQ(-kHeight, header.biHeight);
    ASSERT_EQ(DWORD(kImageSize / 3 * 4), header.biSizeImage);
    // One byte short of the image. The refusal must leave the request in place, since the same id
    // is collected with a full buffer further down.
    std::vector<BYTE> small(header.biSizeImage - 1, 0xcc);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
              push->EndImage(id, &header, small.data(), DWORD(small.size()), nullptr));
    EXPECT_EQ(std::vector<BYTE>(small.size(), 0xcc), small) << "a refused buffer stays untouched";
    std::vector<BYTE> image(header.biSizeImage);
    SNAPSHOT_FRAME_INFO info{};
    info.cbSize = sizeof(info);
    ASSERT_EQ(S_OK, push->EndImage(id, &header, image.data(), DWORD(image.size()), &info));
    // Frames are numbered from 1, so the third frame, which carries index 2, has number 3.
    EXPECT_EQ(3u, info.ullFrameNumber);
    // Frame 2, top row first, widened with alpha 255.
    std::vector<BYTE> frame(kImageSize);
    WriteSequenceTag(frame.data(), kImageSize, 2);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
            {
                // The source image is bottom-up and the answer top-down, so row y comes from
                // source row 15 - y. The pixel at (0, 0), for example, is read from byte 15 * 32 *
                // 3 = 1440 of the frame.
                const BYTE expected = c == 3 ? 255 : frame[size_t(((kHeight - 1 - y) * kWidth + x) * 3 + c)];
                ASSERT_EQ(expected, image[size_t((y * kWidth + x) * 4 + c)]) << x << "," << y << "," << c;
            }
}

TEST_F(SnapshotPushTest, RefusalsComeAtOnceAndMakeNoRequest)
{
    // Starts at 7 to show that a refused BeginImage sets the id to 0.
    DWORD id = 7;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, push->BeginImage(nullptr, event, &id));
    EXPECT_EQ(0u, id);
    Build();
    EXPECT_EQ(VFW_E_WRONG_STATE, push->BeginImage(nullptr, event, &id)) << "stopped";
    // From here the filter is connected but stopped. Bad arguments give their own error rather
    // than VFW_E_WRONG_STATE, so they are judged before the state.
    EXPECT_EQ(E_POINTER, push->BeginImage(nullptr, event, nullptr));
    EXPECT_EQ(E_INVALIDARG, push->BeginImage(nullptr, nullptr, &id));
    SNAPSHOT_REQUEST bad{sizeof(bad) + 1, SNAPSHOT_PIXEL_BGR24, 0, 0, 0, 0, 0};
    EXPECT_EQ(E_INVALIDARG, push->BeginImage(&bad, event, &id));
    // Skipping two frames needs time for them to pass, which a time-out of 0 does not allow, so
    // the pair is refused.
    SNAPSHOT_REQUEST warmNow{sizeof(warmNow), SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_SKIP_FRAMES, 0, 2, 0, 0};
    EXPECT_EQ(E_INVALIDARG, push->BeginImage(&warmNow, event, &id));
    SNAPSHOT_REQUEST tooLong{sizeof(tooLong), SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX + 1, 0, 0, 0};
    EXPECT_EQ(E_INVALIDARG, push->BeginImage(&tooLong, event, &id));
    // A colour mode that is none is refused, as GetImage refuses it.
    SNAPSHOT_REQUEST colour{sizeof(colour), SNAPSHOT_PIXEL_BGR24, 0, 0, 0, 0, 0};
    colour.dwColourMode = SNAPSHOT_COLOUR_BT2020_FULL + 1;
    EXPECT_EQ(E_INVALIDARG, push->BeginImage(&colour, event, &id));
    // A record of the shorter size, flush against a no-access page: read without a byte past it
    // (here refused for its time-out 0 with a warm-up, which is decided from the short record).
    GuardedBlock shortRecord(SNAPSHOT_REQUEST_SIZE_NO_COLOUR);
    ASSERT_TRUE(shortRecord.Ok());
    SNAPSHOT_REQUEST whole{SNAPSHOT_REQUEST_SIZE_NO_COLOUR, SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_SKIP_FRAMES, 0, 2, 0, 0};
    std::memcpy(shortRecord.Data(), &whole, SNAPSHOT_REQUEST_SIZE_NO_COLOUR);
    EXPECT_EQ(E_INVALIDARG,
              push->BeginImage(reinterpret_cast<const SNAPSHOT_REQUEST *>(shortRecord.Data()), event, &id));
    // Stopped with the opt-in, but nothing has passed yet: the request fails with its reason.
    SNAPSHOT_REQUEST afterStop{sizeof(afterStop), SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_AFTER_STOP, 0, 0, 0, 0};
    // Unlike the refusals above, this one is accepted and gets an id. Its failure arrives through
    // the event and EndImage, as a success would.
    ASSERT_EQ(S_OK, push->BeginImage(&afterStop, event, &id));
    ASSERT_TRUE(Signalled(1000));
    std::vector<BYTE> image;
    EXPECT_EQ(SNAPSHOT_E_NO_FRAME, Collect(id, &image));
    // Collecting the failure ended the request, so the same id is unknown from now on, to
    // CancelImage as well.
    EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, Collect(id, &image));
    EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, push->CancelImage(id));
    EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, push->CancelImage(0));
}

TEST_F(SnapshotPushTest, OneRequestAtATimeAndCancellation)
{
    Build();
    Run();
    // The longest time-out, so the request cannot end by itself during the test.
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD other = 0;
    EXPECT_EQ(SNAPSHOT_E_BUSY, push->BeginImage(&request, second, &other));
    EXPECT_EQ(0u, other);
    CloseHandle(second); // the filter has its own handle of a request's event, never of a refused one
    std::vector<BYTE> image;
    // Asking too early does not use the request up: it is still there to be cancelled below.
    EXPECT_EQ(E_PENDING, Collect(id, &image));
    // An id that is not the outstanding one must leave the real request alone.
    EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, push->CancelImage(id + 1));

    EXPECT_EQ(S_OK, push->CancelImage(id));
    EXPECT_TRUE(Signalled(0)) << "cancelling sets the event";
    EXPECT_EQ(SNAPSHOT_E_NO_REQUEST, Collect(id, &image));
    // A frame after the cancellation answers the next request only.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ResetEvent(event);
    DWORD next = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &next));
    EXPECT_NE(id, next);
    // Frame 0 passed before this request was made, so a running graph must not answer with it. The
    // answer is frame 1, pushed next.
    EXPECT_FALSE(Signalled(100));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(Signalled(kBound));
    ASSERT_EQ(S_OK, Collect(next, &image));
    EXPECT_EQ(1, ReadSequenceTag(image.data(), LONG(image.size())));
}

TEST_F(SnapshotPushTest, RequestTimesOutAndTheCallerMayCloseItsEventHandle)
{
    Build();
    Run();
    // Both handles name one event object. The test closes the one it gave away right after
    // BeginImage and watches the other, so the wait can succeed only if the filter signals through
    // a handle of its own.
    HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), mine, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // No frame is pushed, so after 200 ms the time-out is all that can end the request.
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, 200, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, mine, &id));
    CloseHandle(mine);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 3000));
    CloseHandle(copy);
    std::vector<BYTE> image;
    EXPECT_EQ(VFW_E_TIMEOUT, Collect(id, &image));
    EXPECT_EQ(1u, Counters().ullRequestsFailed);
}

// With three frames to skip, frames 0, 1 and 2 must leave the event unset and frame 3 is the
// answer.
TEST_F(SnapshotPushTest, WarmUpSkipsFramesByCount)
{
    Build();
    Run();
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, SNAPSHOT_REQ_SKIP_FRAMES, 5000, 3, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        EXPECT_FALSE(Signalled(20)) << i;
    }
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(Signalled(kBound));
    std::vector<BYTE> image;
    ASSERT_EQ(S_OK, Collect(id, &image));
    EXPECT_EQ(3, ReadSequenceTag(image.data(), LONG(image.size())));
}

// Stop, a flush and the end of the stream end what is outstanding.

enum class Ending
{
    Stop,
    Flush,
    EndOfStream,
};

// Runs the test below once for each way of ending, with the same fixture and graph.
class SnapshotPushEndingTest : public SnapshotPushTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(SnapshotPushEndingTest, OutstandingRequestEndsWithWrongState)
{
    Build();
    Run();
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    // The frame pushed earlier must not answer the request; it has to be outstanding when the
    // ending comes.
    EXPECT_FALSE(Signalled(50));
    switch (GetParam())
    {
    case Ending::Stop:
        // Each ending runs under a bound of 3000 ms, because what is tested could also go wrong as
        // a deadlock between the ending and the request.
        ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
        break;
    case Ending::Flush:
        ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return source->DeliverBeginFlush(); }));
        break;
    case Ending::EndOfStream:
        ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return source->DeliverEndOfStream(); }));
        break;
    }
    ASSERT_TRUE(Signalled(1000)) << "the request was not ended";
    std::vector<BYTE> image;
    EXPECT_EQ(VFW_E_WRONG_STATE, Collect(id, &image));
    // Only the flush leaves the graph running, so here alone a new request can be made, once the
    // flush has ended.
    if (GetParam() == Ending::Flush)
    {
        ASSERT_EQ(S_OK, source->DeliverEndFlush());
        // Requests work again after the flush.
        ResetEvent(event);
        ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        ASSERT_TRUE(Signalled(kBound));
        EXPECT_EQ(S_OK, Collect(id, &image));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, SnapshotPushEndingTest,
                         ::testing::Values(Ending::Stop, Ending::Flush, Ending::EndOfStream),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                             return info.param == Ending::Stop    ? "Stop"
                                    : info.param == Ending::Flush ? "Flush"
                                                                  : "EndOfStream";
                         });

// The callback

TEST_F(SnapshotPushTest, CallbackRunsOnAThreadOfTheFiltersNeverTheStreamingThread)
{
    std::atomic<DWORD> streaming{0};
    // The fill runs on the thread that pushes the frame, which is how the test learns the
    // streaming thread's id. It takes the place of the source's own fill, so it has to write the
    // tag itself.
    source->SetFill([&](TestFrame &frame) {
        streaming = GetCurrentThreadId();
        WriteSequenceTag(frame.data, frame.actualLength, frame.index);
    });
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    // One callback at a time: a second registration is refused, even of the same object.
    EXPECT_EQ(SNAPSHOT_E_BUSY, push->RegisterCallback(&callback, nullptr));
    Run();
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        // Waits for each call to finish before the next push, so no frame finds the callback busy
        // and all five are delivered.
        ASSERT_TRUE(WaitCallsDone(ULONGLONG(i + 1), kBound)) << i;
    }
    const std::vector<TestCallback::Call> calls = callback.Calls();
    ASSERT_EQ(5u, calls.size());
    for (const TestCallback::Call &call : calls)
    {
        EXPECT_NE(DWORD(streaming), call.thread);
        EXPECT_NE(GetCurrentThreadId(), call.thread);
        EXPECT_EQ(calls[0].thread, call.thread) << "one worker";
        EXPECT_EQ(24, call.header.biBitCount);
        EXPECT_EQ(kHeight, call.header.biHeight);
    }
    EXPECT_EQ(S_OK, push->UnregisterCallback());
    EXPECT_EQ(S_FALSE, push->UnregisterCallback());
    EXPECT_EQ(1, callback.Refs());
}

// One way to set up the source's sample pool, with the hand-over expected from it.
struct Pool
{
    LONG buffers;
    bool readOnly;
    bool held; // whether the worker gets frames by reference
};

class SnapshotPushOrderTest : public SnapshotPushTest, public ::testing::WithParamInterface<Pool>
{
};

// The hand-off holds the most recent sample from 3 buffers on (the sink needs one, the source
// one); the worker holds a second only from 4 on, and copies otherwise.
TEST_P(SnapshotPushOrderTest, EveryFrameArrivesWholeAndInOrder)
{
    const bool held = GetParam().held;
    Build(GetParam().buffers, GetParam().readOnly);
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    Run();
    const size_t paced = 20;
    for (size_t i = 0; i < paced; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        ASSERT_TRUE(WaitCallsDone(i + 1, kBound)) << i;
    }
    // Flat out now: frames may be skipped, never torn, repeated or reordered.
    source->StartPushing(200, 0);
    ASSERT_TRUE(source->WaitPushed(LONG(paced) + 200, 20000));
    // Frames still waiting for the worker must be delivered or skipped before the callback is
    // unregistered, or the sum checked below could fall short.
    ASSERT_TRUE(WaitSettled(kBound));
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    const std::vector<TestCallback::Call> calls = callback.Calls();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        ASSERT_NE(-1, calls[i].tag) << "torn frame at call " << i;
        // The first 20 calls carry exactly tags 0 to 19. After that the tags need only rise, which
        // rules out repeats and changes of order but permits skips.
        if (i < paced)
            EXPECT_EQ(LONG(i), calls[i].tag);
        else
            EXPECT_GT(calls[i].tag, calls[i - 1].tag) << i;
        EXPECT_EQ(ULONGLONG(calls[i].tag + 1), calls[i].info.ullFrameNumber);
    }
    const SNAPSHOT_PUSH_COUNTERS counters = Counters();
    EXPECT_EQ(ULONGLONG(paced + 200), counters.ullDue);
    EXPECT_EQ(counters.ullDue, counters.ullDelivered + counters.ullSkipped);
    EXPECT_EQ(ULONGLONG(calls.size()), counters.ullDelivered);
    // The hand-over is all of one kind: with 4 buffers each delivery is by reference and none is
    // copied, with 2 or 3 the other way round.
    EXPECT_EQ(counters.ullDelivered, held ? counters.ullHeld : counters.ullCopied);
    EXPECT_EQ(0u, held ? counters.ullCopied : counters.ullHeld);
}

INSTANTIATE_TEST_SUITE_P(Handover, SnapshotPushOrderTest,
                         ::testing::Values(Pool{2, false, false}, Pool{3, false, false}, Pool{3, true, false},
                                           Pool{4, false, true}, Pool{4, true, true}),
                         [](const ::testing::TestParamInfo<Pool> &info) {
                             return std::to_string(info.param.buffers) +
                                    (info.param.readOnly ? "ReadOnly" : "Writable") +
                                    (info.param.held ? "Held" : "Copied");
                         });

TEST_F(SnapshotPushTest, BusyCallbackSkipsFramesAndCountsThem)
{
    // Each call takes 100 ms while 30 frames come about 2 ms apart, so most of the pushing falls
    // within the first call and frames have to be skipped.
    callback.hook = [](const TestCallback::Call &) {
        Sleep(100);
        return S_OK;
    };
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    Run();
    // Frames keep flowing to the sink while the callback sleeps.
    source->StartPushing(30, 2);
    ASSERT_TRUE(source->WaitPushed(30, 10000));
    // The sink must get all 30 frames although the callback saw fewer: skipping concerns the
    // callback and not the stream.
    ASSERT_TRUE(sink->WaitReceived(30, 1000));
    ASSERT_TRUE(WaitSettled(kBound));
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    // The count is taken after UnregisterCallback has returned and compared again at the end, so a
    // late call would make the two differ.
    const size_t calls = callback.Calls().size();
    const SNAPSHOT_PUSH_COUNTERS counters = Counters();
    EXPECT_EQ(30u, counters.ullDue);
    EXPECT_GT(counters.ullSkipped, 0u);
    EXPECT_EQ(30u, counters.ullDelivered + counters.ullSkipped);
    EXPECT_EQ(ULONGLONG(calls), counters.ullDelivered);
    EXPECT_EQ(calls, callback.Calls().size()) << "called after UnregisterCallback returned";
}

TEST_F(SnapshotPushTest, EveryNthAndIntervalSelectFrames)
{
    Build();
    // The fourth member is dwEveryNth: every third frame is due, beginning with the first.
    SNAPSHOT_CALLBACK_OPTIONS options{sizeof(options), SNAPSHOT_PIXEL_BGR24, 0, 3, 0, 0};
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, &options));
    Run();
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        // Waits just for the frames that are due: i = 0, 3, 6 and 9 bring calls 1, 2, 3 and 4.
        if (i % 3 == 0)
        {
            ASSERT_TRUE(WaitCallsDone(ULONGLONG(i / 3 + 1), kBound)) << i;
        }
    }
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    std::vector<LONG> tags;
    for (const TestCallback::Call &call : callback.Calls())
        tags.push_back(call.tag);
    EXPECT_EQ((std::vector<LONG>{0, 3, 6, 9}), tags);

    // An interval far longer than the test: only the first frame after registration is due.
    TestCallback second;
    options.dwEveryNth = 0;
    // 600000 ms is ten minutes, so after the first frame no other falls due. The frames before had
    // indices 0 to 9, which makes that first one 10.
    options.dwMinIntervalMs = 600000;
    ASSERT_EQ(S_OK, push->RegisterCallback(&second, &options));
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(second.WaitCalls(1, kBound));
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    ASSERT_EQ(1u, second.Calls().size());
    EXPECT_EQ(10, second.Calls()[0].tag);
    EXPECT_EQ(1, second.Refs());

    SNAPSHOT_CALLBACK_OPTIONS bad = options;
    // Skipping frames is an option of a request, and a callback's options refuse the flag.
    bad.dwFlags = SNAPSHOT_REQ_SKIP_FRAMES;
    EXPECT_EQ(E_INVALIDARG, push->RegisterCallback(&callback, &bad));
    bad = options;
    bad.cbSize = 0;
    EXPECT_EQ(E_INVALIDARG, push->RegisterCallback(&callback, &bad));
    EXPECT_EQ(E_POINTER, push->RegisterCallback(nullptr, nullptr));
}

TEST_F(SnapshotPushTest, UnregisterFromInsideTheCallback)
{
    // Written by the hook on the worker thread and read by the test's thread, hence atomic.
    std::atomic<HRESULT> inside{E_PENDING};
    std::atomic<LONG> refsInside{0};
    callback.hook = [&](const TestCallback::Call &) {
        // This call must not wait for the callback in progress, which is the very call it is made
        // from; waiting would deadlock.
        inside = push->UnregisterCallback();
        refsInside = callback.Refs();
        return S_OK;
    };
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    Run();
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(callback.WaitCalls(1, kBound));
    // Five more frames pass with nothing registered. The number of calls must stay at 1.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(S_OK, source->PushFrame(1000));
    // The worker lets go of its own reference once the call has returned.
    for (int i = 0; i < 200 && callback.Refs() != 1; ++i)
        Sleep(5);
    EXPECT_EQ(S_OK, HRESULT(inside));
    // One reference is the test's own and the other belongs to the call in progress; the
    // registration's is already gone.
    EXPECT_EQ(2, LONG(refsInside)) << "the call in progress keeps one reference";
    EXPECT_EQ(1u, callback.Calls().size());
    EXPECT_EQ(S_FALSE, push->UnregisterCallback());
    EXPECT_EQ(S_OK, push->RegisterCallback(&callback, nullptr)) << "a new registration may follow";
    // Cleared before the next frame is pushed, so the second call does not unregister again.
    callback.hook = nullptr;
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(callback.WaitCalls(2, kBound));
    EXPECT_EQ(S_OK, push->UnregisterCallback());
}

TEST_F(SnapshotPushTest, FailingAndThrowingCallbacksAreCountedAndStreamingGoesOn)
{
    std::atomic<int> n{0};
    callback.hook = [&](const TestCallback::Call &) -> HRESULT {
        // Calls 0 and 2 return E_FAIL and calls 1 and 3 throw. The last call is a throw, so the
        // last failure recorded is E_UNEXPECTED, the code that an exception is turned into.
        if (n++ % 2 == 0)
            return E_FAIL;
        throw std::runtime_error("application fault");
    };
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    Run();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        // Waits on the counters, which also rise for failed calls, so each frame gets a call of
        // its own and exactly four failures are counted.
        ASSERT_TRUE(WaitCallsDone(ULONGLONG(i + 1), kBound)) << i;
    }
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    const SNAPSHOT_PUSH_COUNTERS counters = Counters();
    EXPECT_EQ(4u, counters.ullCallbackFailures);
    EXPECT_EQ(0u, counters.ullDelivered);
    EXPECT_EQ(E_UNEXPECTED, counters.hrLastCallbackFailure);
    EXPECT_TRUE(sink->WaitReceived(4, 1000));
}

TEST_F(SnapshotPushTest, StopFromInsideTheCallbackAndReleaseWithACallbackInProgress)
{
    std::atomic<HRESULT> stopped{E_PENDING};
    callback.hook = [&](const TestCallback::Call &call) {
        // Frame 0 stops the filter from its own worker thread, so Stop must not wait for the
        // callback there. Later frames sleep instead, to keep a call in progress.
        if (call.tag == 0)
            stopped = filter->Stop(); // the filter only: the graph's own Stop comes later
        else
            Sleep(200);
        return S_OK;
    };
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(callback.WaitCalls(1, kBound));
    // WaitCalls returns as soon as the call is recorded, which is before the hook runs, so the
    // result of Stop has to be waited for separately.
    for (int i = 0; i < 100 && HRESULT(stopped) == E_PENDING; ++i)
        Sleep(5);
    EXPECT_EQ(S_OK, HRESULT(stopped));
    ASSERT_TRUE(WaitCallsDone(1, kBound));
    ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
    // The graph is brought back after its own Stop, which also shows that the filter works again
    // after being stopped from inside the callback.
    ASSERT_EQ(S_OK, control->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(callback.WaitCalls(2, kBound));
    // The callback sleeps; the filter goes with it registered and in a call (TearDown checks
    // that the filter's last reference goes and the callback's reference with it).
}
} // namespace

namespace
{
TEST_F(SnapshotPushTest, CallbackMayReleaseTheFiltersLastReference)
{
    // The callback waits until the test has let go of everything but the reference it gives the
    // callback, then releases that one: the filter goes on its own worker thread.
    std::atomic<IBaseFilter *> last{nullptr};
    std::atomic<bool> released{false};
    HANDLE handedOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    callback.hook = [&](const TestCallback::Call &) {
        if (WaitForSingleObject(handedOver, 5000) == WAIT_OBJECT_0 && last.load() != nullptr)
        {
            // Release returns 0 when the filter was destroyed by this very call, on the worker
            // that the filter itself started.
            const ULONG refs = last.load()->Release();
            released = refs == 0;
        }
        return S_OK;
    };
    Build();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    Run();
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(callback.WaitCalls(1, kBound));
    // The callback is still waiting for the event here, so Stop must return without waiting for
    // the call to end.
    ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
    // The graph holds a reference of its own. It and the fixture's other pointers must go first,
    // or the callback's Release would not be the last.
    ASSERT_EQ(S_OK, graph->RemoveFilter(filter.Get()));
    control.Reset();
    push.Reset();
    input.Reset();
    output.Reset();
    // Detach gives up the pointer without releasing it. The callback now owns that reference, and
    // TearDown finds filter empty.
    last = filter.Detach();
    SetEvent(handedOver);
    // The wait also keeps the locals that the hook refers to alive until the worker has finished
    // with them.
    for (int i = 0; i < 400 && callback.Refs() != 1; ++i)
        Sleep(5);
    EXPECT_TRUE(released.load()) << "the callback's Release was not the last";
    EXPECT_EQ(1, callback.Refs()) << "the worker kept the callback";
    CloseHandle(handedOver);
}
} // namespace

namespace
{
// Application threads at once: requests begun, collected and cancelled from three threads, a
// callback registered and unregistered from a fourth, while frames stream and the graph pauses
// and runs. Nothing may hang, tear a frame, or answer one request with another's result.
TEST_F(SnapshotPushTest, ConcurrentCallersFromManyThreads)
{
    // Four buffers, so the engine may hold samples by reference while the other threads interfere.
    Build(4);
    Run();
    source->StartPushing(-1, 1);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, served{0}, unexpected{0};
    // Loops until told to stop, counting outcomes instead of asserting, and the counts are checked
    // once all threads are done. Each thread has its own event, so a signal meant for another's
    // request cannot pass for its own.
    auto requester = [&](bool cancelSome) {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (int i = 0; !stop; ++i)
        {
            ResetEvent(ready);
            SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, 500, 0, 0, 0};
            DWORD id = 0;
            const HRESULT hr = push->BeginImage(&request, ready, &id);
            // Another thread's request may be outstanding, or the graph may be between states;
            // both are normal here, so the loop just tries again.
            if (hr == SNAPSHOT_E_BUSY || hr == VFW_E_WRONG_STATE)
                continue;
            if (hr != S_OK)
            {
                ++unexpected;
                continue;
            }
            // Every third turn drops its request, at i = 0, 3, 6 and so on. The result of the
            // cancellation is ignored, as the request may have been finished already.
            if (cancelSome && i % 3 == 0)
            {
                push->CancelImage(id);
                continue;
            }
            // The request's own time-out is 500 ms, so an event still unset after 3000 ms means
            // that the request was lost.
            if (WaitForSingleObject(ready, 3000) != WAIT_OBJECT_0)
            {
                ++unexpected;
                push->CancelImage(id);
                continue;
            }
            std::vector<BYTE> image(kImageSize);
            BITMAPINFOHEADER header{};
            // The image's size is known, so this collects in one call, without first asking for
            // the header.
            const HRESULT collected = push->EndImage(id, &header, image.data(), DWORD(image.size()), nullptr);
            if (collected == S_OK)
            {
                ++served;
                if (ReadSequenceTag(image.data(), kImageSize) < 0)
                    ++torn;
            }
            else if (collected != VFW_E_WRONG_STATE && collected != VFW_E_TIMEOUT && collected != SNAPSHOT_E_NO_REQUEST)
                ++unexpected;
        }
        CloseHandle(ready);
        return S_OK;
    };
    BoundedCall a([&] { return requester(false); });
    BoundedCall b([&] { return requester(true); });
    BoundedCall c([&] { return requester(true); });
    // Registers and unregisters without pause, so the worker's calls overlap with both.
    // Unregistering when nothing is registered does no harm: it returns S_FALSE.
    BoundedCall churn([&] {
        while (!stop)
        {
            if (push->RegisterCallback(&callback, nullptr) == S_OK)
                Sleep(3);
            push->UnregisterCallback();
        }
        return S_OK;
    });
    // Six rounds of about 170 ms, a second in all, change the state under the running threads.
    // Each change has a bound, so a deadlock shows as a failure.
    for (int i = 0; i < 6; ++i)
    {
        Sleep(150);
        EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Pause(); }));
        Sleep(20);
        EXPECT_HRESULT_SUCCEEDED(BoundedCall::Run(3000, [this] { return control->Run(); }));
    }
    // The threads use locals of this test by reference, so they are told to stop and waited for
    // before the counts are read.
    stop = true;
    EXPECT_TRUE(a.Wait(5000) && b.Wait(5000) && c.Wait(5000) && churn.Wait(5000));
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(0, torn.load());
    EXPECT_EQ(0, unexpected.load());
    for (const TestCallback::Call &call : callback.Calls())
        ASSERT_NE(-1, call.tag);
    EXPECT_EQ(1, callback.Refs());
}
// A request never queues behind the callback: it completes or times out within its time-out
// (plus a frame) while OnFrame is busy, also when it was made from inside OnFrame.
TEST_F(SnapshotPushTest, RequestIsNotHeldUpByABusyCallback)
{
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> first{true};
    callback.hook = [&](const TestCallback::Call &) {
        // Only the first call blocks; exchange gives true once, and later calls return at once.
        if (first.exchange(false))
        {
            SetEvent(entered);
            WaitForSingleObject(release, 10000);
        }
        return S_OK;
    };
    Build();
    Run();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    source->StartPushing(-1, 5);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, kBound));
    // The time-out of 200 ms is far shorter than the callback's wait of up to 10 seconds, so a
    // request queued behind the callback could not be answered with a frame in time.
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, 200, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    // The result is kept and the callback let go before the assertion, so that a failure does not
    // leave the worker blocked while TearDown runs.
    const bool answered = Signalled(2000);
    SetEvent(release);
    ASSERT_TRUE(answered) << "the request waited for the callback";
    std::vector<BYTE> image;
    EXPECT_EQ(S_OK, Collect(id, &image)) << "frames kept coming while the callback was busy";
    source->StopPushing(2000);
    CloseHandle(entered);
    CloseHandle(release);
}

// The callback makes a request and waits for it on the worker thread. That thread is blocked
// meanwhile, so the answer has to come from elsewhere while the frames go on.
TEST_F(SnapshotPushTest, RequestMadeInsideTheCallbackIsAnsweredWhileItWaits)
{
    std::atomic<HRESULT> begun{E_PENDING}, collected{E_PENDING};
    std::atomic<DWORD> waited{WAIT_FAILED};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> first{true};
    callback.hook = [&](const TestCallback::Call &) {
        // Later calls return at once, because the event and the results belong to the first.
        if (!first.exchange(false))
            return S_OK;
        SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, 1000, 0, 0, 0};
        DWORD id = 0;
        begun = push->BeginImage(&request, event, &id);
        waited = WaitForSingleObject(event, 3000);
        std::vector<BYTE> image;
        collected = Collect(id, &image);
        // Set last, after all three results are stored, so the test reads them complete.
        SetEvent(done);
        return S_OK;
    };
    Build();
    Run();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    source->StartPushing(-1, 5);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 10000));
    source->StopPushing(2000);
    EXPECT_EQ(S_OK, HRESULT(begun));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), DWORD(waited)) << "the request waited for the callback it was made in";
    EXPECT_EQ(S_OK, HRESULT(collected));
    ASSERT_EQ(S_OK, push->UnregisterCallback());
    CloseHandle(done);
}
} // namespace

namespace
{
// The pool has one buffer to spare for the engine: a frame due for a request and for the
// callback at once is held for one of them and copied for the other, so that the hand-off's
// sample and the engine's never leave the source without a buffer.
TEST_F(SnapshotPushTest, TheEngineHoldsOneSampleAtMost)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Keeps the callback in its call, and so its frame in use, until the counters have been read.
    callback.hook = [&](const TestCallback::Call &) {
        WaitForSingleObject(release, 5000);
        return S_OK;
    };
    Build(4, false);
    Run();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    SNAPSHOT_REQUEST request{sizeof(request), SNAPSHOT_PIXEL_BGR24, 0, SNAPSHOT_TIMEOUT_MAX, 0, 0, 0};
    DWORD id = 0;
    ASSERT_EQ(S_OK, push->BeginImage(&request, event, &id));
    // A single frame, due for the request and the callback together, since both were set up before
    // it was pushed.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(Signalled(kBound));
    ASSERT_TRUE(callback.WaitCalls(1, kBound));
    // Read while the callback is still blocked. The sum of 2 stands for the two hand-overs of that
    // one frame; one of them must be held and the other copied.
    const SNAPSHOT_PUSH_COUNTERS counters = Counters();
    SetEvent(release);
    EXPECT_EQ(2u, counters.ullHeld + counters.ullCopied);
    EXPECT_EQ(1u, counters.ullHeld) << "both the request's and the callback's frame were held";
    std::vector<BYTE> image;
    EXPECT_EQ(S_OK, Collect(id, &image));
    EXPECT_TRUE(WaitCallsDone(1, kBound));
    CloseHandle(release);
}
} // namespace

namespace
{
// The last Release never waits for a callback call in progress: here the callback waits for the
// releasing thread, as one calling into that thread's apartment would.
TEST_F(SnapshotPushTest, TheLastReleaseDoesNotWaitForACallbackInProgress)
{
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The handles are captured by value, so the hook needs none of the test's locals.
    callback.hook = [entered, release](const TestCallback::Call &) {
        SetEvent(entered);
        WaitForSingleObject(release, 10000);
        return S_OK;
    };
    Build();
    Run();
    ASSERT_EQ(S_OK, push->RegisterCallback(&callback, nullptr));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entered, kBound));
    // The callback is in its call by now, so this also shows that Stop does not wait for it.
    ASSERT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
    control.Reset();
    push.Reset();
    input.Reset();
    output.Reset();
    graph.Reset();
    ULONG refs = 1;
    // Releases on a thread of its own, so the test can see within 2 seconds whether the call came
    // back while the callback was still blocked.
    BoundedCall last([&] {
        refs = filter.Reset();
        return S_OK;
    });
    const bool returned = last.Wait(2000);
    // The callback is let go before the result is checked. If the Release had waited, it could now
    // finish, and the second Wait makes sure that the thread no longer uses refs and filter.
    SetEvent(release);
    EXPECT_TRUE(returned) << "the last Release waited for the callback";
    ASSERT_TRUE(last.Wait(kBound));
    EXPECT_EQ(0u, refs);
    // The filter may be gone before its worker is: the reference to the callback is dropped once
    // the call has returned.
    for (int i = 0; i < 1000 && callback.Refs() != 1; ++i)
        Sleep(5);
    EXPECT_EQ(1, callback.Refs()) << "the worker kept the callback";
    CloseHandle(entered);
    CloseHandle(release);
}
} // namespace
