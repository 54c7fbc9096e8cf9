// The snapshot filter when memory runs out: the module allocates its objects and buffers with
// new (std::nothrow), which this test replaces so that a chosen allocation fails.
#include "BasePin.h"
#include "SnapshotFilter.h"

#include "PeerMediaType.h"
#include "TestSink.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Allocations to let through before one fails; negative: none fails.
std::atomic<int> g_allocationsBeforeFailure{-1};

// Arms the nothrow forms for a single failure: n allocations succeed and the next returns null.
// The count then stands at -1, so later ones succeed again without another call. FailAfter(2), for
// example, steps 2, 1, 0 and fails the third request.
void FailAfter(int n)
{
    g_allocationsBeforeFailure = n;
}
} // namespace

void *operator new(std::size_t cb, const std::nothrow_t &) noexcept
{
    int left = g_allocationsBeforeFailure.load();
    // A failed exchange reloads left, so concurrent allocations each take their own step of the
    // count. A negative count leaves the loop without being written, which keeps "none fails" from
    // drifting.
    while (left >= 0 && !g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1))
    {
    }
    // left still holds the value from before the decrement, so 0 here marks the one request that
    // took the count from 0 to -1.
    if (left == 0)
        return nullptr;
    // malloc(0) may return null, which callers would take for a failure, so an empty request asks
    // for one byte.
    return std::malloc(cb ? cb : 1);
}

// The language calls this form only when a constructor throws inside a new (std::nothrow)
// expression. Ordinary delete expressions go to the plain forms below, which must also use free
// because all the replaced news use malloc.
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace
{
// Throwing allocations to let through before one throws; negative: none throws.
std::atomic<int> g_throwingBeforeFailure{-1};
} // namespace

// Counts separately from the nothrow form, so a test can fail one kind without disturbing the
// other. It is also one-shot: the request that finds 0 throws and leaves -1 behind.
void *operator new(std::size_t cb)
{
    int left = g_throwingBeforeFailure.load();
    while (left >= 0 && !g_throwingBeforeFailure.compare_exchange_weak(left, left - 1))
    {
    }
    if (left == 0)
        throw std::bad_alloc();
    if (void *p = std::malloc(cb ? cb : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

// Compilers may choose this sized form for a delete expression, so it has to match malloc as well.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// Buffers come from the array form, which the library does not route through the one above.
void *operator new[](std::size_t cb, const std::nothrow_t &tag) noexcept
{
    // Sharing the count means objects and arrays are numbered in one sequence: after FailAfter(1),
    // an object followed by a buffer fails at the buffer.
    return operator new(cb, tag);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace
{
class SnapshotFilterOomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // The leak check compares against this starting value rather than zero, so objects already
        // alive before the test do not matter.
        objectsAtStart = CUnknown::ObjectsActive();
    }
    void TearDown() override
    {
        // A test that stops early on a fatal assertion may leave either count armed, which would
        // fail allocations in whatever runs next.
        FailAfter(-1);
        g_throwingBeforeFailure = -1;
        // The test body's ComPtr locals are gone by now, so a difference means a reference was
        // leaked or an object was not destroyed on a failure path.
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    // Returns the owning reference and, through ppImpl, a raw pointer to the same object that
    // holds no reference. Use the raw pointer only while the returned ComPtr lives.
    ComPtr<IBaseFilter> NewFilter(CSnapshotFilter **ppImpl)
    {
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        // Not a fatal assertion, because those need a function returning void. Callers check the
        // returned pointer instead.
        EXPECT_NE(nullptr, unk);
        ComPtr<IBaseFilter> filter;
        if (unk)
            unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()));
        *ppImpl = static_cast<CSnapshotFilter *>(unk);
        return filter;
    }

    LONG objectsAtStart = 0;
};

TEST_F(SnapshotFilterOomTest, CreationReportsOutOfMemory)
{
    HRESULT hr = S_OK;
    FailAfter(0);
    EXPECT_EQ(nullptr, CSnapshotFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(E_OUTOFMEMORY, hr);
}

TEST_F(SnapshotFilterOomTest, PinThatCannotBeMadeGivesOutOfMemoryAndLaterWorks)
{
    for (const wchar_t *id : {L"In", L"Out"})
    {
        CSnapshotFilter *impl = nullptr;
        ComPtr<IBaseFilter> filter = NewFilter(&impl);
        ASSERT_TRUE(filter);
        // Armed only after the filter exists, so the failure falls on the pin and not on the
        // filter's own allocations.
        FailAfter(0);
        // A non-null junk value shows that FindPin itself clears the output on failure.
        IPin *pin = reinterpret_cast<IPin *>(INT_PTR(1));
        EXPECT_EQ(E_OUTOFMEMORY, filter->FindPin(id, &pin));
        EXPECT_EQ(nullptr, pin);
        ComPtr<IPin> later;
        // No disarming is needed: the failed request already left the count at -1.
        EXPECT_EQ(S_OK, filter->FindPin(id, later.GetAddressOf()));
        EXPECT_NE(nullptr, later.Get());
    }
}

TEST_F(SnapshotFilterOomTest, InputPinSurvivesAFailedOutputPin)
{
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter = NewFilter(&impl);
    ASSERT_TRUE(filter);
    ComPtr<IPin> in;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", in.GetAddressOf()));
    FailAfter(0);
    EXPECT_EQ(nullptr, impl->GetPin(1));
    // The pin handed out before stays the filter's input pin and stays usable.
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(0)), in.Get());
    PIN_INFO info{};
    ASSERT_EQ(S_OK, in->QueryPinInfo(&info));
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    // QueryPinInfo hands out a reference to the filter. Keeping it would hold the filter alive and
    // fail the count in TearDown.
    info.pFilter->Release();

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.GetAddressOf()));
    // The output pin still does not exist, so Next has to try to make it again. The enumerator is
    // created before this, otherwise its own allocation would take the failure.
    FailAfter(0);
    IPin *got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, pins->Next(2, got, &fetched)); // the input, then no output
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(in.Get(), got[0]);
    got[0]->Release();
    FailAfter(0);
    IEnumPins *e = reinterpret_cast<IEnumPins *>(INT_PTR(1));
    EXPECT_EQ(E_OUTOFMEMORY, filter->EnumPins(&e));
    EXPECT_EQ(nullptr, e);
}
// The extended snapshot's buffers: the snapshot copy, then the working row of a BGRA32 image.
// Each failure is E_OUTOFMEMORY with the caller's buffer untouched, counted, and the next call
// works.
TEST_F(SnapshotFilterOomTest, ExtendedSnapshotReportsOutOfMemoryAndLaterWorks)
{
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter = NewFilter(&impl);
    ASSERT_TRUE(filter);
    ComPtr<ISnapshotControl2> snap;
    ASSERT_EQ(S_OK, filter.As(&snap));
    ComPtr<IPin> in, out;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", in.GetAddressOf()));
    ASSERT_EQ(S_OK, filter->FindPin(L"Out", out.GetAddressOf()));
    TestSource *source = TestSource::Create();
    TestSink *sink = TestSink::Create();
    source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16)});
    ASSERT_EQ(S_OK, source->Pin()->Connect(in.Get(), nullptr));
    ASSERT_EQ(S_OK, out->Connect(sink->Pin(), nullptr));
    // Started from the sink upwards, so each receiver is ready before the source can deliver a
    // frame to it.
    ASSERT_EQ(S_OK, sink->Pause());
    ASSERT_EQ(S_OK, filter->Pause());
    ASSERT_EQ(S_OK, source->Pause());
    ASSERT_EQ(S_OK, source->PushFrame(1000));

    SNAPSHOT_REQUEST r = {};
    r.cbSize = sizeof r;
    r.dwPixelFormat = SNAPSHOT_PIXEL_BGRA32;
    r.dwTimeoutMs = SNAPSHOT_TIMEOUT_DEFAULT;
    std::vector<BYTE> image(32 * 16 * 4, 0xcc);
    // Each allocation the call makes fails in turn, until the call makes none that fails.
    ULONGLONG cFailed = 0;
    // With a call that makes two nothrow allocations, rounds 0 and 1 fail and round 2 succeeds,
    // leaving cFailed at 2.
    for (int allocations = 0;; ++allocations)
    {
        // Ends the test if the call never succeeds, since the loop has no other bound.
        ASSERT_LT(allocations, 16);
        BITMAPINFOHEADER header = {};
        FailAfter(allocations);
        const HRESULT hr = snap->GetImage(&r, &header, image.data(), DWORD(image.size()), nullptr);
        // A successful round can leave the count armed: two allocations after FailAfter(2) leave
        // 0, and the next unrelated request would fail.
        FailAfter(-1);
        if (hr == S_OK)
            break;
        EXPECT_EQ(E_OUTOFMEMORY, hr) << allocations;
        EXPECT_EQ(std::vector<BYTE>(32 * 16 * 4, 0xcc), image);
        ++cFailed;
    }
    // Without at least one failure the loop would have proved nothing about running out of memory.
    EXPECT_LE(1u, cFailed);
    BITMAPINFOHEADER header = {};
    EXPECT_EQ(S_OK, snap->GetImage(&r, &header, image.data(), DWORD(image.size()), nullptr));
    SNAPSHOT_COUNTERS counters = {};
    counters.cbSize = sizeof counters;
    ASSERT_EQ(S_OK, snap->GetCounters(&counters));
    EXPECT_EQ(cFailed, counters.aullFailures[SNAPSHOT_FAIL_OUT_OF_MEMORY]);
    EXPECT_EQ(E_OUTOFMEMORY, counters.hrLastFailure);
    // The two are the round that ended the loop and the call just above; failed rounds do not
    // count as served.
    EXPECT_EQ(2u, counters.ullSnapshotsServed);

    EXPECT_EQ(S_OK, source->Stop());
    EXPECT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(S_OK, sink->Stop());
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    EXPECT_EQ(S_OK, in->Disconnect());
    EXPECT_EQ(S_OK, out->Disconnect());
    EXPECT_EQ(S_OK, sink->Pin()->Disconnect());
    // A zero count shows that no pin or filter still holds the source, so the disconnects above
    // released everything.
    EXPECT_EQ(0u, source->Release());
    EXPECT_EQ(0u, sink->Release());
}
// A task allocator that fails its next allocation, through the platform's spy.
class FailingMallocSpy : public IMallocSpy
{
public:
    bool failNext = false;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IMallocSpy)
        {
            *ppv = static_cast<IMallocSpy *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The spy lives on the test's stack, so the counts are constants and never reach zero or
    // delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T cbRequest) override { return cbRequest; }
    // The real allocation has already succeeded here. Returning null makes the caller see a
    // failure, while m_pTaken keeps the block so it can be freed. There is one slot, so free it
    // before arming failNext again.
    STDMETHODIMP_(void *) PostAlloc(void *pActual) override
    {
        if (!failNext)
            return pActual;
        failNext = false;
        m_pTaken = pActual; // given back after the spy is revoked
        return nullptr;
    }
    STDMETHODIMP_(void *) PreFree(void *pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T) PreRealloc(void *pRequest, SIZE_T cbRequest, void **ppNewRequest, BOOL) override
    {
        *ppNewRequest = pRequest;
        return cbRequest;
    }
    STDMETHODIMP_(void *) PostRealloc(void *pActual, BOOL) override { return pActual; }
    STDMETHODIMP_(void *) PreGetSize(void *pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T cbActual, BOOL) override { return cbActual; }
    STDMETHODIMP_(void *) PreDidAlloc(void *pRequest, BOOL) override { return pRequest; }
    STDMETHODIMP_(int) PostDidAlloc(void *, BOOL, int fActual) override { return fActual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

    void *m_pTaken = nullptr;
};

TEST_F(SnapshotFilterOomTest, PagesThatCannotBeListedListNone)
{
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter = NewFilter(&impl);
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, filter.As(&pages));
    FailingMallocSpy spy;
    ASSERT_EQ(S_OK, CoRegisterMallocSpy(&spy));
    // Set after registration, so that an allocation made while registering cannot use up the
    // failure.
    spy.failNext = true;
    // Junk in both fields shows that GetPages resets them on failure.
    CAUUID list{7, reinterpret_cast<GUID *>(1)};
    const HRESULT hr = pages->GetPages(&list);
    spy.failNext = false;
    EXPECT_EQ(S_OK, CoRevokeMallocSpy());
    CoTaskMemFree(spy.m_pTaken);
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    EXPECT_EQ(0u, list.cElems) << "a caller freeing what the count says would free nothing";
    EXPECT_EQ(nullptr, list.pElems);
    ASSERT_EQ(S_OK, pages->GetPages(&list));
    EXPECT_EQ(1u, list.cElems);
    CoTaskMemFree(list.pElems);
}

TEST_F(SnapshotFilterOomTest, PersistenceReportsOutOfMemoryInsteadOfThrowing)
{
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter = NewFilter(&impl);
    ComPtr<IPersistStream> persist;
    ComPtr<ISnapshotControl> snap;
    ASSERT_EQ(S_OK, filter.As(&persist));
    ASSERT_EQ(S_OK, filter.As(&snap));
    const PeerMediaType type = PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48);
    ASSERT_EQ(S_OK, snap->SetFormat(type.Ptr()));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    for (int allocations = 0; allocations < 3; ++allocations)
    {
        g_throwingBeforeFailure = allocations;
        const HRESULT hr = persist->Save(stream.Get(), FALSE);
        // Disarmed before the check, because the test framework and its message streams use
        // throwing new themselves.
        g_throwingBeforeFailure = -1;
        // Either result is accepted, because a round may allow more allocations than Save makes.
        // An exception escaping Save would fail the test.
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << allocations << " " << std::hex << hr;
    }
    const LARGE_INTEGER zero{};
    ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    // The failed rounds may have left partial data, so a complete save from the start gives Load
    // something whole to read.
    ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
    for (int allocations = 0; allocations < 3; ++allocations)
    {
        // Each Load moves the stream position, even one that fails partway, so every round rewinds
        // first.
        ASSERT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
        g_throwingBeforeFailure = allocations;
        const HRESULT hr = persist->Load(stream.Get());
        g_throwingBeforeFailure = -1;
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << allocations << " " << std::hex << hr;
    }
}
} // namespace
