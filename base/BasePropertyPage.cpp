#include "BasePropertyPage.h"
#include "ModuleState.h"

#include <cwchar>

namespace
{
const int TITLE_CHARS = 256;

// The module's string as wide text: NT loads it wide; other platforms load the narrow string
// and widen it with the ANSI code page.
void LoadTitle(int id, WCHAR (&szTitle)[TITLE_CHARS])
{
    szTitle[0] = L'\0';
    if (g_amPlatform == VER_PLATFORM_WIN32_NT)
    {
        LoadStringW(g_hInst, UINT(id), szTitle, TITLE_CHARS);
        return;
    }
    char szNarrow[TITLE_CHARS] = "";
    LoadStringA(g_hInst, UINT(id), szNarrow, TITLE_CHARS);
    if (!MultiByteToWideChar(CP_ACP, 0, szNarrow, -1, szTitle, TITLE_CHARS))
        szTitle[0] = L'\0';
}
} // namespace

CBasePropertyPage::CBasePropertyPage(const TCHAR *pName, IUnknown *pUnk, int dialogId, int titleId)
    : CUnknown(pName, pUnk), m_hwnd(nullptr), m_bDirty(FALSE), m_bObjectSet(FALSE),
      m_nDialogId(dialogId), m_nTitleId(titleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // A frame that released the page without deactivating it leaves the dialog behind: it must
    // no longer reach this object.
    if (m_hwnd)
    {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

// INonDelegatingUnknown

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePropertyPage::NonDelegatingRelease()
{
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0)
    {
        // OnDisconnect may pass references around; they must not bring us back to zero.
        m_cRef = 1;
        OnDisconnect();
        delete this;
        return 0;
    }
    return ULONG(cRef);
}

// IPropertyPage

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite *pPageSite)
{
    if (pPageSite)
    {
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        return S_OK;
    }
    if (!m_pPageSite)
        return E_UNEXPECTED;
    m_pPageSite.Reset();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL /*fModal*/)
{
    if (!pRect)
        return E_POINTER;
    if (m_hwnd)
        return E_UNEXPECTED;
    // WM_INITDIALOG records the window in m_hwnd before the page's hook sees it.
    const HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_nDialogId), hwndParent, DialogProc,
                                         reinterpret_cast<LPARAM>(this));
    if (!hwnd)
        return E_OUTOFMEMORY;
    m_hwnd = hwnd;
    OnActivate();
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    OnDeactivate();
    const HWND hwnd = m_hwnd;
    m_hwnd = nullptr;
    DestroyWindow(hwnd);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO *pPageInfo)
{
    if (!pPageInfo)
        return E_POINTER;

    SIZE size;
    HRESULT hr = GetDialogSize(&size);
    if (FAILED(hr))
        return hr;

    WCHAR szTitle[TITLE_CHARS];
    LoadTitle(m_nTitleId, szTitle);
    const size_t cb = (wcslen(szTitle) + 1) * sizeof(WCHAR);
    auto pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
    if (!pszTitle)
        return E_OUTOFMEMORY;
    memcpy(pszTitle, szTitle, cb);

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = pszTitle;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown **ppUnk)
{
    if (cObjects == 1)
    {
        if (!ppUnk || !*ppUnk)
            return E_POINTER;
        m_bObjectSet = TRUE;
        const HRESULT hr = OnConnect(*ppUnk);
        // Without the object's interfaces there is nothing Apply could hand changes to.
        if (FAILED(hr))
            m_bObjectSet = FALSE;
        return hr;
    }
    if (cObjects == 0)
    {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, int(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect)
{
    if (!pRect)
        return E_POINTER;
    if (!m_hwnd)
        return E_UNEXPECTED;
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR /*pszHelpDir*/)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(MSG * /*pMsg*/)
{
    return E_NOTIMPL;
}

// Hooks

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND /*hwnd*/, UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

// Dialog

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CBasePropertyPage *pPage;
    if (uMsg == WM_INITDIALOG)
    {
        pPage = reinterpret_cast<CBasePropertyPage *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pPage));
        pPage->m_hwnd = hwnd;
    }
    else
    {
        // Messages before WM_INITDIALOG (WM_SETFONT) and after the page let go get the defaults.
        pPage = reinterpret_cast<CBasePropertyPage *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!pPage)
            return FALSE;
    }
    const INT_PTR result = pPage->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY)
    {
        // Destroyed with its parent, without Deactivate: forget the window.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (pPage->m_hwnd == hwnd)
            pPage->m_hwnd = nullptr;
    }
    return result;
}

INT_PTR CALLBACK CBasePropertyPage::MeasureProc(HWND /*hwnd*/, UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

// The dialog's size in pixels, from a hidden instance made only for measuring: the page's hooks
// never see it.
HRESULT CBasePropertyPage::GetDialogSize(SIZE *pSize) const
{
    const HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_nDialogId), GetDesktopWindow(), MeasureProc, 0);
    if (!hwnd)
        return E_FAIL;
    RECT rc;
    GetWindowRect(hwnd, &rc);
    DestroyWindow(hwnd);
    pSize->cx = rc.right - rc.left;
    pSize->cy = rc.bottom - rc.top;
    return S_OK;
}
