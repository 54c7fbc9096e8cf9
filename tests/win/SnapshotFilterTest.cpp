// The snapshot filter object under Wine: its interfaces and identity, aggregation, pins made on
// demand, the property page it names, which input types it takes and the record of the type in
// use, reference counts, and a real graph in Wine's filter graph manager.
#include "SnapshotFilter.h"
#include "SnapshotInputPin.h"

#include "BoundedCall.h"
#include "CountingUnknown.h"
#include "MockSample.h"
#include "OuterUnknown.h"
#include "PeerMediaType.h"
#include "TestSink.h"
#include "TestSource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Release returns the count after undoing the AddRef, which is the count before the call. The
// caller must hold a reference, or the Release here would destroy the object.
LONG RefCount(IUnknown *p)
{
    p->AddRef();
    return LONG(p->Release());
}

// The filter as the class factory would hand it out: one reference on IBaseFilter.
ComPtr<IBaseFilter> NewFilter(CSnapshotFilter **ppFilter = nullptr, IUnknown *pOuter = nullptr)
{
    HRESULT hr = S_OK;
    CUnknown *pUnk = CSnapshotFilter::CreateInstance(pOuter, &hr);
    EXPECT_EQ(S_OK, hr);
    EXPECT_NE(nullptr, pUnk);
    ComPtr<IBaseFilter> filter;
    if (!pUnk)
        return filter;
    // The new object starts without a reference, and this query takes the first one. It goes
    // through the non-delegating interface because the plain one would ask the outer object when
    // there is one.
    EXPECT_EQ(S_OK, pUnk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
    // Borrowed: the class pointer is valid while some reference keeps the filter alive.
    if (ppFilter)
        *ppFilter = static_cast<CSnapshotFilter *>(pUnk);
    return filter;
}

// A failed lookup is recorded as a test failure and gives an empty pointer, so callers that go on
// to use the pin check it first where that matters.
ComPtr<IPin> FindPin(IBaseFilter *pFilter, const wchar_t *pId)
{
    ComPtr<IPin> pin;
    EXPECT_EQ(S_OK, pFilter->FindPin(pId, pin.GetAddressOf()));
    return pin;
}

// Points into the type's own format block, so a write through it changes t. It fits types made
// with a VIDEOINFOHEADER; those with a VIDEOINFOHEADER2 are reached through VideoInfo2().
VIDEOINFOHEADER *Vih(PeerMediaType &t)
{
    return reinterpret_cast<VIDEOINFOHEADER *>(t.Get().pbFormat);
}

// Holds one filter for each test, with a graph, source and sink that tests add as they need them.
// TearDown accounts for every reference, so a test that leaks one fails there even when its own
// checks pass.
class SnapshotFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        objectsAtStart = CUnknown::ObjectsActive();
        filter = NewFilter(&impl);
        ASSERT_TRUE(filter);
    }

    // The order matters. The graph is stopped and released first because it holds references on
    // its filters, and the releases that follow are each expected to be the last one. Members that
    // a test has already given up are null and are skipped.
    void TearDown() override
    {
        if (control)
        {
            EXPECT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
        }
        control.Reset();
        graph.Reset();
        if (filter)
        {
            // Detach hands over the pointer without releasing it, so the count returned by the
            // final Release can be checked.
            EXPECT_EQ(0u, filter.Detach()->Release());
        }
        if (source)
        {
            EXPECT_EQ(0u, source->Release());
        }
        if (sink)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        // Pins count as objects too, so a pin that outlived its filter would show here.
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    // Needs the filter from SetUp. The graph adds its own reference to it, so from here until the
    // graph is released the filter's count is above the test's own.
    void MakeGraph()
    {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
    }

    // Call MakeGraph first. The source keeps the reference from Create for the test, next to the
    // one the graph takes.
    void AddSource(const std::vector<PeerMediaType> &types)
    {
        source = TestSource::Create();
        source->SetOfferedTypes(types);
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
    }

    // Returns a copy, so a record taken earlier can be compared after the filter has moved on to
    // another type.
    CSnapshotFilter::InputRecord Record() const { return impl->GetInputRecord(); }

    LONG objectsAtStart = 0;
    // The same object as filter, without a reference of its own; it must not be used once the last
    // reference is gone.
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    // Source and sink are plain pointers that each own the reference from Create. A test that
    // releases one early must set it to null, or TearDown releases it again.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

// --- interfaces, identity, aggregation -------------------------------------------------------

TEST_F(SnapshotFilterTest, AnswersItsInterfacesAndNoOthers)
{
    struct Case
    {
        const IID *iid;
        const char *name;
        bool supported;
    };
    static const Case cases[] = {
        {&IID_IUnknown, "IUnknown", true},
        {&IID_IBaseFilter, "IBaseFilter", true},
        {&IID_IMediaFilter, "IMediaFilter", true},
        {&IID_IPersist, "IPersist", true},
        {&IID_IAMovieSetup, "IAMovieSetup", true},
        {&IID_ISnapshotControl, "ISnapshotControl", true},
        {&IID_ISpecifyPropertyPages, "ISpecifyPropertyPages", true},
        {&IID_IForcedFormat, "IForcedFormat", true},
        {&IID_IReferenceClock, "IReferenceClock", false},
        {&IID_IAMFilterMiscFlags, "IAMFilterMiscFlags", false},
        {&IID_IBasicAudio, "IBasicAudio", false},
        {&IID_IBasicVideo, "IBasicVideo", false},
        {&IID_IKsPropertySet, "IKsPropertySet", false},
        {&IID_IMediaPosition, "IMediaPosition", false},
        {&IID_IMediaSeeking, "IMediaSeeking", false},
        {&IID_IMemInputPin, "IMemInputPin", false},
        {&IID_IPersistPropertyBag, "IPersistPropertyBag", false},
        {&IID_IPin, "IPin", false},
        {&IID_IQualityControl, "IQualityControl", false},
        {&IID_IVideoWindow, "IVideoWindow", false},
    };
    // Held through the whole loop, so it is part of each count taken as before and does not
    // disturb the comparisons.
    ComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, filter.As(&identity));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const LONG before = RefCount(filter.Get());
        // A made-up address shows whether a refused query really writes null.
        IUnknown *p = reinterpret_cast<IUnknown *>(INT_PTR(0x1234));
        const HRESULT hr = filter->QueryInterface(*c.iid, reinterpret_cast<void **>(&p));
        if (!c.supported)
        {
            EXPECT_EQ(E_NOINTERFACE, hr);
            EXPECT_EQ(nullptr, p);
            EXPECT_EQ(before, RefCount(filter.Get()));
            continue;
        }
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(before + 1, RefCount(filter.Get()));
        ComPtr<IUnknown> back;
        // COM requires that asking for IUnknown gives the same pointer whichever interface is
        // asked, since that is how two pointers are recognised as one object.
        EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(back.GetAddressOf())));
        EXPECT_EQ(identity.Get(), back.Get());
        p->Release();
    }
    EXPECT_EQ(E_POINTER, filter->QueryInterface(IID_IBaseFilter, nullptr));
}

TEST_F(SnapshotFilterTest, AggregatedFilterDelegatesToTheOuterUnknown)
{
    OuterUnknown outer;
    CSnapshotFilter *pInnerImpl = nullptr;
    HRESULT hr = S_OK;
    CUnknown *inner = CSnapshotFilter::CreateInstance(&outer, &hr);
    ASSERT_NE(nullptr, inner);
    pInnerImpl = static_cast<CSnapshotFilter *>(inner);
    // This reference belongs to the inner object alone, so the outer count stays at 1.
    EXPECT_EQ(1u, inner->NonDelegatingAddRef());
    EXPECT_EQ(1, outer.Refs());

    IUnknown *self = nullptr;
    ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void **>(&self)));
    // The inner object's private IUnknown is its INonDelegatingUnknown part. The casts to void *
    // compare plain addresses, since the two pointer types differ.
    EXPECT_EQ(static_cast<void *>(static_cast<INonDelegatingUnknown *>(pInnerImpl)), static_cast<void *>(self));
    // The query above raised the inner count to 2, which this release brings back to 1.
    EXPECT_EQ(1u, inner->NonDelegatingRelease());

    for (const IID *iid : {&IID_ISnapshotControl, &IID_ISpecifyPropertyPages, &IID_IBaseFilter})
    {
        IUnknown *p = nullptr;
        ASSERT_EQ(S_OK, inner->NonDelegatingQueryInterface(*iid, reinterpret_cast<void **>(&p)));
        EXPECT_EQ(2, outer.Refs()); // the reference went to the outer object
        void *q = nullptr;
        // An interface given out by the inner object must pass queries on to the outer one, which
        // answers here with its own marker.
        EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, &q));
        EXPECT_EQ(OuterUnknown::Sentinel(), q);
        EXPECT_EQ(E_NOINTERFACE, p->QueryInterface(IID_IVideoWindow, &q));
        // The inner object did not answer the unknown interface by itself: the outer one saw the
        // request.
        EXPECT_EQ(IID_IVideoWindow, outer.LastQueried());
        p->Release();
        EXPECT_EQ(1, outer.Refs());
    }
    void *none = reinterpret_cast<void *>(INT_PTR(1));
    // Asked directly, the inner object refuses without involving the outer one.
    EXPECT_EQ(E_NOINTERFACE, inner->NonDelegatingQueryInterface(IID_IVideoWindow, &none));
    EXPECT_EQ(nullptr, none);
    // The last inner reference goes. The outer count is still 1, so the inner object held no
    // counted reference on its owner, which would have been a cycle.
    EXPECT_EQ(0u, inner->NonDelegatingRelease());
    EXPECT_EQ(1, outer.Refs());
}

// --- pins, pages, filter basics --------------------------------------------------------------

TEST_F(SnapshotFilterTest, PinsComeIntoBeingOnDemandEachOnItsOwn)
{
    // Valid indexes are 0 for the input and 1 for the output; others give null and create nothing.
    EXPECT_EQ(nullptr, impl->GetPin(2));
    EXPECT_EQ(nullptr, impl->GetPin(-1));
    const LONG objects = CUnknown::ObjectsActive();

    // The output is asked for first to show that it does not depend on the input having been made.
    CBasePin *out = impl->GetPin(1);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(objects + 1, CUnknown::ObjectsActive()); // only the output pin
    // A second call returns the existing pin. GetPin adds no reference, so there is nothing to
    // release here.
    EXPECT_EQ(out, impl->GetPin(1));
    CBasePin *in = impl->GetPin(0);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(objects + 2, CUnknown::ObjectsActive());
    EXPECT_EQ(in, impl->GetPin(0));
    EXPECT_EQ(out, impl->GetPin(1));
}

TEST_F(SnapshotFilterTest, FindPinWithoutTheOtherPin)
{
    const LONG objects = CUnknown::ObjectsActive();
    ComPtr<IPin> out = FindPin(filter.Get(), L"Out");
    EXPECT_EQ(objects + 1, CUnknown::ObjectsActive());
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(1)), out.Get());
    // One reference is the fixture's and one is the pin's.
    EXPECT_EQ(2, RefCount(filter.Get())); // a pin reference counts on the filter
    // The pin reports the same 2, because its AddRef and Release act on the filter. A client
    // holding a pin thereby keeps the filter alive as well.
    EXPECT_EQ(2, RefCount(out.Get()));
}

TEST_F(SnapshotFilterTest, PinNamesIdsAndDirections)
{
    struct Case
    {
        const wchar_t *id;
        const wchar_t *name;
        PIN_DIRECTION dir;
    };
    static const Case cases[] = {{L"In", L"Input", PINDIR_INPUT}, {L"Out", L"Output", PINDIR_OUTPUT}};
    for (const Case &c : cases)
    {
        ComPtr<IPin> pin = FindPin(filter.Get(), c.id);
        ASSERT_TRUE(pin);
        PIN_INFO info{};
        ASSERT_EQ(S_OK, pin->QueryPinInfo(&info));
        EXPECT_EQ(filter.Get(), info.pFilter);
        EXPECT_EQ(std::wstring(c.name), info.achName);
        EXPECT_EQ(c.dir, info.dir);
        // Three references: the fixture's, the pin's and the one that came with info.pFilter.
        EXPECT_EQ(3, RefCount(filter.Get()));
        info.pFilter->Release();
        LPWSTR pId = nullptr;
        ASSERT_EQ(S_OK, pin->QueryId(&pId));
        EXPECT_EQ(std::wstring(c.id), pId);
        // The caller owns the returned string and frees it with the COM task allocator.
        CoTaskMemFree(pId);
        PIN_DIRECTION dir;
        EXPECT_EQ(S_OK, pin->QueryDirection(&dir));
        EXPECT_EQ(c.dir, dir);
        EXPECT_EQ(E_NOTIMPL, pin->QueryInternalConnections(nullptr, nullptr));
    }
    // Lookup goes by id and not by display name, and case matters: L"Input" is the name of the pin
    // whose id is L"In", and L"in" differs from that id in case.
    for (const wchar_t *id : {L"Input", L"Output", L"in", L""})
    {
        IPin *pin = reinterpret_cast<IPin *>(INT_PTR(1));
        EXPECT_EQ(VFW_E_NOT_FOUND, filter->FindPin(id, &pin));
        EXPECT_EQ(nullptr, pin);
    }
}

TEST_F(SnapshotFilterTest, EnumPinsGivesInputThenOutput)
{
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.GetAddressOf()));
    // The enumerator holds a reference on the filter, so the filter cannot go away during an
    // enumeration.
    EXPECT_EQ(2, RefCount(filter.Get()));
    IPin *got[3] = {};
    ULONG fetched = 0;
    // Without a place for the count, a caller asking for two pins could not tell how many it got.
    // The refusal does not move the position, as the next call still starts at the input.
    EXPECT_EQ(E_INVALIDARG, pins->Next(2, got, nullptr));
    // Asking for 3 when 2 exist gives both with S_FALSE, and fetched tells how many entries are
    // set.
    EXPECT_EQ(S_FALSE, pins->Next(3, got, &fetched));
    ASSERT_EQ(2u, fetched);
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(0)), got[0]);
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(1)), got[1]);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(S_FALSE, pins->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(S_OK, pins->Reset());
    // Skipping past the end gives S_FALSE, and Reset is needed before the next steps.
    EXPECT_EQ(S_FALSE, pins->Skip(3));
    EXPECT_EQ(S_OK, pins->Reset());
    EXPECT_EQ(S_OK, pins->Skip(1));
    ComPtr<IEnumPins> clone;
    // The clone starts at the position of the original, which is 1, and then moves on its own. It
    // still gives the output pin after the original has reached the end.
    ASSERT_EQ(S_OK, pins->Clone(clone.GetAddressOf()));
    EXPECT_EQ(S_OK, pins->Skip(1));
    EXPECT_EQ(S_FALSE, pins->Skip(1));
    // A request for a single pin may omit the count, since S_OK already says that one was
    // delivered.
    EXPECT_EQ(S_OK, clone->Next(1, got, nullptr));
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(1)), got[0]);
    got[0]->Release();
}

TEST_F(SnapshotFilterTest, NamesTheFormatSelectionPage)
{
    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(S_OK, filter.As(&pages));
    CAUUID ids{};
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    ASSERT_EQ(1u, ids.cElems);
    ASSERT_NE(nullptr, ids.pElems);
    EXPECT_EQ(CLSID_SnapshotFormatPage, ids.pElems[0]);
    // The array was allocated for the caller, who frees it.
    CoTaskMemFree(ids.pElems);
    EXPECT_EQ(E_POINTER, pages->GetPages(nullptr));
}

TEST_F(SnapshotFilterTest, NewFilterState)
{
    const CSnapshotFilter::InputRecord r = Record();
    EXPECT_EQ(INPUT_FORMAT_NONE, r.nFormat);
    // Zero sizes mark a filter that has not yet been given a type. An unusable type seen later
    // leaves a width of 1 instead, as the test of probes below shows.
    EXPECT_EQ(0, r.nStride);
    EXPECT_EQ(0, r.nWidth);
    EXPECT_EQ(0, r.nHeight);
    EXPECT_EQ(GUID_NULL, impl->ForcedType().majortype);
    EXPECT_EQ(nullptr, impl->ForcedType().pbFormat);
    CLSID clsid;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_SnapshotFilter, clsid);
    ComPtr<IAMovieSetup> setup;
    ASSERT_EQ(S_OK, filter.As(&setup));
    EXPECT_EQ(S_FALSE, setup->Register());
    EXPECT_EQ(S_FALSE, setup->Unregister());
    LPWSTR vendor = nullptr;
    EXPECT_EQ(E_NOTIMPL, filter->QueryVendorInfo(&vendor));
}

TEST_F(SnapshotFilterTest, UnconnectedStateChanges)
{
    // From the stopped state this order goes through all six changes between two different states,
    // including stopped to running and back without a pause in between.
    static const FILTER_STATE order[] = {State_Paused, State_Running, State_Paused, State_Stopped,
                                         State_Running, State_Stopped, State_Running, State_Paused, State_Stopped};
    for (FILTER_STATE next : order)
    {
        HRESULT hr = next == State_Stopped ? filter->Stop() : next == State_Paused ? filter->Pause() : filter->Run(0);
        EXPECT_EQ(S_OK, hr);
        FILTER_STATE state = FILTER_STATE(-1);
        // With a timeout of 0 an unfinished change could not be waited for, so S_OK means that it
        // was complete when the call returned.
        EXPECT_EQ(S_OK, filter->GetState(0, &state));
        EXPECT_EQ(next, state);
    }
}

// --- input types ---------------------------------------------------------------------------------

struct TypeCase
{
    const char *name;
    PeerMediaType type;
    HRESULT check; // CheckInputType's answer
    InputFormatCode code;
    // The expected record in pixels, compared just for types that are accepted.
    LONG stride, width, height;
};

std::vector<TypeCase> TypeTable()
{
    std::vector<TypeCase> cases;
    // Taking the type by value gives each case its own format block. The defaults serve refused
    // types, whose record values no test compares.
    auto add = [&](const char *name, PeerMediaType t, HRESULT hr, InputFormatCode code = INPUT_FORMAT_NONE,
                   LONG stride = 1, LONG width = 1, LONG height = 1) {
        cases.push_back({name, t, hr, code, stride, width, height});
    };
    // A negative height means rows stored top-down. The record keeps the size without the sign, so
    // -480 becomes 480.
    add("YUY2 720x-480", PeerVideoType(MEDIASUBTYPE_YUY2, 720, -480), S_OK, INPUT_FORMAT_YUY2, 720, 720, 480);
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 720, -480);
        // The picture is the target rectangle, 712 - 8 = 704 wide, while the stride stays at the
        // full 720 because rows in memory are still that long.
        Vih(t)->rcTarget = {8, 0, 712, 480};
        add("YUY2 target 8,0,712,480", t, S_OK, INPUT_FORMAT_YUY2, 720, 704, 480);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 720, -480);
        // A right edge of 0 means that no target width is given, so the left edge of 8 is ignored
        // and the full 720 is used.
        Vih(t)->rcTarget = {8, 0, 0, 0};
        add("YUY2 target right 0", t, S_OK, INPUT_FORMAT_YUY2, 720, 720, 480);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB32, 64, 48);
        // Width and height are decided separately. Right is 0, so the width is the full 64, while
        // the height is the distance between 40 and 8, which is 32, although the edges are in
        // reverse order.
        Vih(t)->rcTarget = {0, 40, 0, 8};
        add("RGB32 target top below bottom", t, S_OK, INPUT_FORMAT_RGB32, 64, 64, 32);
    }
    add("YV12 VIDEOINFOHEADER2 640x480", PeerVideoType(MEDIASUBTYPE_YV12, 640, 480, true), S_OK, INPUT_FORMAT_YV12,
        640, 640, 480);
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB24, 64, 48, true);
        // The same rule for the larger header: 30 - 2 = 28 and 20 - 2 = 18, with the stride left
        // at 64.
        t.VideoInfo2()->rcTarget = {2, 2, 30, 20};
        add("RGB24 VIDEOINFOHEADER2 target", t, S_OK, INPUT_FORMAT_RGB24, 64, 28, 18);
    }
    // The stride counts pixels. A row of 29 pixels takes 87 bytes, padded to 88, but the record
    // says 29.
    add("RGB24 29x7 bottom-up", PeerVideoType(MEDIASUBTYPE_RGB24, 29, 7), S_OK, INPUT_FORMAT_RGB24, 29, 29, 7);
    add("RGB24 29x-7 top-down", PeerVideoType(MEDIASUBTYPE_RGB24, 29, -7), S_OK, INPUT_FORMAT_RGB24, 29, 29, 7);
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        // The major type plays no part in the check: subtype and format block decide.
        t.Get().majortype = MEDIATYPE_Audio;
        add("any major type", t, S_OK, INPUT_FORMAT_YUY2, 32, 32, 16);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        // A format type that is not one of the two video headers gives E_INVALIDARG, even with a
        // block that would otherwise be usable.
        t.Get().formattype = FORMAT_MPEGVideo;
        add("FORMAT_MPEGVideo", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        WAVEFORMATEX wfx{};
        t.SetFormat(FORMAT_WaveFormatEx, &wfx, sizeof(wfx));
        add("FORMAT_WaveFormatEx", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB565, 32, 16);
        // Here the block is good but the subtype is not supported, which gives E_FAIL instead of
        // E_INVALIDARG.
        add("RGB565", t, E_FAIL);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        t.Get().subtype = GUID_NULL;
        add("subtype GUID_NULL", t, E_FAIL);
    }
    {
        // The block must be large enough for the header that the format type names, before any
        // field in it is read.
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        BYTE block[8] = {};
        t.SetFormat(FORMAT_VideoInfo, block, sizeof(block));
        add("8-byte block", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        // A VIDEOINFOHEADER2 takes 112 bytes, so reading one from this block would run past its
        // end.
        t.Get().formattype = FORMAT_VideoInfo2; // a VIDEOINFOHEADER-sized block
        add("VideoInfo2 with an 88-byte block", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        t.SetFormat(FORMAT_VideoInfo, nullptr, 0);
        add("no block", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        Vih(t)->bmiHeader.biWidth = 0;
        add("width 0", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        // Unlike a height, a width has no meaning for its sign, so a negative one is refused.
        Vih(t)->bmiHeader.biWidth = -32;
        add("negative width", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
        Vih(t)->bmiHeader.biHeight = 0;
        add("height 0", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB32, 32, 16);
        // 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits. Such an image must
        // be refused and not pass as an empty one.
        Vih(t)->bmiHeader.biWidth = 65536;
        Vih(t)->bmiHeader.biHeight = 65536;
        add("65536x65536", t, E_INVALIDARG);
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB24, 32, 16);
        // INT_MIN has no positive counterpart in 32 bits, so taking its absolute value would
        // overflow.
        Vih(t)->bmiHeader.biHeight = INT_MIN;
        add("height INT_MIN", t, E_INVALIDARG);
    }
    return cases;
}

TEST_F(SnapshotFilterTest, CheckInputTypeTableThroughQueryAcceptOnBothPins)
{
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    ComPtr<IPin> out = FindPin(filter.Get(), L"Out");
    for (const TypeCase &c : TypeTable())
    {
        SCOPED_TRACE(c.name);
        const CMediaType mt(c.type.Get());
        EXPECT_EQ(c.check, impl->CheckInputType(&mt));
        // QueryAccept answers yes or no, so the different errors of CheckInputType all become
        // S_FALSE.
        const HRESULT accept = c.check == S_OK ? S_OK : S_FALSE;
        EXPECT_EQ(accept, in->QueryAccept(&c.type.Get()));
        // With nothing connected, the output pin gives the same answers as the input pin.
        EXPECT_EQ(accept, out->QueryAccept(&c.type.Get()));
        // Asking is not using.
        EXPECT_EQ(INPUT_FORMAT_NONE, Record().nFormat);
        EXPECT_EQ(0, Record().nWidth);
    }
}

TEST_F(SnapshotFilterTest, RecordFollowsTheInputConnectionsType)
{
    // One filter and pin serve the whole table, so each accepted type must replace what the
    // connection before it left in the record.
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    for (const TypeCase &c : TypeTable())
    {
        SCOPED_TRACE(c.name);
        TestSource *src = TestSource::Create();
        src->SetOfferedTypes({c.type});
        // The source's pin starts the connection and offers exactly this type, so the refusal or
        // acceptance comes from the input pin.
        const HRESULT hr = src->Pin()->Connect(in.Get(), &c.type.Get());
        if (c.check != S_OK)
        {
            EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, hr);
            EXPECT_FALSE(src->IsConnected());
        }
        else
        {
            ASSERT_EQ(S_OK, hr);
            const CSnapshotFilter::InputRecord r = Record();
            EXPECT_EQ(c.code, r.nFormat);
            EXPECT_EQ(c.stride, r.nStride);
            EXPECT_EQ(c.width, r.nWidth);
            EXPECT_EQ(c.height, r.nHeight);
            EXPECT_EQ(S_OK, src->Pin()->Disconnect());
            // Disconnecting the source's pin leaves the input pin connected on its side. Without
            // this call the next round could not connect.
            EXPECT_EQ(S_OK, in->Disconnect());
        }
        // A count of 0 shows that the input pin kept no reference to its former peer.
        EXPECT_EQ(0u, src->Release());
    }
}

TEST_F(SnapshotFilterTest, ProbesLeaveTheRecordOfTheConnectionAlone)
{
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    ComPtr<IPin> out = FindPin(filter.Get(), L"Out");
    source = TestSource::Create();
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 720, -480);
    source->SetOfferedTypes({yuy2});
    ASSERT_EQ(S_OK, source->Pin()->Connect(in.Get(), nullptr));
    ASSERT_EQ(INPUT_FORMAT_YUY2, Record().nFormat);

    const PeerMediaType rgb32 = PeerVideoType(MEDIASUBTYPE_RGB32, 640, 480);
    PeerMediaType mpeg = PeerVideoType(MEDIASUBTYPE_YUY2, 32, 16);
    mpeg.Get().formattype = FORMAT_MPEGVideo;
    EXPECT_EQ(S_OK, in->QueryAccept(&rgb32.Get()));  // the source accepts anything
    EXPECT_EQ(S_OK, out->QueryAccept(&rgb32.Get())); // forwarded upstream
    EXPECT_EQ(S_FALSE, in->QueryAccept(&mpeg.Get()));
    EXPECT_EQ(S_FALSE, out->QueryAccept(&mpeg.Get()));
    // Two accepted and two refused questions later, the record still describes the connected type.
    const CSnapshotFilter::InputRecord r = Record();
    EXPECT_EQ(INPUT_FORMAT_YUY2, r.nFormat);
    EXPECT_EQ(720, r.nStride);
    EXPECT_EQ(720, r.nWidth);
    EXPECT_EQ(480, r.nHeight);

    // A sample that carries a type does change it, and an unusable one empties it.
    BYTE data[64] = {};
    // Transform is called directly, without a graph or streaming. The 64 bytes are far fewer than
    // a 640x480 picture needs, as this part is about the attached type and not the pixels.
    MockSample sample(data, sizeof(data));
    sample.AttachType(rgb32.Get());
    EXPECT_EQ(S_OK, impl->Transform(&sample));
    EXPECT_EQ(INPUT_FORMAT_RGB32, Record().nFormat);
    EXPECT_EQ(640, Record().nWidth);
    sample.AttachType(mpeg.Get());
    EXPECT_EQ(S_OK, impl->Transform(&sample));
    EXPECT_EQ(INPUT_FORMAT_NONE, Record().nFormat);
    // The size is 1 and not 0, so an emptied record differs from that of a new filter. Code that
    // asks whether a picture is usable should look at nFormat.
    EXPECT_EQ(1, Record().nWidth);
    EXPECT_EQ(S_OK, impl->Transform(nullptr));
    // Just the test's own reference is left, so Transform kept no hold on the sample after
    // returning.
    EXPECT_EQ(1, sample.Refs());
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    EXPECT_EQ(S_OK, in->Disconnect());
}

TEST_F(SnapshotFilterTest, ConnectionSizeOfTheInput)
{
    CSnapshotInputPin *in = static_cast<CSnapshotInputPin *>(impl->GetPin(0));
    // Unlikely start values show that a failed call leaves both outputs untouched.
    LONG w = -7, h = -9;
    EXPECT_EQ(E_FAIL, in->GetConnectionSize(&w, &h));
    EXPECT_EQ(-7, w);
    EXPECT_EQ(-9, h);
    struct Case
    {
        PeerMediaType type;
        LONG width, height;
    };
    std::vector<Case> cases;
    cases.push_back({PeerVideoType(MEDIASUBTYPE_YUY2, 640, -480), 640, 480});
    cases.push_back({PeerVideoType(MEDIASUBTYPE_YV12, 320, 240, true), 320, 240});
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB24, 720, 480);
        // The connection size is that of the target rectangle and not of the bitmap: 712 - 8 = 704
        // by 476 - 0 = 476.
        Vih(t)->rcTarget = {8, 0, 712, 476};
        cases.push_back({t, 704, 476});
    }
    for (const Case &c : cases)
    {
        TestSource *src = TestSource::Create();
        src->SetOfferedTypes({c.type});
        ASSERT_EQ(S_OK, src->Pin()->Connect(in, nullptr));
        EXPECT_EQ(S_OK, in->GetConnectionSize(&w, &h));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        LONG vw = 0, vh = 0;
        // The public interface must report the same size as the pin. This local hides the
        // fixture's graph control, which stays unset in this test.
        ComPtr<ISnapshotControl> control;
        ASSERT_EQ(S_OK, filter.As(&control));
        EXPECT_EQ(S_OK, control->GetVideoSize(&vw, &vh));
        EXPECT_EQ(c.width, vw);
        EXPECT_EQ(c.height, vh);
        EXPECT_EQ(S_OK, src->Pin()->Disconnect());
        EXPECT_EQ(S_OK, in->Disconnect());
        EXPECT_EQ(0u, src->Release());
    }
}

TEST_F(SnapshotFilterTest, TypesPassedInAreReleased)
{
    // Declared before the type that refers to it, so it is destroyed after that type has released
    // it.
    CountingUnknown unk;
    PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48);
    t.SetUnknown(&unk);
    // Taken after SetUnknown, so the reference held by t itself is part of the baseline.
    const LONG start = unk.Refs();
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    EXPECT_EQ(S_OK, in->QueryAccept(&t.Get()));
    // A copy made while answering the question must have released its reference by now.
    EXPECT_EQ(start, unk.Refs());
    source = TestSource::Create();
    source->SetOfferedTypes({t});
    ASSERT_EQ(S_OK, source->Pin()->Connect(in.Get(), nullptr));
    EXPECT_EQ(S_OK, source->Pin()->Disconnect());
    EXPECT_EQ(S_OK, in->Disconnect());
    EXPECT_EQ(0u, source->Release());
    // The source had to go before the last check because it holds copies of the type. The null
    // keeps TearDown from releasing it a second time.
    source = nullptr;
    EXPECT_EQ(start, unk.Refs());
}

// --- a real graph ----------------------------------------------------------------------------------

TEST_F(SnapshotFilterTest, StreamsFromATestSourceToWinesNullRenderer)
{
    MakeGraph();
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 29, 8);
    AddSource({yuy2});
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(renderer.GetAddressOf())));
    ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"renderer"));
    ComPtr<IPin> rendererIn;
    {
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(S_OK, renderer->EnumPins(pins.GetAddressOf()));
        ASSERT_EQ(S_OK, pins->Next(1, rendererIn.GetAddressOf(), nullptr));
    }
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    ComPtr<IPin> out = FindPin(filter.Get(), L"Out");
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), in.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), rendererIn.Get(), nullptr));
    EXPECT_EQ(INPUT_FORMAT_YUY2, Record().nFormat);

    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, out->ConnectionMediaType(&mt));
    // The output is connected with the very type of the input, so the filter passes the format
    // through unchanged.
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), mt));
    PeerFreeMediaType(mt);

    // Run from stopped: the graph runs once the renderer has its first sample.
    const HRESULT hrRun = control->Run();
    // S_FALSE means that the change to running is accepted but not finished, which is normal while
    // the renderer waits for its first sample.
    EXPECT_TRUE(hrRun == S_OK || hrRun == S_FALSE);
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    OAFilterState state = State_Stopped;
    HRESULT hr = E_FAIL;
    // Waits up to 100 times 20 ms, about two seconds, and ends as soon as the change is complete.
    for (int i = 0; i < 100 && hr != S_OK; i++)
        hr = control->GetState(20, &state);
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(State_Running, state);
    FILTER_STATE fs;
    EXPECT_EQ(S_OK, filter->GetState(0, &fs));
    EXPECT_EQ(State_Running, fs);
    source->StartPushing(20, 1);
    // One frame was pushed by hand and 20 by the pushing thread, which makes 21.
    EXPECT_TRUE(source->WaitPushed(21, 3000));
    EXPECT_TRUE(source->StopPushing());
    for (HRESULT r : source->ReceiveResults())
        EXPECT_EQ(S_OK, r);
    EXPECT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));

    // Releasing the graph lets go of everything: only our own references remain.
    control.Reset();
    graph.Reset();
    rendererIn.Reset();
    renderer.Reset();
    // References on these pins count on the filter, so they have to go before its count can be 1.
    in.Reset();
    out.Reset();
    EXPECT_EQ(1, RefCount(filter.Get()));
    EXPECT_EQ(1, RefCount(source));
}

TEST_F(SnapshotFilterTest, ASampleCarryingATypeChangesTheRecordOnTheStreamingThread)
{
    MakeGraph();
    AddSource({PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48)});
    sink = TestSink::Create();
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    // The temporary pin pointer lives until the call has returned; after that the connection holds
    // what it needs.
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), FindPin(filter.Get(), L"In").Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(FindPin(filter.Get(), L"Out").Get(), sink->Pin(), nullptr));
    ASSERT_EQ(INPUT_FORMAT_YUY2, Record().nFormat);
    const PeerMediaType rgb32 = PeerVideoType(MEDIASUBTYPE_RGB32, 32, 24);
    source->SetFill([&](TestFrame &f) {
        // Frames are numbered from 0, so the second one carries the new type and the first shows
        // the record before the change.
        if (f.index == 1)
        {
            f.attachType = true;
            f.type = rgb32;
        }
    });
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    // The record is read right after PushFrame, so this relies on the frame having passed through
    // the filter when that call returns.
    EXPECT_EQ(INPUT_FORMAT_YUY2, Record().nFormat);
    ASSERT_EQ(S_OK, source->PushFrame(1000));
    const CSnapshotFilter::InputRecord r = Record();
    EXPECT_EQ(INPUT_FORMAT_RGB32, r.nFormat);
    EXPECT_EQ(32, r.nWidth);
    EXPECT_EQ(24, r.nHeight);
    // Waiting for both samples comes first, because the entries got[0] and got[1] are used without
    // a further check of the size.
    ASSERT_TRUE(sink->WaitReceived(2, 1000));
    const std::vector<ReceivedSample> got = sink->Received();
    EXPECT_FALSE(got[0].hasType);
    ASSERT_TRUE(got[1].hasType); // the type travels on downstream with the sample
    EXPECT_TRUE(PeerSameMediaType(rgb32.Get(), got[1].type.Get()));
}

TEST_F(SnapshotFilterTest, ReleasingARunningGraphStopsAndLetsGo)
{
    MakeGraph();
    AddSource({PeerVideoType(MEDIASUBTYPE_YUY2, 64, 48)});
    sink = TestSink::Create();
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), FindPin(filter.Get(), L"In").Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(FindPin(filter.Get(), L"Out").Get(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Run(); }));
    // Frames keep flowing while the graph is released below, so the stop has to work against a
    // busy streaming thread.
    source->StartPushing(-1, 1);
    ASSERT_TRUE(sink->WaitReceived(5, 2000));
    // The control interface is a reference on the same graph. While it is held, releasing graph
    // would not be the last release.
    control.Reset();
    // The last release stops the filters and breaks the connections, and it could block on the
    // streaming thread, so it runs under a time limit. Reset returns nothing, hence the fixed
    // S_OK.
    EXPECT_EQ(S_OK, BoundedCall::Run(3000, [this] {
        graph.Reset();
        return S_OK;
    }));
    EXPECT_TRUE(source->StopPushing());
    FILTER_STATE state;
    EXPECT_EQ(S_OK, filter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    // Just the fixture's reference is left: the graph and the connections have let go of theirs.
    EXPECT_EQ(1, RefCount(filter.Get()));
    EXPECT_FALSE(sink->IsConnected());
}

TEST_F(SnapshotFilterTest, GraphReleaseDestroysFilterAndPins)
{
    const LONG before = objectsAtStart;
    MakeGraph();
    AddSource({PeerVideoType(MEDIASUBTYPE_RGB24, 16, 16)});
    sink = TestSink::Create();
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    ComPtr<IPin> in = FindPin(filter.Get(), L"In");
    ComPtr<IPin> out = FindPin(filter.Get(), L"Out");
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), in.Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(out.Get(), sink->Pin(), nullptr));
    // Source and sink do not appear in this count, so it covers the module's own objects.
    EXPECT_EQ(before + 3, CUnknown::ObjectsActive()); // filter and two pins
    // The pin pointers go before the filter because each of them is also a reference on it.
    in.Reset();
    out.Reset();
    // From here impl no longer has a reference of the test behind it, and the empty filter makes
    // TearDown skip its final release.
    filter.Reset(); // the graph holds the only reference now
    control.Reset();
    graph.Reset();
    // Releasing the graph destroyed the filter, and the filter took both pins with it.
    EXPECT_EQ(before, CUnknown::ObjectsActive());
    // The peers outlive the filter, so they must have been disconnected and not left pointing at
    // destroyed pins.
    EXPECT_FALSE(source->IsConnected());
    EXPECT_FALSE(sink->IsConnected());
}
} // namespace
