// The hand-off's frame lock is held for buffer swaps, reference moves and bookkeeping only: no
// frame's bytes are read under it, and no sample or allocator is called or let go of under it.
// The hand-off is driven directly, with the test as its streaming thread and its callers. A
// frame's bytes lie on guard pages, so that the first read of each page stops on the reading
// thread, which then says whether it holds the frame lock; the mocks ask the same of every
// call that reaches them.
#include "SnapshotHandoff.h"

#include "BoundedCall.h"
#include "MockSample.h"
#include "PeerMediaType.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const LONG kWidth = 64, kHeight = 32;
const LONG kFrameBytes = kWidth * kHeight * 3; // two pages

class FakeOwner : public CSnapshotHandoff::Owner
{
public:
    std::atomic<FILTER_STATE> state{State_Running};

    FILTER_STATE HandoffState() const override
    {
        return state;
    }
    bool HandoffInputConnected() const override
    {
        return true;
    }
};

// What reached a mock while the calling thread held the frame lock.
class LockRecord
{
public:
    explicit LockRecord(const CSnapshotHandoff *const *ppHandoff) : m_ppHandoff(ppHandoff)
    {
    }
    bool Held() const
    {
        return *m_ppHandoff && (*m_ppHandoff)->FrameLockHeldHere();
    }
    void Check(const char *what)
    {
        if (!Held())
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_underLock.push_back(what);
    }
    // What reached a mock under the lock since the last look.
    std::string UnderLock()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string names;
        for (const std::string &name : m_underLock)
            names += name + " ";
        m_underLock.clear();
        return names;
    }

private:
    const CSnapshotHandoff *const *m_ppHandoff;
    std::mutex m_mutex;
    std::vector<std::string> m_underLock;
};

// A frame on pages that stop the first read of each after Arm(): a vectored handler counts the
// reads and whether the reading thread held the frame lock, then lets the read go on.
class WatchedFrame
{
public:
    explicit WatchedFrame(LockRecord *pRecord) : m_pRecord(pRecord)
    {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        m_cbPage = info.dwPageSize;
        m_cbRegion = (size_t(kFrameBytes) + m_cbPage - 1) / m_cbPage * m_cbPage;
        m_p = static_cast<BYTE *>(VirtualAlloc(nullptr, m_cbRegion, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        for (LONG i = 0; m_p && i < kFrameBytes; ++i)
            m_p[i] = BYTE(i * 7 + 3);
        s_pWatched = this;
        m_hHandler = AddVectoredExceptionHandler(1, Handler);
    }
    ~WatchedFrame()
    {
        if (m_hHandler)
            RemoveVectoredExceptionHandler(m_hHandler);
        s_pWatched = nullptr;
        if (m_p)
            VirtualFree(m_p, 0, MEM_RELEASE);
    }
    WatchedFrame(const WatchedFrame &) = delete;
    WatchedFrame &operator=(const WatchedFrame &) = delete;

    bool Ok() const
    {
        return m_p && m_hHandler;
    }
    BYTE *Data() const
    {
        return m_p;
    }
    void Arm()
    {
        m_cReads = 0;
        DWORD old = 0;
        VirtualProtect(m_p, m_cbRegion, PAGE_READWRITE | PAGE_GUARD, &old);
    }
    void Disarm()
    {
        DWORD old = 0;
        VirtualProtect(m_p, m_cbRegion, PAGE_READWRITE, &old);
    }
    // Pages read since Arm().
    LONG Reads() const
    {
        return m_cReads;
    }
    bool SameBytes(const BYTE *p) const
    {
        return memcmp(m_p, p, size_t(kFrameBytes)) == 0;
    }

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *pInfo)
    {
        WatchedFrame *self = s_pWatched;
        const EXCEPTION_RECORD *rec = pInfo->ExceptionRecord;
        if (!self || rec->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || rec->NumberParameters < 2)
            return EXCEPTION_CONTINUE_SEARCH;
        const BYTE *address = reinterpret_cast<const BYTE *>(rec->ExceptionInformation[1]);
        if (address < self->m_p || address >= self->m_p + self->m_cbRegion)
            return EXCEPTION_CONTINUE_SEARCH;
        // The page is readable again now; the read goes on once this returns.
        InterlockedIncrement(&self->m_cReads);
        self->m_pRecord->Check("a read of the frame's bytes");
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    static WatchedFrame *s_pWatched;
    LockRecord *m_pRecord;
    size_t m_cbPage = 0;
    size_t m_cbRegion = 0;
    BYTE *m_p = nullptr;
    PVOID m_hHandler = nullptr;
    volatile LONG m_cReads = 0;
};
WatchedFrame *WatchedFrame::s_pWatched = nullptr;

class ProbingSample : public MockSample
{
public:
    ProbingSample(BYTE *data, LockRecord *pRecord) : MockSample(data, kFrameBytes), m_pRecord(pRecord)
    {
    }
    // The thread that let go of the last reference held the frame lock then.
    bool lastReleaseUnderLock = false;
    bool lastReleased = false;

    STDMETHODIMP_(ULONG) Release() override
    {
        const bool bHeld = m_pRecord->Held();
        m_pRecord->Check("IMediaSample::Release");
        const ULONG refs = MockSample::Release();
        if (refs == 0)
        {
            lastReleased = true;
            lastReleaseUnderLock = bHeld;
        }
        return refs;
    }

private:
    LockRecord *m_pRecord;
};

// An allocator that reports cBuffers and checks where it is asked and let go of.
class ProbingAllocator : public IMemAllocator
{
public:
    ProbingAllocator(LONG cBuffers, LockRecord *pRecord) : m_cBuffers(cBuffers), m_pRecord(pRecord)
    {
    }
    LONG Refs() const
    {
        return m_refs;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        const bool bKnown = riid == IID_IUnknown || riid == IID_IMemAllocator;
        *ppv = bKnown ? static_cast<IMemAllocator *>(this) : nullptr;
        if (bKnown)
            AddRef();
        return bKnown ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&m_refs));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        m_pRecord->Check("IMemAllocator::Release");
        return ULONG(InterlockedDecrement(&m_refs));
    }
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *, ALLOCATOR_PROPERTIES *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *pProps) override
    {
        m_pRecord->Check("IMemAllocator::GetProperties");
        *pProps = ALLOCATOR_PROPERTIES{m_cBuffers, kFrameBytes, 1, 0};
        return S_OK;
    }
    STDMETHODIMP Commit() override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Decommit() override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetBuffer(IMediaSample **, REFERENCE_TIME *, REFERENCE_TIME *, DWORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ReleaseBuffer(IMediaSample *) override
    {
        return E_NOTIMPL;
    }

private:
    volatile LONG m_refs = 1;
    LONG m_cBuffers;
    LockRecord *m_pRecord;
};

class SnapshotFrameLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(frame.Ok());
    }
    void TearDown() override
    {
        handoff.reset();
        watched = nullptr;
        EXPECT_EQ("", record.UnderLock()) << "called under the frame lock";
        EXPECT_EQ(1, allocator.Refs());
    }

    // A fresh hand-off of RGB24 frames, streaming, holding samples (the allocator has a buffer
    // to spare) or copying them.
    void StartStreaming(bool bHold)
    {
        watched = nullptr;
        handoff.reset(new CSnapshotHandoff(owner));
        watched = handoff.get();
        const PeerMediaType peer = PeerVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight);
        const CMediaType type(peer.Get());
        handoff->UseType(INPUT_FORMAT_RGB24, FrameGeometry{kWidth, kWidth, kHeight}, &type);
        handoff->StartStreaming(bHold ? &allocator : nullptr, 3);
    }
    void Deliver(MockSample *pSample)
    {
        SnapshotFrameFacts noted{};
        handoff->TakeFrame(pSample, pSample->data, kFrameBytes, CSnapshotHandoff::FactsOf(pSample), &noted);
    }
    // The most recent frame as BeginImage copies it.
    bool CopyLastFrame(CPushBuffer *pBuffer)
    {
        DWORD cbData = 0;
        SnapshotFrameFacts facts{};
        HRESULT hr = S_OK;
        const bool bCopied = handoff->CopyLastFrame(pBuffer, &cbData, &facts, &hr);
        EXPECT_EQ(S_OK, hr);
        if (bCopied)
        {
            EXPECT_EQ(DWORD(kFrameBytes), cbData);
        }
        return bCopied;
    }

    // Declared in this order so that the hand-off goes before what it may hold.
    const CSnapshotHandoff *watched = nullptr;
    LockRecord record{&watched};
    WatchedFrame frame{&record};
    ProbingAllocator allocator{3, &record};
    ProbingSample sample{frame.Data(), &record};
    ProbingSample next{frame.Data(), &record};
    FakeOwner owner;
    std::unique_ptr<CSnapshotHandoff> handoff;
};

// Each way a held sample is let go of with its bytes kept (Stop, a flush, a new allocator or a
// disconnection) copies them, outside the frame lock; the copy is then the most recent frame.
struct LetGoCase
{
    const char *name;
    void (*letGo)(CSnapshotHandoff *);
};
const LetGoCase kLetGoCases[] = {
    {"Stop begins", [](CSnapshotHandoff *h) { h->StopHolding(); }},
    {"Stop ends",
     [](CSnapshotHandoff *h) {
         h->BeginStop();
         h->EndStop();
     }},
    {"a flush",
     [](CSnapshotHandoff *h) {
         h->BeginFlush();
         h->EndFlush();
     }},
    // The filter ends holding for the run on these (StopHolding), then lets the sample go.
    {"a new allocator or a disconnection", [](CSnapshotHandoff *h) { h->StopHolding(); }},
};

TEST_F(SnapshotFrameLockTest, AHeldSampleLetGoOfIsCopiedOutsideTheFrameLock)
{
    for (const LetGoCase &c : kLetGoCases)
    {
        SCOPED_TRACE(c.name);
        StartStreaming(true);
        Deliver(&sample);
        ASSERT_LT(1, sample.Refs()) << "the sample is not held";
        frame.Arm();
        c.letGo(handoff.get());
        const LONG reads = frame.Reads();
        frame.Disarm();
        EXPECT_LT(0, reads) << "the bytes were not copied";
        EXPECT_EQ("", record.UnderLock());
        EXPECT_EQ(1, sample.Refs()) << "the sample is still held";

        // The copy is the most recent frame, whatever the sample's buffer gets next.
        memset(frame.Data(), 0xee, size_t(kFrameBytes));
        CPushBuffer copy;
        ASSERT_TRUE(CopyLastFrame(&copy));
        for (LONG i = 0; i < kFrameBytes; ++i)
            ASSERT_EQ(BYTE(i * 7 + 3), copy.Data()[i]) << i;
        for (LONG i = 0; i < kFrameBytes; ++i)
            frame.Data()[i] = BYTE(i * 7 + 3);
    }
}

// BeginImage's copy of a held frame, read from the sample's guarded pages, and the streaming
// thread's copy of a frame it does not hold. In copying mode BeginImage copies the hand-off's own
// buffer, which no guard watches: that case checks only the bytes.
TEST_F(SnapshotFrameLockTest, TheMostRecentFrameIsCopiedOutsideTheFrameLock)
{
    for (const bool bHold : {true, false})
    {
        SCOPED_TRACE(bHold ? "held" : "copied");
        StartStreaming(bHold);
        frame.Arm();
        Deliver(&sample);
        if (!bHold)
        {
            EXPECT_LT(0, frame.Reads()) << "a frame that is not held is copied as it passes";
        }
        EXPECT_EQ(bHold ? 2 : 1, sample.Refs()) << "held as asked";
        EXPECT_EQ("", record.UnderLock()) << "the streaming thread";

        frame.Arm();
        CPushBuffer copy;
        ASSERT_TRUE(CopyLastFrame(&copy));
        if (bHold)
        {
            EXPECT_LT(0, frame.Reads()) << "a held frame is copied from its sample";
        }
        frame.Disarm();
        EXPECT_EQ("", record.UnderLock()) << (bHold ? "BeginImage's copy" : "nothing under the lock");
        EXPECT_TRUE(frame.SameBytes(copy.Data()));
        handoff->StopHolding();
        EXPECT_EQ(1, sample.Refs());
    }
}

// A request whose wait times out while the streaming thread captures a held sample for it: the
// waiter then holds the sample's last reference, and lets go of it after the frame lock.
struct RaceContext
{
    HANDLE hWaitEnded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE hCaptured = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> calls{0};
    ~RaceContext()
    {
        CloseHandle(hWaitEnded);
        CloseHandle(hCaptured);
    }
    static void WaitEnded(void *pv)
    {
        RaceContext *self = static_cast<RaceContext *>(pv);
        if (self->calls++ != 0)
            return;
        SignalObjectAndWait(self->hWaitEnded, self->hCaptured, 10000, FALSE);
    }
};

TEST_F(SnapshotFrameLockTest, ATimeOutRacingACaptureLetsGoOfTheSampleAfterTheFrameLock)
{
    StartStreaming(true);
    // A first frame settles the hold decision; the sample raced for is the next one.
    Deliver(&next);
    RaceContext race;
    ASSERT_TRUE(race.hWaitEnded && race.hCaptured);
    handoff->SetWaitEndedHook(RaceContext::WaitEnded, &race);

    SNAPSHOT_REQUEST raw{};
    raw.cbSize = sizeof(raw);
    raw.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
    raw.dwTimeoutMs = 1;
    CSnapshotRequest rules;
    ASSERT_EQ(S_OK, rules.Read(&raw));
    CSnapshotHandoff::CapturedFrame answer;
    BoundedCall caller([&] { return handoff->CaptureByRules(State_Running, rules, &answer); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(race.hWaitEnded, 10000)) << "the wait never ended";
    ASSERT_TRUE(handoff->RequestPending()) << "the wait did not end by its time-out";

    // The streaming thread captures the sample for the request, the next frame takes the hold
    // over, and the source lets go: the waiter's reference is the last.
    Deliver(&sample);
    Deliver(&next);
    sample.Release();
    ASSERT_EQ(1, sample.Refs());
    SetEvent(race.hCaptured);
    ASSERT_TRUE(caller.Wait(10000));
    EXPECT_EQ(VFW_E_TIMEOUT, caller.Result());
    EXPECT_TRUE(sample.lastReleased) << "the sample stays held for nobody";
    EXPECT_FALSE(sample.lastReleaseUnderLock);
    EXPECT_EQ(0, sample.Refs());
    handoff->SetWaitEndedHook(nullptr, nullptr);
    handoff->StopHolding();
    EXPECT_EQ(1, next.Refs());
}
// Copying mode with readers outside the frame lock: while frames pass, BeginImage's copies and
// paused captures (which take the frame copy as the snapshot buffer) each read one whole frame,
// never bytes the streaming thread is writing the next frame into.
TEST_F(SnapshotFrameLockTest, CopiesReadOutsideTheLockAreWholeFramesWhileFramesPass)
{
    StartStreaming(false);
    const size_t cbFrame = 256 * 1024;
    const int kFrames = 6000;
    std::vector<BYTE> source(cbFrame);
    MockSample frameSample(source.data(), LONG(cbFrame));
    std::atomic<bool> streaming{true};
    std::atomic<int> copies{0}, captures{0}, torn{0};
    const auto whole = [&](const BYTE *p, size_t cb) {
        for (size_t i = 0; i < cb; i += 61)
            if (p[i] != p[0])
                return false;
        return p[cb - 1] == p[0];
    };
    BoundedCall beginImage([&] {
        CPushBuffer copy;
        while (streaming)
        {
            DWORD cbData = 0;
            SnapshotFrameFacts facts{};
            HRESULT hr = S_OK;
            if (!handoff->CopyLastFrame(&copy, &cbData, &facts, &hr))
                continue;
            ++copies;
            if (cbData != cbFrame || !whole(copy.Data(), cbData))
                ++torn;
        }
        return S_OK;
    });
    BoundedCall capture([&] {
        SNAPSHOT_REQUEST raw{};
        raw.cbSize = sizeof(raw);
        raw.dwPixelFormat = SNAPSHOT_PIXEL_BGR24;
        CSnapshotRequest atOnce;
        if (FAILED(atOnce.Read(&raw)))
            return E_FAIL;
        while (streaming)
        {
            CSnapshotHandoff::CapturedFrame frame;
            if (handoff->CaptureByRules(State_Paused, atOnce, &frame) != S_OK)
                continue;
            ++captures;
            if (size_t(frame.cbData) != cbFrame || !whole(frame.pData, cbFrame))
                ++torn;
        }
        return S_OK;
    });
    for (int n = 0; n < kFrames; ++n)
    {
        memset(source.data(), n % 251, cbFrame);
        SnapshotFrameFacts noted{};
        handoff->TakeFrame(&frameSample, source.data(), LONG(cbFrame), SnapshotFrameFacts{}, &noted);
    }
    streaming = false;
    ASSERT_TRUE(beginImage.Wait(10000));
    ASSERT_TRUE(capture.Wait(10000));
    EXPECT_EQ(S_OK, capture.Result());
    EXPECT_LT(0, copies.load());
    EXPECT_LT(0, captures.load());
    EXPECT_EQ(0, torn.load()) << "of " << copies.load() << " copies and " << captures.load() << " captures";
    handoff.reset();
    EXPECT_EQ(1, frameSample.Refs());
}
} // namespace
