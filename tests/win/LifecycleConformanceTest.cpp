// The filter's lifecycle and the rules a peer holds an in-place filter to, under Wine: pins made
// once when threads race for them, the allocator the upstream named, a Receive that cannot wait
// for its own buffer, sample properties through the read-only copy, position and quality on the
// output pin, and ISnapshotControl's type changes reported as they happened.
#include "SnapshotFilter.h"
#include "TransInPlaceFilter.h"
#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"

#include "BoundedCall.h"
#include "PeerMediaType.h"
#include "QualityRecorder.h"
#include "TestSink.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <new>
#include <type_traits>
#include <vector>

namespace
{
// Handed to the base constructor as the filter's class id. The tests make the filter through
// Create, so nothing has to be registered under it.
const CLSID CLSID_StateFilter = {0x1b7e3c21, 0x59a1, 0x4d0e, {0x9b, 0x44, 0x3e, 0x21, 0x7a, 0x60, 0xc5, 0x12}};

// An in-place filter on our base whose output pin can refuse to become active and whose
// streaming can refuse to stop; its input pin counts what it was told.
class CStateFilter : public CTransInPlaceFilter
{
public:
    // The two counters let a test check that activation and deactivation balance. They are
    // compared with each other and not with fixed numbers, since a failed state change may or may
    // not have reached this pin before it was undone.
    class InputPin : public CTransInPlaceInputPin
    {
    public:
        InputPin(CStateFilter *pFilter, HRESULT *phr) : CTransInPlaceInputPin(TEXT("in"), pFilter, phr, L"Input")
        {
        }
        HRESULT Active() override
        {
            // Counted before the base is called, so an activation that fails in the base is still
            // seen.
            actives++;
            return CTransInPlaceInputPin::Active();
        }
        HRESULT Inactive() override
        {
            inactives++;
            return CTransInPlaceInputPin::Inactive();
        }
        int actives = 0;
        int inactives = 0;
    };
    class OutputPin : public CTransInPlaceOutputPin
    {
    public:
        OutputPin(CStateFilter *pFilter, HRESULT *phr)
            : CTransInPlaceOutputPin(TEXT("out"), pFilter, phr, L"Output"), m_pFilter(pFilter)
        {
        }
        HRESULT Active() override
        {
            // A failure code is returned without calling the base, so the pin does none of its own
            // activation work. A success code in activeResult is not passed on: the base then runs
            // and its result is the answer.
            return FAILED(m_pFilter->activeResult) ? m_pFilter->activeResult : CTransInPlaceOutputPin::Active();
        }

    private:
        // An uncounted back pointer to the filter whose GetPin makes this pin; activeResult is
        // read through it at the time of the call, so a test can change it between state changes.
        CStateFilter *m_pFilter;
    };

    // A new CUnknown starts with a reference count of zero, so the first reference is taken here
    // by hand. The caller owns it, and TearDown expects its Release to bring the count back to 0.
    // Null comes back if the allocation fails.
    static CStateFilter *Create()
    {
        HRESULT hr = S_OK;
        CStateFilter *p = new (std::nothrow) CStateFilter(&hr);
        if (p)
            p->NonDelegatingAddRef();
        return p;
    }
    // The override is what puts the counting input pin and the refusing output pin in place of the
    // base's own. Index 0 is the input and 1 the output; any other index gives null. The pointer
    // carries no reference for the caller.
    CBasePin *GetPin(int n) override
    {
        if (n == 0)
            return PinOnFirstRequest(m_pInput, [this](HRESULT *phr) { return new (std::nothrow) InputPin(this, phr); });
        if (n == 1)
            return PinOnFirstRequest(m_pOutput,
                                     [this](HRESULT *phr) { return new (std::nothrow) OutputPin(this, phr); });
        return nullptr;
    }
    HRESULT CheckInputType(const CMediaType *pmt) override
    {
        // Any video type passes, whatever its subtype or format block, so connections in these
        // tests do not hinge on the format.
        return pmt->majortype == MEDIATYPE_Video ? S_OK : E_FAIL;
    }
    HRESULT Transform(IMediaSample *) override
    {
        return S_OK;
    }
    HRESULT StartStreaming() override
    {
        starts++;
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        // Counted even when stopResult is a failure: the tests ask whether streaming was told to
        // stop, not whether it managed to.
        stops++;
        return stopResult;
    }

    IBaseFilter *Filter()
    {
        return this;
    }
    InputPin *In()
    {
        return static_cast<InputPin *>(GetPin(0));
    }
    IPin *Out()
    {
        return static_cast<IPin *>(GetPin(1));
    }

    // Set by a test before the state change it should affect. TearDown puts both results back to
    // S_OK so that its closing Stop is not refused.
    HRESULT activeResult = S_OK;
    HRESULT stopResult = S_OK;
    int starts = 0;
    int stops = 0;

private:
    // Private, so that a filter can be made only through Create, which takes the first reference.
    explicit CStateFilter(HRESULT *phr) : CTransInPlaceFilter(TEXT("state"), nullptr, CLSID_StateFilter, phr, false)
    {
    }
};

// Runs two calls as close together as two threads allow.
class StartingGate
{
public:
    // A manual-reset event, closed at first: one Open lets both threads through, and a thread that
    // reaches Wait after Open passes straight on. An auto-reset event would release a single
    // waiter.
    StartingGate() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~StartingGate()
    {
        // No thread may still be waiting when the handle closes. The pin test declares the gate
        // before its two calls, so the gate is destroyed after them.
        CloseHandle(m_event);
    }
    void Wait()
    {
        // Limited to 5 seconds, so a test that ends early without opening the gate does not leave
        // a thread waiting for good. After the timeout the thread goes on as if the gate were
        // open.
        WaitForSingleObject(m_event, 5000);
    }
    void Open()
    {
        SetEvent(m_event);
    }

private:
    HANDLE m_event;
};

// A recorder living on the test's stack: it counts no references and answers IUnknown and its
// interface (and IDispatch, where that derives from it).
template <class I> class StackObject : public I
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // The is_base_of test is settled by the interface type: PositionRecorder answers
        // IID_IDispatch because IMediaPosition derives from IDispatch, while a recorder of an
        // interface without that base refuses it.
        if (riid == IID_IUnknown || riid == m_iid || (std::is_base_of<IDispatch, I>::value && riid == IID_IDispatch))
        {
            *ppv = static_cast<I *>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        // AddRef and Release return fixed, non-zero values and nothing is deleted, because the
        // object's life is its scope in the test. Whoever was given the pointer must therefore be
        // told to drop it before that scope ends.
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        return 1;
    }

protected:
    explicit StackObject(const IID &iid) : m_iid(iid)
    {
    }

private:
    const IID m_iid;
};

// An upstream IMediaPosition that answers in seconds and records what it was told.
class PositionRecorder : public StackObject<IMediaPosition>
{
public:
    PositionRecorder() : StackObject(IID_IMediaPosition)
    {
    }
    STDMETHODIMP GetTypeInfoCount(UINT *) override
    {
        // The IDispatch methods are here because the interface demands them; the tests use the
        // recorder through its vtable methods, so these four just refuse.
        return E_NOTIMPL;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_Duration(REFTIME *p) override
    {
        // Stores the value, then returns S_OK through the comma operator. 12.5 differs from the
        // 5.0 seconds the IMediaSeeking route gives in the same test, so the number shows which
        // interface was asked.
        return *p = 12.5, S_OK;
    }
    STDMETHODIMP put_CurrentPosition(REFTIME t) override
    {
        return current = t, S_OK;
    }
    STDMETHODIMP get_CurrentPosition(REFTIME *p) override
    {
        return *p = current, S_OK;
    }
    STDMETHODIMP get_StopTime(REFTIME *p) override
    {
        return *p = stop, S_OK;
    }
    STDMETHODIMP put_StopTime(REFTIME t) override
    {
        return stop = t, S_OK;
    }
    STDMETHODIMP get_PrerollTime(REFTIME *p) override
    {
        return *p = preroll, S_OK;
    }
    STDMETHODIMP put_PrerollTime(REFTIME t) override
    {
        return preroll = t, S_OK;
    }
    STDMETHODIMP put_Rate(double r) override
    {
        return rate = r, S_OK;
    }
    STDMETHODIMP get_Rate(double *p) override
    {
        return *p = rate, S_OK;
    }
    STDMETHODIMP CanSeekForward(LONG *p) override
    {
        // Automation booleans: -1 is true and 0 is false.
        return *p = -1, S_OK;
    }
    STDMETHODIMP CanSeekBackward(LONG *p) override
    {
        return *p = 0, S_OK;
    }

    // Public so that a test can read back what reached the upstream.
    REFTIME current = 0, stop = 0, preroll = 0;
    double rate = 1.0;
};

// Holds one filter for each test and checks at the end that nothing outlived it. A test must let
// go of every interface it took from the filter before it returns; ComPtr locals do so by
// themselves, raw pointers need a Release.
class LifecycleConformanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // Taken before the filter is made, so that TearDown can compare against a count without
        // it.
        objectsAtStart = CUnknown::ObjectsActive();
        HRESULT hr = S_OK;
        // The new object has a count of zero. The query for IBaseFilter below takes its first
        // reference, held by the filter member, and impl is a plain pointer to the same object.
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, unk);
        impl = static_cast<CSnapshotFilter *>(unk);
        ASSERT_EQ(S_OK,
                  unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        // A second reference on the same filter, which TearDown has to drop before it checks for
        // the last one.
        ASSERT_EQ(S_OK, filter.As(&ctl));
    }

    // The order matters: stop the graph, drop the references that the graph and ctl hold on the
    // filters, then release the filters and check that each count reaches 0. COM is left last,
    // when no interface is in use any more.
    void TearDown() override
    {
        // Null in tests that made no graph; there is nothing to stop then.
        if (control)
        {
            // Run under a 3000 ms limit, because a deadlock in the filter would show up in this
            // Stop.
            EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
        }
        control.Reset();
        graph.Reset();
        ctl.Reset();
        // Detach hands the pointer over without releasing it, so the count that Release returns
        // can be checked. Anything above 0 means a reference was left behind.
        EXPECT_EQ(0u, filter.Detach()->Release());
        if (source)
        {
            EXPECT_EQ(0u, source->Release());
        }
        if (sink)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        // Finds what the reference count cannot, such as an extra pin that the filter made and
        // lost track of.
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    // Like Out, returns the filter's own pointer without adding a reference, so callers must not
    // release it. Asking is also what makes the pin if it does not exist yet.
    IPin *In()
    {
        return static_cast<IPin *>(impl->GetPin(0));
    }
    IPin *Out()
    {
        return static_cast<IPin *>(impl->GetPin(1));
    }
    // Every call asks the pin anew. When the query fails, the failure is recorded and a null
    // pointer comes back, which callers check before use.
    ComPtr<IMediaPosition> OutPosition()
    {
        ComPtr<IMediaPosition> p;
        EXPECT_EQ(S_OK, Out()->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(p.GetAddressOf())));
        return p;
    }
    IMemInputPin *MemIn()
    {
        IMemInputPin *p = nullptr;
        EXPECT_EQ(S_OK, In()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&p)));
        if (p)
            p->Release(); // the pin lives as long as the filter
        return p;
    }

    // Builds the graph but connects nothing, so a test can still set up the source and sink first.
    // A failing ASSERT here leaves this function only; the calling test goes on.
    void MakeGraph(const std::vector<PeerMediaType> &offered)
    {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        // Create's reference stays with the fixture, next to the one the graph takes in AddFilter.
        // TearDown releases it after the graph is gone.
        source = TestSource::Create();
        source->SetOfferedTypes(offered);
        sink = TestSink::Create();
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
        ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    }

    void ConnectBoth()
    {
        // ConnectDirect joins exactly these two pins and puts no converter between them. The null
        // type leaves the pins to agree on one from what the source offers.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    }

    // A source with a read-only allocator of its own, and a sink that takes only its own: every
    // sample is copied on its way through (read-only samples alone pass in place).
    void MakeCopyingGraph(LONG cBuffers)
    {
        MakeGraph({yuy2});
        // These settings must come after MakeGraph, which creates the source and sink, and before
        // ConnectBoth, because allocators are agreed on while the pins connect.
        source->SetUseOwnAllocator(true);
        source->SetReadOnly(true);
        sink->SetRefuseForeignAllocator(true);
        source->SetAllocatorProperties(cBuffers, 0);
        ConnectBoth();
        // Makes sure there really are two pools. With one shared allocator, samples would pass
        // through in place and the tests about the copy would prove nothing.
        ASSERT_NE(source->Allocator().Get(), sink->NotifiedAllocator().Get());
    }

    const PeerMediaType rgb24 = PeerVideoType(MEDIASUBTYPE_RGB24, 29, 8);
    // YUY2 stores pixels in pairs, so the width is even. At two bytes per pixel a picture takes 30
    // * 8 * 2 = 480 bytes.
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
    LONG objectsAtStart = 0;
    // The same object as filter, seen as its class, and not counted: valid only while filter holds
    // its reference.
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl> ctl;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    // Null until MakeGraph runs; each then carries one reference that TearDown releases.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

// --- pins -------------------------------------------------------------------------------------

TEST_F(LifecycleConformanceTest, ThreadsAskingANewFilterForItsPinsGetTheSamePins)
{
    enum class Ask
    {
        FindPin,
        EnumPins,
    };
    // Gets the input pin by one of two routes, by its id or as the first pin enumerated. Either
    // way the caller receives a reference. Next may be given a null count because a single pin is
    // asked for.
    const auto askForInput = [](IBaseFilter *f, Ask how, IPin **ppPin) -> HRESULT {
        if (how == Ask::FindPin)
            return f->FindPin(L"In", ppPin);
        ComPtr<IEnumPins> pins;
        const HRESULT hr = f->EnumPins(pins.GetAddressOf());
        if (FAILED(hr))
            return hr;
        return pins->Next(1, ppPin, nullptr);
    };
    // Each route raced against itself and against the other, since both may be the first to make
    // the pins.
    static const Ask pairs[][2] = {
        {Ask::FindPin, Ask::FindPin}, {Ask::EnumPins, Ask::EnumPins}, {Ask::FindPin, Ask::EnumPins}};
    for (const auto &pair : pairs)
    {
        int differing = 0;
        // Pins are made on the first request only, so every round needs a new filter to race on:
        // 200 for each pair, 600 in all.
        for (int round = 0; round < 200; round++)
        {
            HRESULT hr = S_OK;
            CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
            ASSERT_NE(nullptr, unk);
            ComPtr<IBaseFilter> fresh;
            ASSERT_EQ(S_OK, unk->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                             reinterpret_cast<void **>(fresh.GetAddressOf())));
            StartingGate gate;
            IPin *pinA = nullptr;
            IPin *pinB = nullptr;
            BoundedCall a([&] {
                gate.Wait();
                return askForInput(fresh.Get(), pair[0], &pinA);
            });
            BoundedCall b([&] {
                gate.Wait();
                return askForInput(fresh.Get(), pair[1], &pinB);
            });
            // Opened after both calls were set up, so neither thread gets a head start from being
            // created first.
            gate.Open();
            // Both calls must have ended before pinA and pinB are read, as the other threads write
            // them.
            ASSERT_TRUE(a.Wait(2000));
            ASSERT_TRUE(b.Wait(2000));
            EXPECT_EQ(S_OK, a.Result());
            EXPECT_EQ(S_OK, b.Result());
            // Counted and not asserted on the spot, so that the round still releases both pins and
            // the filter.
            if (pinA != pinB)
                differing++;
            if (pinA)
                pinA->Release();
            if (pinB)
                pinB->Release();
            EXPECT_EQ(0u, fresh.Detach()->Release());
        }
        EXPECT_EQ(0, differing);
        // A pin made twice is one pin the filter never deletes.
        EXPECT_EQ(objectsAtStart + 1, CUnknown::ObjectsActive());
    }
}

// --- allocators --------------------------------------------------------------------------------

TEST_F(LifecycleConformanceTest, GetAllocatorAnswersTheAllocatorTheUpstreamNamed)
{
    MakeCopyingGraph(2);
    ComPtr<IMemAllocator> answered;
    ASSERT_EQ(S_OK, MemIn()->GetAllocator(answered.GetAddressOf()));
    EXPECT_EQ(source->Allocator().Get(), answered.Get());

    // A later notification is the answer from then on.
    ComPtr<IMemAllocator> other;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void **>(other.GetAddressOf())));
    // Two buffers of 480 bytes, one YUY2 picture each, with an alignment of 1 and no prefix.
    ALLOCATOR_PROPERTIES request = {2, 30 * 8 * 2, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(S_OK, other->SetProperties(&request, &actual));
    ASSERT_EQ(S_OK, MemIn()->NotifyAllocator(other.Get(), TRUE));
    answered.Reset();
    ASSERT_EQ(S_OK, MemIn()->GetAllocator(answered.GetAddressOf()));
    EXPECT_EQ(other.Get(), answered.Get());
}

// A source that sends a buffer of the allocator our output delivers with (the one-buffer pool)
// while it told our input of another: the copy would wait for the buffer being received.
TEST_F(LifecycleConformanceTest, AReceiveNeverWaitsForTheBufferItsCallerHolds)
{
    MakeCopyingGraph(1);
    ComPtr<IMemAllocator> output = sink->NotifiedAllocator();
    ASSERT_TRUE(output);
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_EQ(S_OK, output->GetProperties(&props));
    // With a second buffer in the pool a copy would find a free one, and the wait this test looks
    // for could not happen.
    ASSERT_EQ(1, props.cBuffers);
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Run(); }));

    for (int frame = 0; frame < 3; frame++)
    {
        SCOPED_TRACE(frame);
        ComPtr<IMediaSample> held;
        // Possible only after Run, since an allocator gives out buffers once it is committed. With
        // AM_GBF_NOWAIT a buffer still held from the round before fails the call at once instead
        // of blocking the test. The reference ends with each pass of the loop.
        ASSERT_EQ(S_OK, output->GetBuffer(held.GetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT));
        held->SetActualDataLength(held->GetSize());
        // Called on another thread, because a Receive that waited for this very buffer would
        // otherwise hang the test itself.
        BoundedCall receive([&] { return MemIn()->Receive(held.Get()); });
        EXPECT_TRUE(receive.Wait(1000)) << "Receive waits for the buffer it was given";
        // The waiting call still uses held, so it has to be brought to an end before the test
        // returns and releases the sample.
        if (!receive.Finished())
        {
            // Stopping the sink decommits the pool and ends the wait.
            EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] { return control->Stop(); }));
            ASSERT_TRUE(receive.Wait(3000));
            return;
        }
        EXPECT_EQ(S_OK, receive.Result());
        ASSERT_TRUE(sink->WaitReceived(frame + 1, 1000));
        // The same sample object arrives at the sink, so it was passed on in place and no second
        // buffer was needed.
        EXPECT_EQ(held.Get(), sink->Received().back().sample);
    }
    // Samples of the upstream's own pool are still copied.
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    ASSERT_TRUE(sink->WaitReceived(4, 1000));
    EXPECT_NE(nullptr, sink->Received().back().sample);
    // The three samples before went straight into the input pin, so the source has delivered just
    // this one, though the sink has received four.
    EXPECT_EQ(1, source->FramesDelivered());
}

// --- sample properties through the copy ------------------------------------------------------------

TEST_F(LifecycleConformanceTest, TheCopyOfAReadOnlySampleKeepsEveryProperty)
{
    MakeCopyingGraph(2);
    struct Case
    {
        const char *name;
        bool mediaTimes;
        LONGLONG mediaStart, mediaStop;
        bool times;
        bool syncPoint, discontinuity, preroll;
        DWORD typeSpecificFlags;
    };
    static const Case cases[] = {
        {"frame numbers", true, 10000, 20000, true, true, false, false, 0},
        {"no media times", false, 0, 0, true, false, true, false, 0},
        {"no times, preroll", true, 7, 8, false, false, false, true, 0},
        {"type-specific flags", true, 1, 2, true, true, true, false, 0x00010002},
    };
    // Shared by the loop and the fill callback. The loop waits for each frame to arrive before
    // moving on, so the callback fills the frame of the case being checked.
    size_t next = 0;
    std::vector<DWORD> typeFlagsSeen;
    std::vector<IMediaSample *> pushed;
    source->SetFill([&](TestFrame &f) {
        const Case &c = cases[next];
        pushed.push_back(f.sample);
        // Null pointers clear the media times, which a reader then sees as
        // VFW_E_MEDIA_TIME_NOT_SET.
        if (c.mediaTimes)
        {
            // SetMediaTime takes pointers to non-const values, and the cases are const, so it gets
            // copies.
            LONGLONG start = c.mediaStart;
            LONGLONG stop = c.mediaStop;
            f.sample->SetMediaTime(&start, &stop);
        }
        else
            f.sample->SetMediaTime(nullptr, nullptr);
        f.setTimes = c.times;
        f.syncPoint = c.syncPoint;
        f.discontinuity = c.discontinuity;
        f.preroll = c.preroll;
        // All properties are read first and written back with one field changed; a structure
        // filled from nothing would overwrite the others with zeros.
        ComPtr<IMediaSample2> sample2;
        AM_SAMPLE2_PROPERTIES props{};
        if (SUCCEEDED(f.sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(sample2.GetAddressOf()))) &&
            SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props))))
        {
            props.dwTypeSpecificFlags = c.typeSpecificFlags;
            sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE *>(&props));
        }
    });
    // The flags are read while the sink has the sample, since its buffer may be reused afterwards.
    // If they cannot be read, 0xffffffff is recorded, which no case expects, so the comparison
    // fails.
    sink->SetCallback([&](IMediaSample *s) {
        ComPtr<IMediaSample2> sample2;
        AM_SAMPLE2_PROPERTIES props{};
        if (SUCCEEDED(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(sample2.GetAddressOf()))) &&
            SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props))))
            typeFlagsSeen.push_back(props.dwTypeSpecificFlags);
        else
            typeFlagsSeen.push_back(0xffffffff);
    });
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Run(); }));
    for (next = 0; next < sizeof(cases) / sizeof(cases[0]); next++)
    {
        const Case &c = cases[next];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, source->PushFrame(1000));
        ASSERT_TRUE(sink->WaitReceived(LONG(next + 1), 1000));
        const ReceivedSample r = sink->Received().back();
        // A different sample object shows that the copy was taken; in place, the properties would
        // be kept without any work.
        EXPECT_NE(pushed.back(), r.sample); // copied
        if (c.mediaTimes)
        {
            EXPECT_EQ(S_OK, r.mediaTimeResult);
            EXPECT_EQ(c.mediaStart, r.mediaStart);
            EXPECT_EQ(c.mediaStop, r.mediaStop);
        }
        else
        {
            EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, r.mediaTimeResult);
        }
        if (c.times)
        {
            EXPECT_EQ(S_OK, r.timeResult);
            // Start times follow the frame's number in units of 100 ns, and a frame sent without
            // times still counts: the last case, next = 3, starts at 3 * 333333 = 999999.
            EXPECT_EQ(REFERENCE_TIME(next) * 333333, r.start);
        }
        else
        {
            EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, r.timeResult);
        }
        EXPECT_EQ(c.syncPoint, r.syncPoint);
        EXPECT_EQ(c.discontinuity, r.discontinuity);
        EXPECT_EQ(c.preroll, r.preroll);
        // One entry per frame shows that the callback ran for this one, so back() is not left over
        // from the case before.
        ASSERT_EQ(next + 1, typeFlagsSeen.size());
        EXPECT_EQ(c.typeSpecificFlags, typeFlagsSeen.back());
    }
}
// --- position and quality on the output pin -------------------------------------------------------

TEST_F(LifecycleConformanceTest, TheOutputPinAnswersPositionAndQualityWithItsOwnIdentity)
{
    ComPtr<IUnknown> identity;
    // COM requires that a query for IUnknown give the same pointer from every interface of an
    // object; this is the pointer the others are compared with.
    ASSERT_EQ(S_OK, Out()->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(identity.GetAddressOf())));
    for (const IID *iid : {&IID_IMediaPosition, &IID_IQualityControl})
    {
        IUnknown *p = nullptr;
        ASSERT_EQ(S_OK, Out()->QueryInterface(*iid, reinterpret_cast<void **>(&p)));
        ComPtr<IUnknown> back;
        EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(back.GetAddressOf())));
        EXPECT_EQ(identity.Get(), back.Get());
        ComPtr<IPin> pin;
        EXPECT_EQ(S_OK, p->QueryInterface(IID_IPin, reinterpret_cast<void **>(pin.GetAddressOf())));
        EXPECT_EQ(Out(), pin.Get());
        p->Release();
        // A non-null marker, so that the check below shows the refusing query wrote null and did
        // not just leave the variable alone.
        IUnknown *none = reinterpret_cast<IUnknown *>(INT_PTR(1));
        EXPECT_EQ(E_NOINTERFACE, In()->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(&none)));
        EXPECT_EQ(nullptr, none);
    }
    // Nothing upstream yet.
    ComPtr<IMediaPosition> position = OutPosition();
    ASSERT_TRUE(position);
    REFTIME t = 0;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, position->get_Duration(&t));
    EXPECT_EQ(E_POINTER, position->get_Duration(nullptr));
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(S_OK, Out()->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(quality.GetAddressOf())));
    EXPECT_EQ(VFW_E_NOT_FOUND, quality->Notify(nullptr, Quality{Famine, 800, 10000, 0}));
}

TEST_F(LifecycleConformanceTest, PositionsInSecondsGoUpstream)
{
    MakeGraph({yuy2});
    ConnectBoth();
    ComPtr<IMediaPosition> position = OutPosition();
    ASSERT_TRUE(position);
    REFTIME t = 0;
    EXPECT_EQ(E_NOTIMPL, position->get_Duration(&t)); // the source neither seeks nor positions

    // Through the upstream's IMediaSeeking, in 100 ns units.
    source->Seeking().SetAvailable(true);
    SeekingAnswers answers;
    // 50000000 units of 100 ns are 5.0 seconds, and 12345678 are 1.2345678 seconds.
    answers.duration = 50000000;
    answers.current = 12345678;
    // Forwards alone, so that the two CanSeek calls must give different answers.
    answers.capabilities = AM_SEEKING_CanSeekForwards;
    source->Seeking().SetAnswers(answers);
    EXPECT_EQ(S_OK, position->get_Duration(&t));
    EXPECT_DOUBLE_EQ(5.0, t);
    EXPECT_EQ(S_OK, position->get_CurrentPosition(&t));
    EXPECT_DOUBLE_EQ(1.2345678, t);
    EXPECT_EQ(S_OK, position->put_CurrentPosition(1.5));
    EXPECT_EQ(S_OK, position->put_StopTime(4.0));
    // Neither of the two valid answers, so an output that was not written is noticed.
    LONG can = 7;
    EXPECT_EQ(S_OK, position->CanSeekForward(&can));
    EXPECT_EQ(-1, can);
    EXPECT_EQ(S_OK, position->CanSeekBackward(&can));
    EXPECT_EQ(0, can);
    EXPECT_EQ(S_OK, position->put_Rate(2.0));
    // IMediaSeeking can report a preroll but has no method to set one, so there is nothing to
    // translate this call into.
    EXPECT_EQ(E_NOTIMPL, position->put_PrerollTime(1.0));
    bool sawCurrent = false, sawStop = false, sawRate = false;
    for (const SeekingCall &c : source->Seeking().Calls())
    {
        // Both setters end in SetPositions and are told apart by the current pointer: setting the
        // position passes one and leaves the stop alone, setting the stop time passes null. 1.5
        // seconds become 15000000 units and 4.0 become 40000000.
        if (c.method == "SetPositions" && !c.currentNull)
        {
            sawCurrent = true;
            EXPECT_EQ(15000000, c.current);
            EXPECT_EQ(DWORD(AM_SEEKING_AbsolutePositioning), c.currentFlags & AM_SEEKING_PositioningBitsMask);
            EXPECT_EQ(DWORD(AM_SEEKING_NoPositioning), c.stopFlags & AM_SEEKING_PositioningBitsMask);
        }
        if (c.method == "SetPositions" && c.currentNull)
        {
            sawStop = true;
            EXPECT_EQ(40000000, c.stop);
            EXPECT_EQ(DWORD(AM_SEEKING_AbsolutePositioning), c.stopFlags & AM_SEEKING_PositioningBitsMask);
        }
        if (c.method == "SetRate")
        {
            sawRate = true;
            EXPECT_EQ(2.0, c.rate);
        }
    }
    // Without these the loop would pass even if no call had reached the source.
    EXPECT_TRUE(sawCurrent);
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawRate);

    // An upstream IMediaPosition is asked itself.
    PositionRecorder upstream;
    // The source's IMediaSeeking stays available, so the answers that follow also show that an
    // upstream IMediaPosition is preferred to it.
    source->SetPinInterface(IID_IMediaPosition, &upstream);
    EXPECT_EQ(S_OK, position->get_Duration(&t));
    EXPECT_DOUBLE_EQ(12.5, t);
    EXPECT_EQ(S_OK, position->put_CurrentPosition(3.25));
    EXPECT_EQ(3.25, upstream.current);
    EXPECT_EQ(S_OK, position->put_PrerollTime(0.5));
    EXPECT_EQ(0.5, upstream.preroll);
    // The recorder lives on this stack, so the source must let go of it before the test returns.
    source->SetPinInterface(GUID_NULL, nullptr);
}

TEST_F(LifecycleConformanceTest, PositionsDispatchPartDescribesNothingAndFailsSoundly)
{
    // No graph is needed: these answers do not depend on a connection.
    ComPtr<IMediaPosition> position = OutPosition();
    ASSERT_TRUE(position);
    UINT count = 9;
    EXPECT_EQ(S_OK, position->GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(E_POINTER, position->GetTypeInfoCount(nullptr));
    ITypeInfo *info = reinterpret_cast<ITypeInfo *>(INT_PTR(1));
    EXPECT_TRUE(FAILED(position->GetTypeInfo(0, 0, &info)));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(E_POINTER, position->GetTypeInfo(0, 0, nullptr));
    // A writable array, because GetIDsOfNames takes names as non-const strings.
    OLECHAR name[] = L"Duration";
    LPOLESTR names[] = {name};
    DISPID id = 42;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, position->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(DISPID_UNKNOWN, id);
    // The interface id parameter is reserved and must be IID_NULL; anything else is refused before
    // the names matter.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, position->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id));
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              position->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    // A failed call leaves the result as VariantInit made it, so there is nothing to clear.
    EXPECT_EQ(VT_EMPTY, result.vt);
}

TEST_F(LifecycleConformanceTest, QualityMessagesGoUpstreamOrToTheInputsSink)
{
    MakeGraph({yuy2});
    ConnectBoth();
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(S_OK, Out()->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(quality.GetAddressOf())));
    const Quality late = {Famine, 700, 250000, 333333};
    EXPECT_EQ(VFW_E_NOT_FOUND, quality->Notify(sink, late)); // the source takes no quality messages

    QualityRecorder upstream;
    // Not the usual S_OK, so that the value coming back shows the upstream's own answer was passed
    // on.
    upstream.answer = S_FALSE;
    source->SetPinInterface(IID_IQualityControl, &upstream);
    EXPECT_EQ(S_FALSE, quality->Notify(sink, late));
    ASSERT_EQ(1u, upstream.messages.size());
    // The sink was given as the sender, but the upstream hears from its direct neighbour, this
    // filter.
    EXPECT_EQ(filter.Get(), upstream.senders[0]); // sent on by this filter
    EXPECT_EQ(Famine, upstream.messages[0].Type);
    EXPECT_EQ(700, upstream.messages[0].Proportion);
    EXPECT_EQ(250000, upstream.messages[0].Late);
    EXPECT_EQ(333333, upstream.messages[0].TimeStamp);

    // The sink named on the input pin takes them in place of the upstream pin; one named on the
    // output pin is not used.
    ComPtr<IQualityControl> inputQuality;
    ASSERT_EQ(S_OK, In()->QueryInterface(IID_IQualityControl, reinterpret_cast<void **>(inputQuality.GetAddressOf())));
    QualityRecorder named;
    EXPECT_EQ(S_OK, inputQuality->SetSink(&named));
    EXPECT_EQ(S_OK, quality->Notify(sink, late));
    EXPECT_EQ(1u, named.messages.size());
    // Still one, so the message went to the named sink instead of the upstream and not to both.
    EXPECT_EQ(1u, upstream.messages.size());
    // SetSink keeps a plain pointer, so it is cleared while the recorder still exists. Messages
    // then go upstream again, as the S_FALSE and the second recorded message below show.
    EXPECT_EQ(S_OK, inputQuality->SetSink(nullptr));
    QualityRecorder ignored;
    EXPECT_EQ(S_OK, quality->SetSink(&ignored));
    EXPECT_EQ(S_FALSE, quality->Notify(sink, late));
    EXPECT_TRUE(ignored.messages.empty());
    EXPECT_EQ(2u, upstream.messages.size());
    EXPECT_EQ(S_OK, quality->SetSink(nullptr));
    source->SetPinInterface(GUID_NULL, nullptr);
}

// --- the connection's size while the filter lock is held ---------------------------------------

TEST_F(LifecycleConformanceTest, VideoSizeAnswersWhileAStopWaitsForASampleDownstream)
{
    MakeGraph({yuy2});
    ConnectBoth();
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Holds the sample inside the sink until the event is set, or for 3 seconds at most, so a
    // failing test still comes to an end. The handle is captured by value.
    sink->SetCallback([release](IMediaSample *) { WaitForSingleObject(release, 3000); });
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Run(); }));
    BoundedCall push([this] { return source->PushFrame(5000); });
    ASSERT_TRUE(sink->WaitReceived(1, 1000));
    BoundedCall stop([this] { return filter->Stop(); });
    // Shows that the situation was reached: were the Stop already done, the queries below would
    // meet no held lock.
    EXPECT_FALSE(stop.Wait(200)); // holds the filter lock, waiting for the sample in progress

    LONG w = 0, h = 0;
    // Each query runs on its own thread, so one that waits for the lock neither blocks the test
    // nor delays the others.
    BoundedCall size([&] { return ctl->GetVideoSize(&w, &h); });
    LONG cb = 0;
    // A null buffer asks for the size alone.
    BoundedCall query([&] { return ctl->GetSnapshot(&cb, nullptr); });
    FILTER_STATE state = State_Running;
    BoundedCall getState([&] { return ctl->GetFilterState(&state); });
    ComPtr<ISnapshotControl2> ctl2;
    ASSERT_EQ(S_OK, filter.As(&ctl2));
    BITMAPINFOHEADER header{};
    BoundedCall imageQuery([&] { return ctl2->GetImage(nullptr, &header, nullptr, 0, nullptr); });
    EXPECT_TRUE(size.Wait(500));
    EXPECT_TRUE(query.Wait(500));
    EXPECT_TRUE(getState.Wait(500));
    EXPECT_TRUE(imageQuery.Wait(500)) << "GetImage's size query waited for the Stop";
    // Checked before the event is set: the Stop was still waiting when the answers came, so they
    // cannot have come after it.
    EXPECT_FALSE(stop.Finished());
    SetEvent(release);
    EXPECT_TRUE(stop.Wait(2000));
    EXPECT_TRUE(push.Wait(2000));
    // The results and the variables the calls write may be read only once the calls have ended,
    // and the EXPECTs above carry on after a failure.
    ASSERT_TRUE(size.Wait(2000) && query.Wait(2000) && getState.Wait(2000));
    EXPECT_EQ(S_OK, size.Result());
    EXPECT_EQ(30, w);
    EXPECT_EQ(8, h);
    EXPECT_EQ(S_OK, query.Result());
    // 720 bytes, three per pixel with no row padding. Rows of 90 bytes padded to 92, as in a
    // 24-bit bitmap, would make 736.
    EXPECT_EQ(30 * 8 * 3, cb);
    ASSERT_TRUE(imageQuery.Wait(2000));
    EXPECT_EQ(S_OK, imageQuery.Result());
    EXPECT_EQ(30, header.biWidth);
    // The callback uses the handle, so it is removed before the handle is closed.
    sink->SetCallback(nullptr);
    CloseHandle(release);
}
// --- state changes that fail part way --------------------------------------------------------------

class StateChangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                                  reinterpret_cast<void **>(graph.GetAddressOf())));
        filter = CStateFilter::Create();
        source = TestSource::Create();
        sink = TestSink::Create();
        source->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_YUY2, 16, 4)});
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter->Filter(), L"state"));
        ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
        // The connections are made through the graph, but the tests change the state of this
        // filter alone, so every activation counted comes from their own calls.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), filter->In(), nullptr));
        ASSERT_EQ(S_OK, graph->ConnectDirect(filter->Out(), sink->Pin(), nullptr));
    }

    void TearDown() override
    {
        // A test may end with a failure still set, and with the filter paused. The filter has to
        // be stopped before the graph goes, as pins do not disconnect while it is active.
        filter->activeResult = S_OK;
        filter->stopResult = S_OK;
        filter->Filter()->Stop();
        graph.Reset();
        EXPECT_EQ(0u, filter->Release());
        EXPECT_EQ(0u, source->Release());
        EXPECT_EQ(0u, sink->Release());
        CoUninitialize();
    }

    FILTER_STATE State()
    {
        // Not a valid state, so a GetState that wrote nothing would not pass for one.
        FILTER_STATE state = FILTER_STATE(7);
        EXPECT_EQ(S_OK, filter->Filter()->GetState(0, &state));
        return state;
    }

    ComPtr<IGraphBuilder> graph;
    CStateFilter *filter = nullptr;
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

TEST_F(StateChangeTest, APinThatFailsToBecomeActiveLeavesTheFilterStoppedAsBefore)
{
    // Run on a stopped filter has to pass through the paused state, so both calls meet the
    // refusing output pin.
    for (bool throughRun : {false, true})
    {
        SCOPED_TRACE(throughRun ? "Run" : "Pause");
        filter->activeResult = E_OUTOFMEMORY;
        // The filter is the same in both rounds, so the counts are compared by how much they grew.
        const int starts = filter->starts;
        const int stops = filter->stops;
        EXPECT_EQ(E_OUTOFMEMORY, throughRun ? filter->Filter()->Run(0) : filter->Filter()->Pause());
        EXPECT_EQ(State_Stopped, State());
        EXPECT_EQ(filter->In()->actives, filter->In()->inactives) << "the input stays active";
        EXPECT_EQ(filter->starts - starts, filter->stops - stops) << "streaming started and not stopped";
        filter->activeResult = S_OK;
        // With the fault gone a plain Pause must work, which shows the failed attempt left nothing
        // behind that blocks it.
        ASSERT_EQ(S_OK, filter->Filter()->Pause());
        EXPECT_EQ(State_Paused, State());
        ASSERT_EQ(S_OK, filter->Filter()->Stop());
    }
}

TEST_F(StateChangeTest, StreamingThatFailsToStopStillLeavesTheFilterStopped)
{
    ASSERT_EQ(S_OK, filter->Filter()->Run(0));
    // Set once the filter is running, so that just the Stop is affected.
    filter->stopResult = E_FAIL;
    // The caller is told of the failure, yet the state still changes and the pins are still made
    // inactive.
    EXPECT_EQ(E_FAIL, filter->Filter()->Stop());
    EXPECT_EQ(State_Stopped, State());
    EXPECT_EQ(filter->In()->actives, filter->In()->inactives);
    // Samples are refused as by any stopped filter, and the next Pause starts afresh.
    EXPECT_EQ(S_OK, BoundedCall::Run(1000, [this] { return filter->Filter()->Pause(); }));
    // Reached with stopResult still a failure; TearDown resets it before its own Stop.
    EXPECT_EQ(State_Paused, State());
}
} // namespace
