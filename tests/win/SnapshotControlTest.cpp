// ISnapshotControl under Wine, but for the snapshot itself: forcing the input type with the
// neighbours' consent (real warning boxes, dismissed by a test thread), the forced type taking
// effect through a reconnection in Wine's graph, the upstream pin, the filter state, the video
// size, and which calls wait for the control lock.
#include "SnapshotFilter.h"
#include "BasePin.h"

#include "BoundedCall.h"
#include "CountingUnknown.h"
#include "PeerMediaType.h"
#include "TestSink.h"
#include "TestSource.h"
#include "WindowWatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The caption and the texts are compared literally: FindWindowA finds the box by this caption, and
// SetFormatExpectingBox checks the whole text. A change of wording in the filter has to be
// repeated here, or the tests wait for a box they cannot recognise.
const char CAPTION[] = "Format Selection";
const char UPSTREAM_TEXT[] = "Upstream filter cannot provide this type";
const char DOWNSTREAM_TEXT[] = "Downstream filter cannot accept this type";

// Release returns the count left after the drop, so a matching AddRef and Release reads the count
// without changing it. The number means something only while no other thread takes or drops
// references.
LONG RefCount(IUnknown *p)
{
    p->AddRef();
    return LONG(p->Release());
}

// ConnectionMediaType hands the caller a format block to free, so the type is copied into an
// owning PeerMediaType before mt is released. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
PeerMediaType ConnectionType(IPin *pin)
{
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(S_OK, pin->ConnectionMediaType(&mt));
    PeerMediaType t(mt);
    PeerFreeMediaType(mt);
    return t;
}

// A top-level window with the caption, waited for at most boundMs.
HWND FindBox(DWORD boundMs)
{
    // The time is tested after the search, so the window is looked for at least once even with a
    // bound of 0.
    const ULONGLONG end = GetTickCount64() + boundMs;
    for (;;)
    {
        if (HWND hwnd = FindWindowA(nullptr, CAPTION))
            return hwnd;
        if (GetTickCount64() > end)
            return nullptr;
        Sleep(10);
    }
}

// Filled by CountChild and Look. The defaults describe a box in which nothing was found, so a
// missing button or icon fails the test that expects it.
struct BoxLook
{
    int buttons = 0;
    bool okButton = false;
    bool exclamationIcon = false;
    bool owned = false;
};

// EnumChildWindows calls this for the box's child windows and passes the BoxLook through lParam.
// The enumeration is synchronous, so pointing at a local variable of Look is enough.
BOOL CALLBACK CountChild(HWND hwnd, LPARAM lParam)
{
    auto *look = reinterpret_cast<BoxLook *>(lParam);
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Button") == 0 && IsWindowVisible(hwnd))
        look->buttons++;
    // The static control's type sits in the low style bits. The mask removes the other style bits,
    // which would make a plain comparison with SS_ICON fail.
    if (lstrcmpiA(cls, "Static") == 0 && (GetWindowLongPtrA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
    {
        const HICON icon = reinterpret_cast<HICON>(SendMessageA(hwnd, STM_GETICON, 0, 0));
        // System icons loaded with a null instance are shared, so the same icon gives the same
        // handle: comparing handles is enough, and nothing has to be destroyed.
        look->exclamationIcon = icon != nullptr && icon == LoadIconA(nullptr, MAKEINTRESOURCEA(32515));
    }
    // FALSE would end the enumeration at the first child, and later buttons would not be counted.
    return TRUE;
}

BoxLook Look(HWND box)
{
    BoxLook look;
    EnumChildWindows(box, CountChild, reinterpret_cast<LPARAM>(&look));
    look.okButton = GetDlgItem(box, IDOK) != nullptr;
    look.owned = GetWindow(box, GW_OWNER) != nullptr;
    return look;
}

// Fixture that holds one filter under test and, on request, a real filter graph around it.
// MakeGraph has to come before AddSink or AddNullRenderer, which use the graph, and the tests make
// the connections themselves. TearDown releases everything in a fixed order and checks the final
// reference counts, so a test that leaks a reference fails there.
class SnapshotControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The multithreaded apartment lets the tests use the same interface pointers from several
        // threads without marshalling.
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        // Taken before the filter exists, so that TearDown can compare: an equal count at the end
        // means that the objects made in between are gone.
        objectsAtStart = CUnknown::ObjectsActive();
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, unk);
        // A borrowed pointer for calls that the interfaces do not offer. CUnknown objects start
        // with a count of zero, so the query on the next line takes the first reference, and
        // filter is what keeps the object alive.
        impl = static_cast<CSnapshotFilter *>(unk);
        ASSERT_EQ(S_OK, unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf())));
        ASSERT_EQ(S_OK, filter.As(&ctl));
    }

    void TearDown() override
    {
        // Tests that never called MakeGraph have no control and have to stop the filter
        // themselves.
        if (control)
        {
            // The time bound is there so that a Stop that deadlocks shows up as a failed
            // expectation instead of hanging the whole run.
            EXPECT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
        }
        control.Reset();
        // The graph goes before the filters because it holds references to them. The zero counts
        // expected below could not be reached while it lives.
        graph.Reset();
        rendererIn.Reset();
        renderer.Reset();
        ctl.Reset();
        // Detach gives up the pointer without releasing it, so the result of the last Release can
        // be checked. ComPtr's Reset on the lines above is used where the count does not matter.
        EXPECT_EQ(0u, filter.Detach()->Release());
        if (source)
        {
            EXPECT_EQ(0u, source->Release());
        }
        if (sink)
        {
            EXPECT_EQ(0u, sink->Release());
        }
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    // Pins by index, 0 for the input and 1 for the output. The pointers are borrowed from the
    // filter, so callers do not release them.
    IPin *In() { return static_cast<IPin *>(impl->GetPin(0)); }
    IPin *Out() { return static_cast<IPin *>(impl->GetPin(1)); }

    // Puts source and filter into a new graph but does not connect them. The order of the offered
    // types matters: with {rgb24, yuy2} an unconstrained connection ends up with rgb24. A failed
    // ASSERT in here leaves this helper but not the calling test.
    void MakeGraph(const std::vector<PeerMediaType> &offered)
    {
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IGraphBuilder, reinterpret_cast<void **>(graph.GetAddressOf())));
        ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
        source = TestSource::Create();
        source->SetOfferedTypes(offered);
        ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
    }

    void AddSink()
    {
        sink = TestSink::Create();
        ASSERT_EQ(S_OK, graph->AddFilter(sink, L"sink"));
    }

    // Uses the system's Null Renderer in place of TestSink, so that the forced type is also tried
    // against a downstream filter that is not part of the tests.
    void AddNullRenderer()
    {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void **>(renderer.GetAddressOf())));
        ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"renderer"));
        ComPtr<IEnumPins> pins;
        ASSERT_EQ(S_OK, renderer->EnumPins(pins.GetAddressOf()));
        // The count of fetched pins may be null because exactly one pin is asked for.
        ASSERT_EQ(S_OK, pins->Next(1, rendererIn.GetAddressOf(), nullptr));
    }

    // SetFormat that must show the box with the given text; the box is dismissed with OK.
    HRESULT SetFormatExpectingBox(const AM_MEDIA_TYPE *pmt, const char *text)
    {
        // The watcher has to be running before SetFormat is called: SetFormat does not return
        // until the box is dismissed, so this thread could not dismiss it afterwards.
        WindowWatcher watcher(CAPTION, 5000);
        const HRESULT hr = ctl->SetFormat(pmt);
        EXPECT_TRUE(watcher.Join(5000));
        EXPECT_TRUE(watcher.Found());
        EXPECT_TRUE(watcher.Dismissed());
        EXPECT_EQ(text, watcher.Text());
        return hr;
    }

    // SetFormat that must not show any box.
    HRESULT SetFormatWithoutBox(const AM_MEDIA_TYPE *pmt)
    {
        // The bound is much shorter than when a box is expected, since here the good case is that
        // the time runs out. Join comes before Found so that the watcher has finished looking when
        // it is asked.
        WindowWatcher watcher(CAPTION, 300);
        const HRESULT hr = ctl->SetFormat(pmt);
        EXPECT_TRUE(watcher.Join(2000));
        EXPECT_FALSE(watcher.Found());
        return hr;
    }

    // GetFormat lends the filter's own record, so the pointer must not be freed here. Reading it
    // without a lock is acceptable as long as no other thread calls SetFormat meanwhile.
    bool ForcedIs(const AM_MEDIA_TYPE &expected)
    {
        AM_MEDIA_TYPE *forced = nullptr;
        EXPECT_EQ(S_OK, ctl->GetFormat(&forced));
        return forced != nullptr && PeerSameMediaType(expected, *forced);
    }

    // Checks the block's size and pointer as well as the GUIDs, so that a format block left behind
    // after the type was cleared would be noticed.
    bool ForcedIsEmpty()
    {
        AM_MEDIA_TYPE *forced = nullptr;
        EXPECT_EQ(S_OK, ctl->GetFormat(&forced));
        return forced && forced->majortype == GUID_NULL && forced->subtype == GUID_NULL &&
               forced->formattype == GUID_NULL && forced->cbFormat == 0 && forced->pbFormat == nullptr;
    }

    // The two widths differ, so a reported size alone tells which type is connected: 29 means
    // rgb24 and 30 means yuy2. The odd width also makes RGB24 rows need padding, as 29 * 3 = 87
    // bytes round up to 88.
    const PeerMediaType rgb24 = PeerVideoType(MEDIASUBTYPE_RGB24, 29, 8);
    const PeerMediaType yuy2 = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
    LONG objectsAtStart = 0;
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl> ctl;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaControl> control;
    ComPtr<IBaseFilter> renderer;
    ComPtr<IPin> rendererIn;
    // Raw pointers that own one reference each, released by hand in TearDown because the value
    // returned by the last Release is checked.
    TestSource *source = nullptr;
    TestSink *sink = nullptr;
};

// --- SetFormat ---------------------------------------------------------------------------------

TEST_F(SnapshotControlTest, RefusedWhileRunningWithoutABox)
{
    // The filter runs outside a graph and without connections, so the refusal can come from its
    // state alone. The null type is refused as well: a running filter does not accept lifting the
    // constraint either.
    ASSERT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(E_UNEXPECTED, SetFormatWithoutBox(&yuy2.Get()));
    EXPECT_EQ(E_UNEXPECTED, SetFormatWithoutBox(nullptr));
    EXPECT_TRUE(ForcedIsEmpty());
    // There is no graph in this test, so TearDown has nothing with which to stop the filter.
    ASSERT_EQ(S_OK, filter->Stop());
}

TEST_F(SnapshotControlTest, UpstreamRefusalShowsTheWarningAndChangesNothing)
{
    // S_FALSE is in the list because it is a success code: a check with SUCCEEDED would take it
    // for consent. Only S_OK may count as a yes.
    static const HRESULT refusals[] = {S_FALSE, E_FAIL, VFW_E_TYPE_NOT_ACCEPTED};
    MakeGraph({rgb24, yuy2});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    for (HRESULT answer : refusals)
    {
        SCOPED_TRACE(answer);
        source->SetQueryAcceptResult(answer);
        // The counters run on through the three rounds, so each round compares with its own
        // starting values. One more QueryAccept and no more connects shows that the source was
        // asked once and then left alone.
        const LONG connects = source->ConnectCalls();
        const LONG asked = source->QueryAcceptCalls();
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, SetFormatExpectingBox(&yuy2.Get(), UPSTREAM_TEXT));
        EXPECT_EQ(asked + 1, source->QueryAcceptCalls());
        EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), source->LastQueryAcceptType().Get()));
        EXPECT_EQ(connects, source->ConnectCalls());
        EXPECT_TRUE(ForcedIsEmpty());
        EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
    }
}

TEST_F(SnapshotControlTest, DownstreamRefusalWhilePausedShowsTheWarning)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    // Copied into the lambda by value, so the sink's condition does not refer back to the fixture.
    const PeerMediaType connected = rgb24;
    // Set after connecting, so that the connection itself is made normally and just the question
    // about yuy2 is refused. The source has no refusal set, which is why the downstream text is
    // expected.
    sink->SetAccept([connected](const AM_MEDIA_TYPE &mt) { return PeerSameMediaType(mt, connected.Get()); });
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, SetFormatExpectingBox(&yuy2.Get(), DOWNSTREAM_TEXT));
    EXPECT_TRUE(ForcedIsEmpty());
    // The one call on each side is the connection made above: the refusal started no reconnection.
    EXPECT_EQ(1, source->ConnectCalls());
    EXPECT_EQ(1, sink->ReceiveConnectionCalls());
}

TEST_F(SnapshotControlTest, TheWarningBoxHasNoOwnerAnExclamationIconAndOneOkButton)
{
    MakeGraph({rgb24});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    source->SetQueryAcceptResult(S_FALSE);
    // Runs on another thread because SetFormat blocks while the box is open, and this thread is
    // needed to examine the box and then answer it.
    BoundedCall setFormat([this] { return ctl->SetFormat(&yuy2.Get()); });
    const HWND box = FindBox(5000);
    ASSERT_NE(nullptr, box);
    const BoxLook look = Look(box);
    EXPECT_EQ(1, look.buttons);
    EXPECT_TRUE(look.okButton);
    EXPECT_TRUE(look.exclamationIcon);
    EXPECT_FALSE(look.owned);
    EXPECT_FALSE(setFormat.Wait(100)); // the call waits for the user
    // Does what a click on OK does: the low word of wParam is the button's id and the high word,
    // zero, is BN_CLICKED. Posting returns at once and does not wait for the box's thread.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(setFormat.Wait(5000));
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, setFormat.Result());
}

TEST_F(SnapshotControlTest, NullTypeUnconnectedAndConnected)
{
    // With no connection there is no neighbour to ask and nothing to reconnect, so clearing the
    // type simply succeeds.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(nullptr));
    EXPECT_TRUE(ForcedIsEmpty());

    MakeGraph({rgb24, yuy2});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(1, source->ConnectCalls());
    // The empty type never equals a connection type: the graph is asked to reconnect.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(nullptr));
    // One connect from ConnectDirect and one from the reconnection. The source's first type wins
    // again, so the type is the same as before and only the counter shows that something happened.
    EXPECT_EQ(2, source->ConnectCalls());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
}

TEST_F(SnapshotControlTest, TypeWhileNothingIsConnectedIsStoredAsACopy)
{
    CountingUnknown unk;
    PeerMediaType t = yuy2;
    t.SetUnknown(&unk);
    // Read after t has taken its own reference, so that later differences belong to the filter:
    // plus one while it stores the type, back to this value when the type is cleared or the filter
    // is gone.
    const LONG refs = unk.Refs();
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&t.Get()));
    AM_MEDIA_TYPE *forced = nullptr;
    ASSERT_EQ(S_OK, ctl->GetFormat(&forced));
    ASSERT_NE(nullptr, forced);
    EXPECT_TRUE(PeerSameMediaType(t.Get(), *forced));
    EXPECT_NE(t.Get().pbFormat, forced->pbFormat); // the block was duplicated
    EXPECT_EQ(refs + 1, unk.Refs());
    AM_MEDIA_TYPE *again = nullptr;
    EXPECT_EQ(S_OK, ctl->GetFormat(&again));
    EXPECT_EQ(forced, again); // lent, not copied
    EXPECT_EQ(S_OK, SetFormatWithoutBox(nullptr));
    EXPECT_EQ(refs, unk.Refs());
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&t.Get()));
    EXPECT_EQ(refs + 1, unk.Refs());
    // The second interface has to go first, since it holds a reference that would keep the count
    // above zero in the next line.
    ctl.Reset();
    EXPECT_EQ(0u, filter.Detach()->Release());
    EXPECT_EQ(refs, unk.Refs()); // freed with the filter
    // TearDown expects a filter: make a fresh one.
    HRESULT hr = S_OK;
    CUnknown *fresh = CSnapshotFilter::CreateInstance(nullptr, &hr);
    ASSERT_NE(nullptr, fresh);
    fresh->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()));
}

// The page reads the forced type through a copy taken under the control lock, never through
// the lent record that another thread's SetFormat may replace.
TEST_F(SnapshotControlTest, CopyOfTheForcedTypeOwnsItsBlockAndReference)
{
    // The copying interface is a separate one on the same filter, reached by a query.
    ComPtr<IForcedFormat> forced;
    ASSERT_EQ(S_OK, filter.As(&forced));
    EXPECT_EQ(E_POINTER, forced->CopyFormat(nullptr));
    CountingUnknown unk;
    PeerMediaType t = yuy2;
    t.SetUnknown(&unk);
    const LONG refs = unk.Refs();
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&t.Get()));
    AM_MEDIA_TYPE *lent = nullptr;
    ASSERT_EQ(S_OK, ctl->GetFormat(&lent));
    {
        // The inner block ends the copy's life before the last count is taken. Its destructor has
        // to give back the reference to unk.
        CMediaType copy;
        // Leaves the record without a block or an object before it is filled, so whatever it holds
        // afterwards came from CopyFormat.
        FreeMediaType(copy);
        ASSERT_EQ(S_OK, forced->CopyFormat(&copy));
        EXPECT_TRUE(PeerSameMediaType(t.Get(), copy));
        EXPECT_NE(lent->pbFormat, copy.pbFormat);
        // One reference for the filter's record and one for the copy, on top of the one that t
        // holds.
        EXPECT_EQ(refs + 2, unk.Refs());
        EXPECT_EQ(S_OK, SetFormatWithoutBox(nullptr));
        EXPECT_EQ(refs + 1, unk.Refs()); // the copy outlives the record it came from
        EXPECT_TRUE(PeerSameMediaType(t.Get(), copy));
    }
    EXPECT_EQ(refs, unk.Refs());
    // With no forced type the copy still succeeds and delivers an empty record, so callers have to
    // look at majortype and not at the return value.
    CMediaType empty;
    FreeMediaType(empty);
    ASSERT_EQ(S_OK, forced->CopyFormat(&empty));
    EXPECT_EQ(GUID_NULL, empty.majortype);
    EXPECT_EQ(nullptr, empty.pbFormat);
}

TEST_F(SnapshotControlTest, TheTypeTheInputAlreadyHasRequestsNoReconnection)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    // The type equals the one on the connection, so it is recorded but no reconnection is needed.
    // Both counters stay at the 1 from connecting.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&rgb24.Get()));
    EXPECT_EQ(1, source->ConnectCalls());
    EXPECT_EQ(1, sink->ReceiveConnectionCalls());
    EXPECT_TRUE(ForcedIs(rgb24.Get()));
}

TEST_F(SnapshotControlTest, ForcedTypeTakesEffectAndTheEmptyTypeLiftsIt)
{
    MakeGraph({rgb24, yuy2});
    AddNullRenderer();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), rendererIn.Get(), nullptr));
    ASSERT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));

    // The forced type has to travel through the whole chain: the input is reconnected with it and
    // the output follows, so both ends of both connections are checked below.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), source->ConnectedType().Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(Out()).Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(rendererIn.Get()).Get()));
    EXPECT_EQ(INPUT_FORMAT_YUY2, impl->GetInputRecord().nFormat);
    LONG w = 0, h = 0;
    EXPECT_EQ(S_OK, ctl->GetVideoSize(&w, &h));
    // 30 is the width of yuy2. The old type would give 29.
    EXPECT_EQ(30, w);

    // While forced, a fresh connection can only be made with the forced type.
    ASSERT_EQ(S_OK, graph->Disconnect(source->Pin()));
    // A graph's Disconnect breaks one end only, so both pins have to be named before they can be
    // connected again.
    ASSERT_EQ(S_OK, graph->Disconnect(In()));
    // Asks the source pin directly and not through the graph, to see the result of this one
    // attempt with a fixed type.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, source->Pin()->Connect(In(), &rgb24.Get()));
    EXPECT_EQ(S_OK, In()->QueryAccept(&rgb24.Get())); // asking is still answered by the type alone
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));

    // Streaming still works with the forced type.
    const HRESULT hrRun = BoundedCall::Run(1000, [this] { return control->Run(); });
    EXPECT_TRUE(hrRun == S_OK || hrRun == S_FALSE); // the renderer waits for a first sample
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    EXPECT_EQ(S_OK, source->PushFrame(1000));
    // Needed before the next SetFormat, which a running filter refuses with E_UNEXPECTED.
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));

    // The empty type lifts the constraint: the reconnection negotiates afresh.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(nullptr));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(rendererIn.Get()).Get()));
    EXPECT_EQ(INPUT_FORMAT_RGB24, impl->GetInputRecord().nFormat);
    FILTER_STATE state;
    // With a timeout of 0, S_OK means that no state change is still pending after the
    // reconnections.
    EXPECT_EQ(S_OK, filter->GetState(0, &state));
}

TEST_F(SnapshotControlTest, ForcedTypeHoldsForTheOutputConnectionToo)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    // Forced before the output is connected, so what follows tests the output's negotiation and
    // not a reconnection.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    ASSERT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
    // Another type on the output would make the base reconnect the input with it, which the
    // input must refuse: the output refuses it first and the input stays as it is.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, graph->ConnectDirect(Out(), sink->Pin(), &rgb24.Get()));
    EXPECT_FALSE(sink->IsConnected());
    EXPECT_TRUE(source->IsConnected());
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
    // Without a given type the pins choose for themselves, and the forced type is what they have
    // to arrive at.
    EXPECT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
}

TEST_F(SnapshotControlTest, PausedSetFormatKeepsBothSidesOfTheConnectionInAgreement)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    // The source now lets go of its pin even while paused, so a filter that reconnected too early
    // could leave one side connected and the other not. The checks after SetFormat look at both
    // ends.
    source->SetAllowDisconnectWhilePaused(true);
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    // While paused the type is accepted and stored, but the connection is not expected to change
    // yet.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    EXPECT_TRUE(ForcedIs(yuy2.Get()));
    EXPECT_TRUE(source->IsConnected());
    ComPtr<IPin> peer;
    EXPECT_EQ(S_OK, In()->ConnectedTo(peer.GetAddressOf()));
    EXPECT_EQ(source->Pin(), peer.Get());
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
    // Once stopped, a SetFormat of the same type makes it take effect.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
}

// --- GetFormat, GetUpstreamPin, GetFilterState, GetVideoSize ---------------------------------------

TEST_F(SnapshotControlTest, NullOutPointersAreRefused)
{
    EXPECT_EQ(E_POINTER, ctl->GetFormat(nullptr));
    EXPECT_EQ(E_POINTER, ctl->GetUpstreamPin(nullptr));
    EXPECT_EQ(E_POINTER, ctl->GetFilterState(nullptr));
    // A recognisable value to show that the failed calls write nothing. GetVideoSize answers
    // E_FAIL for null pointers too, unlike the three methods above.
    LONG v = 5;
    EXPECT_EQ(E_FAIL, ctl->GetVideoSize(&v, &v)); // no pins yet
    impl->GetPin(0);
    EXPECT_EQ(E_FAIL, ctl->GetVideoSize(nullptr, &v));
    EXPECT_EQ(E_FAIL, ctl->GetVideoSize(&v, nullptr));
    EXPECT_EQ(E_FAIL, ctl->GetVideoSize(&v, &v)); // unconnected
    EXPECT_EQ(5, v);
    EXPECT_TRUE(ForcedIsEmpty());
}

TEST_F(SnapshotControlTest, UpstreamPin)
{
    const LONG objects = CUnknown::ObjectsActive();
    // A pointer that is neither null nor valid: it proves that GetUpstreamPin writes null itself
    // when there is no connection, while still returning S_OK.
    IPin *pin = reinterpret_cast<IPin *>(INT_PTR(1));
    EXPECT_EQ(S_OK, ctl->GetUpstreamPin(&pin));
    EXPECT_EQ(nullptr, pin);
    EXPECT_EQ(objects, CUnknown::ObjectsActive()); // created no pin
    impl->GetPin(0);
    pin = reinterpret_cast<IPin *>(INT_PTR(1));
    EXPECT_EQ(S_OK, ctl->GetUpstreamPin(&pin));
    EXPECT_EQ(nullptr, pin);

    MakeGraph({rgb24});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    // References to the source's pin are counted by the source filter, so the one that
    // GetUpstreamPin hands to the caller shows up here as plus one and goes away with
    // pin->Release.
    const LONG refs = RefCount(source);
    ASSERT_EQ(S_OK, ctl->GetUpstreamPin(&pin));
    EXPECT_EQ(source->Pin(), pin);
    EXPECT_EQ(refs + 1, RefCount(source));
    pin->Release();
    EXPECT_EQ(refs, RefCount(source));
}

TEST_F(SnapshotControlTest, FilterStateInEachState)
{
    // Not a valid state, so the first check fails if the method returns S_OK without writing.
    FILTER_STATE state = FILTER_STATE(7);
    EXPECT_EQ(S_OK, ctl->GetFilterState(&state));
    EXPECT_EQ(State_Stopped, state);
    ASSERT_EQ(S_OK, filter->Pause());
    EXPECT_EQ(S_OK, ctl->GetFilterState(&state));
    EXPECT_EQ(State_Paused, state);
    ASSERT_EQ(S_OK, filter->Run(0));
    EXPECT_EQ(S_OK, ctl->GetFilterState(&state));
    EXPECT_EQ(State_Running, state);
    ASSERT_EQ(S_OK, filter->Stop());
    EXPECT_EQ(S_OK, ctl->GetFilterState(&state));
    EXPECT_EQ(State_Stopped, state);
}

TEST_F(SnapshotControlTest, VideoSizeOfEachLayout)
{
    struct Case
    {
        const char *name;
        PeerMediaType type;
        LONG width, height;
    };
    std::vector<Case> cases;
    // A negative height marks a top-down image. The reported height is its absolute value, so -480
    // gives 480.
    cases.push_back({"VIDEOINFOHEADER top-down", PeerVideoType(MEDIASUBTYPE_YUY2, 640, -480), 640, 480});
    cases.push_back({"VIDEOINFOHEADER2", PeerVideoType(MEDIASUBTYPE_YV12, 320, 240, true), 320, 240});
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB32, 720, 480, true);
        // The width comes from the target rectangle, 712 - 8 = 704. Its height is 0 - 0 = 0, which
        // is no usable size, so the height falls back to the bitmap's 480. The two dimensions are
        // decided separately.
        t.VideoInfo2()->rcTarget = {8, 0, 712, 0};
        cases.push_back({"VIDEOINFOHEADER2 target", t, 704, 480});
    }
    MakeGraph({});
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        source->SetOfferedTypes({c.type});
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
        LONG w = 0, h = 0;
        EXPECT_EQ(S_OK, ctl->GetVideoSize(&w, &h));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
        // Both ends are released so that the next round can connect the same pins with another
        // type.
        ASSERT_EQ(S_OK, graph->Disconnect(source->Pin()));
        ASSERT_EQ(S_OK, graph->Disconnect(In()));
    }
}

// --- the control lock ----------------------------------------------------------------------------

TEST_F(SnapshotControlTest, LockedCallsWaitWhileTheBoxIsUpAndVideoSizeDoesNot)
{
    MakeGraph({rgb24});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    source->SetQueryAcceptResult(S_FALSE);
    // Keeps SetFormat waiting in its box on another thread, and with it the control lock that the
    // calls below are measured against.
    BoundedCall setFormat([this] { return ctl->SetFormat(&yuy2.Get()); });
    const HWND box = FindBox(5000);
    ASSERT_NE(nullptr, box);

    // Each output variable is declared ahead of the call that writes it, so it is destroyed after
    // that call object. Starting with State_Running makes the later State_Stopped prove that the
    // call wrote it.
    FILTER_STATE state = State_Running;
    BoundedCall getState([&] { return ctl->GetFilterState(&state); });
    IPin *pin = nullptr;
    BoundedCall getPin([&] { return ctl->GetUpstreamPin(&pin); });
    LONG w = 0, h = 0;
    BoundedCall getSize([&] { return ctl->GetVideoSize(&w, &h); });
    // GetVideoSize has to finish while the box is still up, and it reports the untouched
    // connection's 29.
    EXPECT_TRUE(getSize.Wait(1000));
    EXPECT_EQ(S_OK, getSize.Result());
    EXPECT_EQ(29, w);
    EXPECT_FALSE(getState.Wait(200));
    // No further wait is needed: this call was started before the 200 ms spent on getState, so it
    // has had at least as long to finish.
    EXPECT_FALSE(getPin.Finished());

    // Closing the box lets SetFormat return and give up the lock, after which the two waiting
    // calls can complete.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(setFormat.Wait(5000));
    ASSERT_TRUE(getState.Wait(1000));
    ASSERT_TRUE(getPin.Wait(1000));
    EXPECT_EQ(S_OK, getState.Result());
    EXPECT_EQ(State_Stopped, state);
    EXPECT_EQ(source->Pin(), pin);
    if (pin)
        pin->Release();
}
// --- type changes reported as they happened -----------------------------------------------------

const char OWN_TEXT[] = "This filter cannot accept this type";

TEST_F(SnapshotControlTest, PausedTypeTakesEffectAtTheFirstCallAfterTheStop)
{
    using Call = std::function<HRESULT(ISnapshotControl *, IForcedFormat *)>;
    struct Case
    {
        const char *name;
        Call call;
    };
    // Four different calls that take the control lock. Whichever comes first after the Stop has to
    // put the waiting type on the connection, so each gets a round of its own.
    static const Case cases[] = {
        {"GetFilterState",
         [](ISnapshotControl *c, IForcedFormat *) {
             FILTER_STATE state;
             return c->GetFilterState(&state);
         }},
        {"GetFormat",
         [](ISnapshotControl *c, IForcedFormat *) {
             AM_MEDIA_TYPE *pmt = nullptr;
             return c->GetFormat(&pmt);
         }},
        {"the page's copy",
         [](ISnapshotControl *, IForcedFormat *f) {
             CMediaType copy;
             FreeMediaType(copy);
             return f->CopyFormat(&copy);
         }},
        {"GetUpstreamPin",
         [](ISnapshotControl *c, IForcedFormat *) {
             ComPtr<IPin> pin;
             return c->GetUpstreamPin(pin.GetAddressOf());
         }},
    };
    MakeGraph({rgb24, yuy2});
    AddSink();
    source->SetAllowDisconnectWhilePaused(true);
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    ComPtr<IForcedFormat> forced;
    ASSERT_EQ(S_OK, filter.As(&forced));
    // The rounds alternate, yuy2 then rgb24 and so on, starting from a connection with rgb24. The
    // next type therefore differs from the connected one in each round, and a change is visible.
    const PeerMediaType *types[] = {&yuy2, &rgb24};
    int round = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const PeerMediaType &next = *types[round++ % 2];
        ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
        EXPECT_EQ(S_OK, SetFormatWithoutBox(&next.Get()));
        // GetFormat is itself one of the calls that apply a waiting type, but the filter is still
        // paused here, so it reports the new record and leaves the connection alone.
        EXPECT_TRUE(ForcedIs(next.Get()));
        EXPECT_FALSE(PeerSameMediaType(next.Get(), ConnectionType(In()).Get())); // not while paused
        ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
        // Has to be the first such call after the Stop. Another one in between, ForcedIs for
        // instance, would apply the type and the round would test nothing.
        EXPECT_EQ(S_OK, BoundedCall::Run(2000, [&] { return c.call(ctl.Get(), forced.Get()); }));
        EXPECT_TRUE(PeerSameMediaType(next.Get(), ConnectionType(In()).Get()));
        EXPECT_TRUE(PeerSameMediaType(next.Get(), source->ConnectedType().Get()));
        EXPECT_TRUE(PeerSameMediaType(next.Get(), ConnectionType(Out()).Get()));
        EXPECT_TRUE(PeerSameMediaType(next.Get(), sink->ConnectedType().Get()));
        EXPECT_TRUE(ForcedIs(next.Get()));
    }
}

TEST_F(SnapshotControlTest, PausedTypeThatCannotBePutOnTheConnectionLeavesItAsItWas)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    // Accepted because the sink has no condition yet at this point. The type is recorded and waits
    // for the Stop.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
    // Downstream changed its mind meanwhile: the reconnection cannot complete.
    const PeerMediaType connected = rgb24;
    sink->SetAccept([connected](const AM_MEDIA_TYPE &mt) { return PeerSameMediaType(mt, connected.Get()); });
    FILTER_STATE state = State_Running;
    // The state query succeeds even though the reconnection it sets off fails: the caller asked
    // for the state and gets it, and the failure shows in the record being empty again.
    EXPECT_EQ(S_OK, BoundedCall::Run(2000, [&] { return ctl->GetFilterState(&state); }));
    EXPECT_EQ(State_Stopped, state);
    EXPECT_TRUE(ForcedIsEmpty()); // the record says again what the connection carries
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), source->ConnectedType().Get()));
    ASSERT_TRUE(sink->IsConnected());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), sink->ConnectedType().Get()));
}

// A refusal changes nothing, also a paused SetFormat's type still waiting for the Stop.
TEST_F(SnapshotControlTest, ARefusedTypeLeavesAPausedTypeWaiting)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    source->SetAllowDisconnectWhilePaused(true);
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    // A type that the input refuses on its own account, as the text of the box shows, so the
    // answer does not depend on the neighbours.
    const PeerMediaType rgb8 = PeerVideoType(MEDIASUBTYPE_RGB8, 30, 8);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, SetFormatExpectingBox(&rgb8.Get(), OWN_TEXT));
    EXPECT_TRUE(ForcedIs(yuy2.Get()));
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
    // This call makes the waiting yuy2 take effect. The refused rgb8 must neither have replaced it
    // nor have cancelled it.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(S_OK, BoundedCall::Run(2000, [&] { return ctl->GetFilterState(&state); }));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get())) << "the waiting type was dropped";
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
}

TEST_F(SnapshotControlTest, TypesTheInputItselfRefusesShowTheWarningAndChangeNothing)
{
    // Types that fail for different reasons: an unsupported subtype, a missing or truncated block,
    // and sizes that make no sense. They share one expectation, the filter's own warning with
    // everything left as it was.
    std::vector<std::pair<const char *, PeerMediaType>> cases;
    cases.push_back({"UYVY", PeerVideoType(MEDIASUBTYPE_UYVY, 30, 8)});
    {
        PeerMediaType t;
        t.Get().majortype = MEDIATYPE_Video;
        t.Get().subtype = MEDIASUBTYPE_MJPG;
        cases.push_back({"MJPG GUIDs only", t});
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
        // Claims to be a VIDEOINFOHEADER but brings no bytes, so the format GUID must not be taken
        // as proof that there is a block to read.
        t.SetFormat(FORMAT_VideoInfo, nullptr, 0);
        cases.push_back({"no block", t});
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
        // 40 of the structure's 88 bytes: the block ends before the bitmap header, which starts at
        // byte 48. The bytes are copied out first because SetFormat replaces the block they come
        // from.
        const std::vector<BYTE> shortBlock(t.Get().pbFormat, t.Get().pbFormat + 40);
        t.SetFormat(FORMAT_VideoInfo, shortBlock.data(), ULONG(shortBlock.size()));
        cases.push_back({"short block", t});
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
        t.Bitmap()->biWidth = 0;
        cases.push_back({"zero width", t});
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_RGB32, 30, 8);
        // 0x40000000 is 2^30. At four bytes a pixel a row takes 2^32 bytes, which is 0 in 32-bit
        // arithmetic, so an unchecked calculation would find a harmless size.
        t.Bitmap()->biWidth = 0x40000000;
        t.Bitmap()->biHeight = 0x40000000;
        cases.push_back({"huge", t});
    }
    {
        PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 30, 8);
        // The frame is 30 pixels wide, so this rectangle reaches far beyond its right edge
        // although the bitmap itself is valid.
        t.VideoInfo()->rcTarget = {0, 0, 0x7fffffff, 8};
        cases.push_back({"target past the frame", t});
    }
    // The source also offers the UYVY type of the first case, so a refusal there cannot be put
    // down to the source.
    MakeGraph({yuy2, cases[0].second});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.first);
        const LONG connects = source->ConnectCalls();
        const LONG sinkConnects = sink->ReceiveConnectionCalls();
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, SetFormatExpectingBox(&c.second.Get(), OWN_TEXT));
        EXPECT_TRUE(ForcedIsEmpty());
        EXPECT_EQ(connects, source->ConnectCalls());
        EXPECT_EQ(sinkConnects, sink->ReceiveConnectionCalls());
        EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
        EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
        LONG w = 0, h = 0;
        EXPECT_EQ(S_OK, ctl->GetVideoSize(&w, &h));
    }
    // A partial type naming one of the input's layouts is still taken.
    PeerMediaType partial;
    // With no format block there is no size to check, so it is the layout that decides. The
    // connection keeps its complete yuy2 type.
    partial.Get().majortype = MEDIATYPE_Video;
    partial.Get().subtype = MEDIASUBTYPE_YUY2;
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&partial.Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), ConnectionType(In()).Get()));
}

// The graph refuses the reconnection (here: the graph is paused while only our filter was
// stopped, as when a Run or Pause comes in between): the failure is reported, not hidden.
TEST_F(SnapshotControlTest, AFailedReconnectionIsReportedAndChangesNothing)
{
    MakeGraph({rgb24, yuy2});
    AddSink();
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(Out(), sink->Pin(), nullptr));
    ASSERT_EQ(S_OK, BoundedCall::Run(1000, [this] { return control->Pause(); }));
    // Stops our filter behind the graph's back: SetFormat now sees a stopped filter and tries to
    // reconnect at once, while the graph and the other filters are still paused.
    ASSERT_EQ(S_OK, filter->Stop());
    const HRESULT hr = SetFormatWithoutBox(&yuy2.Get());
    // Which error comes back is left to the graph, so the test requires a failure but no
    // particular code. It is printed in hex if the check does not hold.
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_TRUE(ForcedIsEmpty());
    ASSERT_TRUE(source->IsConnected());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), source->ConnectedType().Get()));
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
    ASSERT_TRUE(sink->IsConnected());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), sink->ConnectedType().Get()));
    ASSERT_EQ(S_OK, BoundedCall::Run(2000, [this] { return control->Stop(); }));
    // Once everything stopped, the same request succeeds.
    EXPECT_EQ(S_OK, SetFormatWithoutBox(&yuy2.Get()));
    EXPECT_TRUE(PeerSameMediaType(yuy2.Get(), sink->ConnectedType().Get()));
}

// A Run that comes while the neighbours are asked: the state is seen again with the record.
TEST_F(SnapshotControlTest, ARunWhileTheNeighboursAreAskedRefusesTheType)
{
    MakeGraph({rgb24, yuy2});
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), In(), nullptr));
    // The hook starts the filter from inside the source's QueryAccept, after SetFormat has seen it
    // stopped and before the type is recorded. This hits the gap between the two without depending
    // on thread timing.
    source->SetQueryAcceptHook([this] { filter->Run(0); });
    EXPECT_EQ(E_UNEXPECTED, SetFormatWithoutBox(&yuy2.Get()));
    // Taken out again so that later questions to the source do not start the filter once more.
    source->SetQueryAcceptHook(nullptr);
    EXPECT_TRUE(ForcedIsEmpty());
    EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), ConnectionType(In()).Get()));
    // The filter was run directly and not through the graph, so it is stopped directly as well.
    ASSERT_EQ(S_OK, filter->Stop());
}
} // namespace
