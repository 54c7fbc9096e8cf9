/*
 * Opens a property page in a real property frame on a separate thread and lets the test's thread
 * find, read and drive its controls. PropertyFrame's thread registers the shared class factory and
 * then sits in the modal frame, while the constructor polls that thread's windows until the page's
 * list is visible. It then takes the page pointer from the factory and subclasses the frame, so
 * later page calls travel as a message and run on the frame's thread. The factory has a single
 * slot for the page, so frames should be opened one after another.
 */
#include "PageWindows.h"
#include "../../include/qrxsnap.h"
#include "../../page/SnapshotFormatPage.h"

#include <cstring>

namespace pagewin
{
namespace
{
// Has two modes: with pszText set, only buttons are compared by caption and the id is ignored;
// otherwise the id decides, narrowed by pszClass when that is given.
struct Search
{
    int id;
    const char *pszClass;
    const char *pszText;
    HWND hwndFound;
};

// Returning FALSE ends the enumeration, so the first match wins and hwndFound stays null when
// nothing matches.
BOOL CALLBACK MatchControl(HWND hwnd, LPARAM lParam)
{
    auto *pSearch = reinterpret_cast<Search *>(lParam);
    char szClass[64] = "";
    GetClassNameA(hwnd, szClass, sizeof szClass);
    if (pSearch->pszText)
    {
        // Text is cut at 63 characters, so a longer pszText can never match.
        char szText[64] = "";
        GetWindowTextA(hwnd, szText, sizeof szText);
        std::string text;
        // Drops each '&' so that a caption such as "&Apply" compares equal to "Apply".
        for (const char *p = szText; *p; ++p)
            if (*p != '&')
                text += *p;
        if (_stricmp(szClass, "Button") == 0 && text == pSearch->pszText)
        {
            pSearch->hwndFound = hwnd;
            return FALSE;
        }
        return TRUE;
    }
    if (GetDlgCtrlID(hwnd) == pSearch->id && (!pSearch->pszClass || _stricmp(szClass, pSearch->pszClass) == 0))
    {
        pSearch->hwndFound = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Its lParam points at the caller's std::function, which FrameProc calls on the window's own
// thread.
const UINT WM_RUN = WM_APP + 0x51;

// A class factory for the page, as the module's object table will provide one. It keeps a
// reference on the page it made last, for the test to drive it.
class PageFactory : public IClassFactory
{
public:
    // Holds its own reference, and is filled only while empty, so a further page made before
    // PropertyFrame clears it is not recorded.
    IPropertyPage *pLastPage = nullptr;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory)
        {
            *ppv = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the factory is a global object that no Release may delete.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown *pOuter, REFIID riid, void **ppv) override
    {
        *ppv = nullptr;
        // COM aggregation rule: an outer object may ask for nothing but IUnknown at creation.
        if (pOuter && riid != IID_IUnknown)
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown *pPage = CSnapshotFormatPage::CreateInstance(pOuter, &hr);
        if (!pPage)
            return hr;
        // This temporary reference spans the queries; after the Release below, the page lives on
        // only through the references those queries handed out.
        pPage->NonDelegatingAddRef();
        hr = pPage->NonDelegatingQueryInterface(riid, ppv);
        if (SUCCEEDED(hr) && !pLastPage)
            pPage->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void **>(&pLastPage));
        pPage->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

PageFactory g_factory;

struct ThreadWindows
{
    HWND hwndFrame;
    HWND hwndList;
};

// Visibility of both window and list is required, because the frame's windows exist before they
// are shown.
BOOL CALLBACK MatchFrame(HWND hwnd, LPARAM lParam)
{
    auto *pFound = reinterpret_cast<ThreadWindows *>(lParam);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    const HWND hwndList = FindDescendant(hwnd, LIST_ID, "ListBox");
    if (hwndList && IsWindowVisible(hwndList))
    {
        pFound->hwndFrame = hwnd;
        pFound->hwndList = hwndList;
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND FindDescendant(HWND hwndRoot, int id, const char *pszClass)
{
    Search search{id, pszClass, nullptr, nullptr};
    EnumChildWindows(hwndRoot, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.hwndFound;
}

HWND FindButton(HWND hwndRoot, const char *pszText)
{
    Search search{0, nullptr, pszText, nullptr};
    EnumChildWindows(hwndRoot, MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.hwndFound;
}

std::vector<std::string> ListLines(HWND hwndList)
{
    std::vector<std::string> lines;
    const LRESULT count = SendMessageA(hwndList, LB_GETCOUNT, 0, 0);
    // A failed count is LB_ERR, which is -1, so the loop does not run and the result is empty.
    for (LRESULT i = 0; i < count; ++i)
    {
        const LRESULT len = SendMessageA(hwndList, LB_GETTEXTLEN, WPARAM(i), 0);
        std::string line(size_t(len < 0 ? 0 : len) + 1, '\0');
        SendMessageA(hwndList, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(&line[0]));
        // LB_GETTEXTLEN may report more than the real length, so the line is cut at its
        // terminator.
        line.resize(strlen(line.c_str()));
        lines.push_back(line);
    }
    return lines;
}

int ListSelection(HWND hwndList)
{
    return int(SendMessageA(hwndList, LB_GETCURSEL, 0, 0));
}

LONG WidestTypeLine(HWND hwndList)
{
    const std::vector<std::string> lines = ListLines(hwndList);
    const HDC hdc = GetDC(hwndList);
    LONG cxWidest = 0;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        SIZE extent{};
        GetTextExtentPointA(hdc, lines[i].c_str(), int(lines[i].size()), &extent);
        if (extent.cx > cxWidest)
            cxWidest = extent.cx;
    }
    ReleaseDC(hwndList, hdc);
    return cxWidest;
}

void SelectLine(HWND hwndList, int line)
{
    // LB_SETCURSEL raises no LBN_SELCHANGE by itself, so the parent has to be told separately.
    SendMessageA(hwndList, LB_SETCURSEL, WPARAM(line), 0);
    SendMessageA(GetParent(hwndList), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwndList), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(hwndList));
}

void Click(HWND hwndButton)
{
    SendMessageA(GetParent(hwndButton), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwndButton), BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwndButton));
}

PropertyFrame::PropertyFrame(IUnknown *pObject) : m_pObject(pObject)
{
    m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_tid);
    if (!m_hThread)
        return;
    // Up to 500 waits of 20 ms, so about ten seconds at most.
    for (int i = 0; i < 500 && !m_hwndList; ++i)
    {
        if (WaitForSingleObject(m_hThread, 20) == WAIT_OBJECT_0)
            return; // the frame ended (or never opened) by itself
        ThreadWindows found{nullptr, nullptr};
        EnumThreadWindows(m_tid, MatchFrame, reinterpret_cast<LPARAM>(&found));
        m_hwndFrame = found.hwndFrame;
        m_hwndList = found.hwndList;
    }
    if (!m_hwndList)
        return;
    // Handing the page over and subclassing the frame both happen on the frame's thread.
    SendMessageA(m_hwndFrame, WM_NULL, 0, 0);
    // The factory's reference passes to this object, and emptying the slot makes room for the next
    // frame's page.
    m_pPage = g_factory.pLastPage;
    g_factory.pLastPage = nullptr;
    // Must precede the subclassing, since FrameProc looks up its object through this property.
    SetPropA(m_hwndFrame, "qrx.frame", this);
    m_pfnFrameProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(m_hwndFrame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FrameProc)));
}

LRESULT CALLBACK PropertyFrame::FrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto *pFrame = static_cast<PropertyFrame *>(GetPropA(hwnd, "qrx.frame"));
    if (uMsg == WM_RUN)
    {
        (*reinterpret_cast<const std::function<void()> *>(lParam))();
        return 0;
    }
    return CallWindowProcA(pFrame->m_pfnFrameProc, hwnd, uMsg, wParam, lParam);
}

void PropertyFrame::RunOnFrameThread(const std::function<void()> &fn)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutA(m_hwndFrame, WM_RUN, 0, reinterpret_cast<LPARAM>(&fn), SMTO_NORMAL, 5000, &result);
}

HRESULT PropertyFrame::Apply()
{
    // Stays the answer when no page was captured.
    HRESULT hr = E_PENDING;
    if (m_pPage)
        RunOnFrameThread([&] { hr = m_pPage->Apply(); });
    return hr;
}

HRESULT PropertyFrame::IsPageDirty()
{
    HRESULT hr = E_PENDING;
    if (m_pPage)
        RunOnFrameThread([&] { hr = m_pPage->IsPageDirty(); });
    return hr;
}

PropertyFrame::~PropertyFrame()
{
    Close();
    if (m_hThread)
        CloseHandle(m_hThread);
}

bool PropertyFrame::Close()
{
    if (!m_hThread)
        return false;
    if (m_bClosed)
        return true;
    // Up to 50 rounds of about 100 ms. IDCANCEL is posted rather than sent, so this thread does
    // not block on the frame, and it is repeated in case an earlier one had no effect.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if (WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0)
            break;
        if (m_hwndFrame)
            PostMessageA(m_hwndFrame, WM_COMMAND, IDCANCEL, 0);
        if (WaitForSingleObject(m_hThread, 100) == WAIT_OBJECT_0)
            break;
    }
    m_bClosed = WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0;
    // The frame has let the page go; ours is the last reference.
    if (m_bClosed && m_pPage)
    {
        m_pPage->Release();
        m_pPage = nullptr;
    }
    m_hwndFrame = nullptr;
    m_hwndList = nullptr;
    return m_bClosed;
}

DWORD WINAPI PropertyFrame::ThreadProc(void *pv)
{
    auto *pFrame = static_cast<PropertyFrame *>(pv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD dwCookie = 0;
    // Registration must come before the frame opens, as the frame creates the page from its CLSID.
    HRESULT hr = CoRegisterClassObject(CLSID_SnapshotFormatPage, &g_factory, CLSCTX_INPROC_SERVER,
                                       REGCLS_MULTIPLEUSE, &dwCookie);
    if (SUCCEEDED(hr))
    {
        IUnknown *apObjects[] = {pFrame->m_pObject};
        CLSID aPages[] = {CLSID_SnapshotFormatPage};
        // Modal: it returns only once the frame is dismissed or has failed to open.
        hr = OleCreatePropertyFrame(nullptr, 20, 20, L"Snapshot", 1, apObjects, 1, aPages, 0, 0, nullptr);
        CoRevokeClassObject(dwCookie);
    }
    pFrame->m_hr = hr;
    CoUninitialize();
    return 0;
}

} // namespace pagewin
