// The format selection page driven directly through IPropertyPage, as a frame would, with a test
// page site and a parent window of the test: connection and disconnection, the dirty flag and
// the site's notification, applying (also after Deactivate and when the source changed), the
// page's information, and the base page's rules.
#include "PageFakes.h"
#include "PageWindows.h"
#include "../../base/ModuleState.h"
#include "../../page/SnapshotFormatPage.h"
#include "OuterUnknown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fakes;
using namespace pagewin;

namespace
{
// Creates the page object without a frame and plays the frame's part call by call, checking each
// HRESULT, the reference counts and the fake filter's log. A page gets its site, then its object,
// and is then activated, which builds the dialog and fills the list from the pin. Selecting a line
// marks the page dirty and notifies the site; Apply looks the line's type up at the pin again and
// passes it to the filter. Deactivate destroys the dialog but keeps the chosen line, so Apply
// still works afterwards. A last test without the fixture covers the page as the inner object of
// an aggregate.
std::vector<TestType> SourceTypes()
{
    return {Yuy2(720, 480), Rgb24(320, 240), Pcm(44100, 2, 16)};
}

// Holds one page and the fakes it talks to. The page has a single reference, so TearDown can
// demand that releasing it brings the count to zero and all fakes back to their own single
// reference.
class DirectPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_hInst = GetModuleHandleW(nullptr);
        // Taken before the page exists, so that TearDown can tell whether any counted object was
        // left behind.
        m_cObjectsBefore = CUnknown::ObjectsActive();
        // Created without WS_VISIBLE, so the parent and all its children stay off the screen.
        m_hwndParent = CreateWindowExA(0, "STATIC", "page host", WS_OVERLAPPEDWINDOW, 0, 0, 420, 300, nullptr,
                                       nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, m_hwndParent);
        HRESULT hr = S_FALSE; // CreateInstance leaves it alone on success
        CUnknown *pUnknown = CSnapshotFormatPage::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, pUnknown);
        EXPECT_EQ(S_FALSE, hr);
        // CreateInstance returns the object with a count of zero. This query takes the first
        // reference, which the ComPtr then owns.
        ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IPropertyPage,
                                                              reinterpret_cast<void **>(page.GetAddressOf())));
        pin.SetTypes(SourceTypes());
    }

    void TearDown() override
    {
        // The final release disconnects the page and gives back everything it held.
        EXPECT_EQ(0u, page.Detach()->Release());
        EXPECT_EQ(m_cObjectsBefore, CUnknown::ObjectsActive());
        EXPECT_EQ(1, filter.Refs());
        EXPECT_EQ(1, pin.Refs());
        EXPECT_EQ(1, site.Refs());
        DestroyWindow(m_hwndParent);
    }

    // Can be used once per page: a second SetPageSite without a null in between is refused. Tests
    // that connect another object later call SetObjects directly.
    void Connect(IUnknown *pObject)
    {
        ASSERT_EQ(S_OK, page->SetPageSite(&site));
        ASSERT_EQ(S_OK, page->SetObjects(1, &pObject));
    }
    void Connect() { Connect(static_cast<ISnapshotControl *>(&filter)); }

    // Activates the page under the test's window; the page's list box, or null.
    HWND Activate()
    {
        const RECT rc{0, 0, 400, 280};
        EXPECT_EQ(S_OK, page->Activate(m_hwndParent, &rc, FALSE));
        // Searched from the test's window downwards, because the page's dialog lies between the
        // parent and the list and the page doesn't hand out its handle.
        return FindDescendant(m_hwndParent, LIST_ID, "ListBox");
    }

    FakePin pin;
    FakeFilter filter{&pin};
    FakePageSite site;
    // Declared after the fakes, so a page still held at destruction is released while the objects
    // it refers to are alive.
    ComPtr<IPropertyPage> page;
    HWND m_hwndParent = nullptr;
    LONG m_cObjectsBefore = 0;
};

TEST_F(DirectPage, SelectingALineMakesThePageDirtyAndTellsTheSite)
{
    Connect();
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    EXPECT_EQ(S_FALSE, page->IsPageDirty());

    // Other notifications of the list change nothing.
    SendMessageA(GetParent(hwndList), WM_COMMAND, MAKEWPARAM(LIST_ID, LBN_DBLCLK), LPARAM(hwndList));
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_TRUE(site.statusChanges.empty());

    SelectLine(hwndList, 2);
    EXPECT_EQ(S_OK, page->IsPageDirty());
    // The whole history is compared, so a second notification for the same selection would fail
    // too.
    EXPECT_EQ(std::vector<DWORD>{PROPPAGESTATUS_DIRTY}, site.statusChanges);

    EXPECT_EQ(S_OK, page->Apply());
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    ASSERT_EQ(1u, filter.Calls().size());
    EXPECT_TRUE(filter.Calls()[0].type.block == Rgb24(320, 240).block);
    // A clean page applies nothing.
    EXPECT_EQ(S_OK, page->Apply());
    EXPECT_EQ(1u, filter.Calls().size());
    EXPECT_EQ(S_OK, page->Deactivate());
}

TEST_F(DirectPage, ApplyNeedsAnObjectAndASite)
{
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    SelectLine(hwndList, 0);
    EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no site, no object";
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no object";
    // An Apply that lacks its site or object leaves the change pending. That differs from an Apply
    // that fails at the source, after which the page is clean.
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(S_OK, page->Deactivate());
}

TEST_F(DirectPage, DisconnectReleasesEverythingOnceAndOnlyOnce)
{
    Connect();
    // One reference is the fake's own and one the page's. The pin is held from the moment of
    // connection, before any activation.
    EXPECT_EQ(2, filter.Refs());
    EXPECT_EQ(2, pin.Refs());
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    EXPECT_EQ(1, filter.Refs());
    EXPECT_EQ(1, pin.Refs());
    // Nothing is connected any more, so the call is an error and must not release the filter or
    // pin again.
    EXPECT_EQ(E_UNEXPECTED, page->SetObjects(0, nullptr));
    // Connecting again, twice in a row, holds one reference each.
    IUnknown *pObject = static_cast<ISnapshotControl *>(&filter);
    EXPECT_EQ(S_OK, page->SetObjects(1, &pObject));
    // The second connection has to give up the first one's references, or the counts would be 3.
    EXPECT_EQ(S_OK, page->SetObjects(1, &pObject));
    EXPECT_EQ(2, filter.Refs());
    EXPECT_EQ(2, pin.Refs());
    // Gives back just the site. The filter and pin stay connected until TearDown releases the
    // page.
    EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
    EXPECT_EQ(1, site.Refs());
}

TEST_F(DirectPage, AnObjectWithoutTheControlInterfaceIsRefused)
{
    NotAFilter other;
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    IUnknown *pObject = &other;
    EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, &pObject));
    EXPECT_EQ(1, other.Refs());

    // The page still shows (the any-type line) and applies nothing.
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    EXPECT_EQ(std::vector<std::string>{"Any Media Type/Sub Type"}, ListLines(hwndList));
    SelectLine(hwndList, 0);
    EXPECT_EQ(E_UNEXPECTED, page->Apply());
    EXPECT_EQ(S_OK, page->Deactivate());
    // The refused object was never stored, so for the page there is nothing to disconnect.
    EXPECT_EQ(E_UNEXPECTED, page->SetObjects(0, nullptr));
    EXPECT_EQ(1, other.Refs());
}

TEST_F(DirectPage, UnconnectedInputOffersAnyTypeOnly)
{
    FakeFilter unconnected(nullptr);
    // A running filter would disable the list if the page asked for its state, so the enabled list
    // below shows that it did not.
    unconnected.SetState(State_Running);
    Connect(static_cast<ISnapshotControl *>(&unconnected));
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    EXPECT_EQ(std::vector<std::string>{"Any Media Type/Sub Type"}, ListLines(hwndList));
    EXPECT_EQ(0, ListSelection(hwndList));
    // The extent comes from the type lines, and there are none here.
    EXPECT_EQ(0, SendMessageA(hwndList, LB_GETHORIZONTALEXTENT, 0, 0));
    // Without an upstream pin the state is not asked: the list stays as the dialog made it.
    EXPECT_TRUE(IsWindowEnabled(hwndList));

    SelectLine(hwndList, 0);
    EXPECT_EQ(S_OK, page->Apply());
    const std::vector<SetFormatCall> calls = unconnected.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_TRUE(calls[0].bNull);
    EXPECT_EQ(S_OK, page->Deactivate());
    // The filter is local to the test, while the page lives until TearDown. It has to be
    // disconnected before it goes out of scope.
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    EXPECT_EQ(1, unconnected.Refs());
}

TEST_F(DirectPage, FailedAppliesLeaveThePageCleanAndTheLineInForce)
{
    static const struct
    {
        const char *pszCase;
        int line;
        // Run between the selection and Apply, so the list was filled from the full source and
        // only Apply meets the change.
        void (*change)(FakePin &pin, FakeFilter &filter);
        HRESULT hrApply;
        // Calls of SetFormat expected in this round. It is 0 when the type can't be fetched from
        // the pin, and 1 when the filter was asked, even if it then said no.
        size_t cSetFormat;
    } s_aCases[] = {
        {"the source offers fewer types", 3, [](FakePin &p, FakeFilter &) { p.SetTypes({Yuy2(720, 480)}); },
         E_UNEXPECTED, 0},
        {"the source offers none", 1, [](FakePin &p, FakeFilter &) { p.SetTypes({}); }, E_UNEXPECTED, 0},
        {"the enumeration fails", 2, [](FakePin &p, FakeFilter &) { p.FailEnumeration(VFW_E_NOT_CONNECTED); },
         VFW_E_NOT_CONNECTED, 0},
        {"the filter refuses the type", 2, [](FakePin &, FakeFilter &f) { f.Refuse(Rgb24(320, 240)); }, S_OK, 1},
        {"the filter runs", 3, [](FakePin &, FakeFilter &f) { f.SetState(State_Running); }, S_OK, 1},
    };
    Connect();
    for (const auto &c : s_aCases)
    {
        pin.SetTypes(SourceTypes());
        pin.FailEnumeration(S_OK);
        filter.SetState(State_Stopped);
        filter.Force(Yuy2(720, 480));
        // The log runs on through all rows, so each row is judged by the difference.
        const size_t cCallsBefore = filter.Calls().size();

        HWND hwndList = Activate();
        ASSERT_NE(nullptr, hwndList) << c.pszCase;
        ASSERT_EQ(1, ListSelection(hwndList)) << c.pszCase;
        SelectLine(hwndList, c.line);
        c.change(pin, filter);
        EXPECT_EQ(c.hrApply, page->Apply()) << c.pszCase;
        EXPECT_EQ(S_FALSE, page->IsPageDirty()) << c.pszCase;
        EXPECT_EQ(c.cSetFormat, filter.Calls().size() - cCallsBefore) << c.pszCase;
        EXPECT_EQ(S_OK, page->Deactivate()) << c.pszCase;

        // The next activation selects the line of the type still in force.
        pin.SetTypes(SourceTypes());
        pin.FailEnumeration(S_OK);
        hwndList = Activate();
        EXPECT_EQ(1, ListSelection(hwndList)) << c.pszCase;
        EXPECT_EQ(S_OK, page->Deactivate()) << c.pszCase;
    }
}

TEST_F(DirectPage, EnumerationFailureListsAnyTypeOnly)
{
    pin.FailEnumeration(E_FAIL);
    // Unlike an unconnected input, this filter has an upstream pin. The state is therefore asked
    // although no types could be listed.
    filter.SetState(State_Running);
    Connect();
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    EXPECT_EQ(std::vector<std::string>{"Any Media Type/Sub Type"}, ListLines(hwndList));
    EXPECT_EQ(0, ListSelection(hwndList)) << "selected on activation";
    EXPECT_FALSE(IsWindowEnabled(hwndList)) << "enabling still follows the state";
    EXPECT_EQ(S_OK, page->Deactivate());
}

TEST_F(DirectPage, ApplyAfterDeactivateAppliesTheLastSelectedLine)
{
    Connect();
    HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    SelectLine(hwndList, 2);
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_FALSE(IsWindow(hwndList));
    EXPECT_EQ(S_OK, page->Apply());
    ASSERT_EQ(1u, filter.Calls().size());
    EXPECT_TRUE(filter.Calls()[0].type.block == Rgb24(320, 240).block);

    // Line 0 chosen, then the dialog gone: any type.
    hwndList = Activate();
    // This selection comes from the filter, which has had RGB24 forced since the Apply above.
    EXPECT_EQ(2, ListSelection(hwndList));
    SelectLine(hwndList, 0);
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_EQ(S_OK, page->Apply());
    ASSERT_EQ(2u, filter.Calls().size());
    EXPECT_TRUE(filter.Calls()[1].bNull);

    // No line selected when the dialog went away: nothing to apply.
    hwndList = Activate();
    // Takes the selection away, yet still counts as a change, so the page is dirty with no line to
    // apply.
    SelectLine(hwndList, -1);
    ASSERT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_EQ(S_OK, page->Apply());
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(2u, filter.Calls().size());
}

TEST_F(DirectPage, ApplyWithNoLineSelectedInTheListIsLineZero)
{
    Connect();
    const HWND hwndList = Activate();
    SelectLine(hwndList, -1);
    EXPECT_EQ(S_OK, page->Apply());
    ASSERT_EQ(1u, filter.Calls().size());
    EXPECT_TRUE(filter.Calls()[0].bNull);
    EXPECT_EQ(S_OK, page->Deactivate());
}

TEST_F(DirectPage, ForcedTypeIsReadAsACopyNeverThroughTheLentRecord)
{
    // A filter that cannot hand out a copy: the page does not fall back on GetFormat's record.
    FakeFilter noCopies(&pin, false);
    noCopies.Force(Rgb24(320, 240));
    Connect(static_cast<ISnapshotControl *>(&noCopies));
    HWND hwndList = Activate();
    EXPECT_EQ(0, ListSelection(hwndList));
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    EXPECT_EQ(0, noCopies.GetFormatCalls());
    EXPECT_EQ(1, noCopies.Refs());

    filter.Force(Rgb24(320, 240));
    IUnknown *pObject = static_cast<ISnapshotControl *>(&filter);
    // The site is still set from the first connection, so only the object is exchanged.
    ASSERT_EQ(S_OK, page->SetObjects(1, &pObject));
    hwndList = Activate();
    EXPECT_EQ(2, ListSelection(hwndList));
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_EQ(0, filter.GetFormatCalls());
}

TEST_F(DirectPage, PageInfoGivesTheTitleAndTheDialogSize)
{
    static const DWORD s_aPlatforms[] = {VER_PLATFORM_WIN32_WINDOWS, VER_PLATFORM_WIN32_NT};
    // A global shared with the rest of the test program, so it is put back after the loop.
    const DWORD platformBefore = g_amPlatform;
    SIZE size{};
    for (DWORD platform : s_aPlatforms)
    {
        g_amPlatform = platform;
        // Zeroed so that the checks below see what the page wrote, including the structure size in
        // cb.
        PROPPAGEINFO info{};
        ASSERT_EQ(S_OK, page->GetPageInfo(&info)) << platform;
        EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
        ASSERT_NE(nullptr, info.pszTitle);
        EXPECT_EQ(std::wstring(L"QRXSnapShot"), info.pszTitle) << platform;
        EXPECT_EQ(nullptr, info.pszDocString);
        EXPECT_EQ(nullptr, info.pszHelpFile);
        // The page allocates the title with the COM task allocator and the caller has to free it.
        CoTaskMemFree(info.pszTitle);
        size = info.size;
    }
    g_amPlatform = platformBefore;
    EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));

    // 186 by 92 dialog units in the dialog's own font.
    Connect();
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    // With left and top at 0, the mapped right and bottom are the width and height. A horizontal
    // unit is a quarter of the font's average character width and a vertical one an eighth of its
    // height: a 6 by 16 font would give 186 * 6 / 4 = 279 by 92 * 16 / 8 = 184 pixels.
    RECT rcUnits{0, 0, 186, 92};
    ASSERT_TRUE(MapDialogRect(GetParent(hwndList), &rcUnits));
    EXPECT_EQ(rcUnits.right, size.cx);
    EXPECT_EQ(rcUnits.bottom, size.cy);
    EXPECT_EQ(S_OK, page->Deactivate());
}

TEST_F(DirectPage, BasePageRules)
{
    EXPECT_EQ(E_NOTIMPL, page->Help(L"x"));
    MSG msg{};
    EXPECT_EQ(E_NOTIMPL, page->TranslateAccelerator(&msg));
    EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(nullptr));
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    // A site can't be replaced directly, not even by itself. It must be set to null first.
    EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(&site));
    EXPECT_EQ(E_POINTER, page->SetObjects(1, nullptr));
    IUnknown *apObjects[] = {static_cast<ISnapshotControl *>(&filter), static_cast<ISnapshotControl *>(&filter)};
    // The page takes exactly one object. The count checked next shows that a refused array leaves
    // no reference behind.
    EXPECT_EQ(E_UNEXPECTED, page->SetObjects(2, apObjects));
    EXPECT_EQ(1, filter.Refs());

    const RECT rc{10, 20, 310, 220};
    EXPECT_EQ(E_UNEXPECTED, page->Show(SW_SHOW)) << "not active";
    EXPECT_EQ(E_UNEXPECTED, page->Move(&rc));
    EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
    // The failed call must not leave the page half active, or the Activate that follows would be
    // refused.
    EXPECT_EQ(E_POINTER, page->Activate(m_hwndParent, nullptr, FALSE));
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    const HWND hwndDialog = GetParent(hwndList);
    EXPECT_EQ(m_hwndParent, GetParent(hwndDialog)) << "a child of the frame's window";
    // The style bit is tested because IsWindowVisible would be false for any child of the hidden
    // parent.
    EXPECT_TRUE(GetWindowLongA(hwndDialog, GWL_STYLE) & WS_VISIBLE) << "shown";
    EXPECT_EQ(E_UNEXPECTED, page->Activate(m_hwndParent, &rc, FALSE)) << "already active";

    EXPECT_EQ(S_OK, page->Move(&rc));
    RECT rcNow;
    GetWindowRect(hwndDialog, &rcNow);
    // GetWindowRect gives screen coordinates, while Move takes them relative to the parent. The
    // rectangle is mapped as two points, so 10, 20, 310, 220 should come back as position 10, 20
    // and size 300 by 200.
    MapWindowPoints(nullptr, m_hwndParent, reinterpret_cast<POINT *>(&rcNow), 2);
    EXPECT_EQ(10, rcNow.left);
    EXPECT_EQ(20, rcNow.top);
    EXPECT_EQ(300, rcNow.right - rcNow.left);
    EXPECT_EQ(200, rcNow.bottom - rcNow.top);
    EXPECT_EQ(S_OK, page->Show(SW_HIDE));
    EXPECT_FALSE(GetWindowLongA(hwndDialog, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ(E_INVALIDARG, page->Show(SW_MAXIMIZE));
    EXPECT_EQ(S_OK, page->Deactivate());
    EXPECT_FALSE(IsWindow(hwndDialog));
}

TEST_F(DirectPage, ReleasedWhileActiveTakesItsDialogAlong)
{
    Connect();
    const HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    const HWND hwndDialog = GetParent(hwndList);
    EXPECT_EQ(0u, page.Detach()->Release());
    EXPECT_FALSE(IsWindow(hwndDialog));
    // The parent's later destruction reaches no page.
    DestroyWindow(m_hwndParent);
    // TearDown destroys whatever is stored here, and the old handle is no longer valid.
    m_hwndParent = nullptr;
    // TearDown's own release: a fresh page to keep the fixture's checks.
    HRESULT hr = S_OK;
    // Detach left the ComPtr empty, so its address can be filled again without losing a reference.
    CSnapshotFormatPage::CreateInstance(nullptr, &hr)->NonDelegatingQueryInterface(
        IID_IPropertyPage, reinterpret_cast<void **>(page.GetAddressOf()));
}

TEST_F(DirectPage, ParentDestroyedWithoutDeactivate)
{
    Connect();
    HWND hwndList = Activate();
    ASSERT_NE(nullptr, hwndList);
    SelectLine(hwndList, 3);
    // A frame that goes away without Deactivate: the page notices its dialog is gone.
    DestroyWindow(m_hwndParent);
    m_hwndParent = CreateWindowExA(0, "STATIC", "page host", WS_OVERLAPPEDWINDOW, 0, 0, 420, 300, nullptr,
                                   nullptr, nullptr, nullptr);
    EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
    EXPECT_EQ(S_OK, page->Apply());
    ASSERT_EQ(1u, filter.Calls().size());
    EXPECT_TRUE(filter.Calls()[0].type.block == Pcm(44100, 2, 16).block);
    hwndList = Activate();
    EXPECT_NE(nullptr, hwndList) << "a new dialog can be made";
    EXPECT_EQ(S_OK, page->Deactivate());
}
} // namespace

namespace
{
// With an outer object, the page's public interfaces must pass reference counting and queries on
// to it, while the inner unknown keeps its own count. The two counts are followed separately
// through the test.
TEST(PageAggregation, InterfacesForwardToTheOuterUnknown)
{
    OuterUnknown outer;
    const LONG cObjectsBefore = CUnknown::ObjectsActive();
    HRESULT hr = S_OK;
    CUnknown *pInner = CSnapshotFormatPage::CreateInstance(&outer, &hr);
    ASSERT_NE(nullptr, pInner);
    // The count starts at zero, so this is the test's own hold on the inner object.
    EXPECT_EQ(1u, pInner->NonDelegatingAddRef());

    IPropertyPage *pPage = nullptr;
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void **>(&pPage)));
    EXPECT_EQ(2, outer.Refs()) << "the reference went to the outer object";
    void *pv = nullptr;
    // The page itself doesn't know this interface. Getting the outer object's sentinel shows that
    // the query was forwarded.
    EXPECT_EQ(S_OK, pPage->QueryInterface(IID_OuterTest, &pv));
    EXPECT_EQ(OuterUnknown::Sentinel(), pv);
    pPage->Release();
    // From 2 down to 1 by a single Release, so the sentinel was handed out without a reference of
    // its own.
    EXPECT_EQ(1, outer.Refs());

    // The inner unknown is its own.
    IUnknown *pUnknown = nullptr;
    ASSERT_EQ(S_OK, pInner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void **>(&pUnknown)));
    EXPECT_EQ(static_cast<INonDelegatingUnknown *>(pInner), reinterpret_cast<INonDelegatingUnknown *>(pUnknown));
    // The query for IUnknown raised the inner count from 1 to 2, so two releases are due and the
    // second destroys the page.
    EXPECT_EQ(1u, pInner->NonDelegatingRelease());
    EXPECT_EQ(0u, pInner->NonDelegatingRelease());
    EXPECT_EQ(cObjectsBefore, CUnknown::ObjectsActive());
    // The inner object holds no reference on its outer one, which would otherwise keep the pair
    // alive in a circle.
    EXPECT_EQ(1, outer.Refs());
}
} // namespace
