#include "SnapshotFormatPage.h"
#include "SnapshotFormatPageResource.h"
#include "../include/internal/IForcedFormat.h"
#include "../base/MediaType.h"
#include "../base/ModuleState.h"
#include "../text/MediaTypeText.h"

#include <cstring>
#include <new>

namespace
{
const int LINE_CHARS = 200;

// A missing string leaves the label empty rather than undefined.
void LoadLabel(UINT id, char (&szLabel)[LABEL_CHARS])
{
    szLabel[0] = '\0';
    LoadStringA(g_hInst, id, szLabel, LABEL_CHARS);
}
} // namespace

CUnknown *WINAPI CSnapshotFormatPage::CreateInstance(IUnknown *pUnk, HRESULT *phr)
{
    auto *pPage = new (std::nothrow) CSnapshotFormatPage(pUnk);
    if (!pPage)
    {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return pPage;
}

CSnapshotFormatPage::CSnapshotFormatPage(IUnknown *pUnk)
    : CBasePropertyPage(nullptr, pUnk, IDD_SNAPSHOT_FORMAT_PAGE, IDS_PAGE_TITLE), m_hwndList(nullptr),
      m_nApplied(0), m_nLastSelected(LB_ERR)
{
}

// CBasePropertyPage

HRESULT CSnapshotFormatPage::OnConnect(IUnknown *pUnknown)
{
    HRESULT hr = pUnknown->QueryInterface(IID_ISnapshotControl,
                                          reinterpret_cast<void **>(m_pControl.ReleaseAndGetAddressOf()));
    if (FAILED(hr) || !m_pControl)
    {
        m_pControl.Reset();
        m_pUpstreamPin.Reset();
        return E_NOINTERFACE;
    }
    // A null pin means the filter's input is not connected.
    m_pControl->GetUpstreamPin(m_pUpstreamPin.ReleaseAndGetAddressOf());
    return S_OK;
}

HRESULT CSnapshotFormatPage::OnDisconnect()
{
    m_pUpstreamPin.Reset();
    if (!m_pControl)
        return E_UNEXPECTED;
    m_pControl.Reset();
    return S_OK;
}

HRESULT CSnapshotFormatPage::OnActivate()
{
    SendMessageA(m_hwndList, LB_SETCURSEL, WPARAM(m_nApplied), 0);
    return S_OK;
}

HRESULT CSnapshotFormatPage::OnDeactivate()
{
    return S_OK;
}

HRESULT CSnapshotFormatPage::OnApplyChanges()
{
    if (!m_hwndList && m_nLastSelected == LB_ERR)
    {
        // The dialog went away with no line selected: there is no choice to apply.
        m_bDirty = FALSE;
        return S_OK;
    }
    const int nLine = SelectedLine();
    // Before anything can fail: a failed apply leaves the page clean too.
    m_bDirty = FALSE;

    if (!m_pControl)
        return E_UNEXPECTED;
    if (nLine == 0)
    {
        m_pControl->SetFormat(nullptr);
        m_nApplied = 0;
        return S_OK;
    }
    if (!m_pUpstreamPin)
        return E_UNEXPECTED;

    ComPtr<IEnumMediaTypes> pEnum;
    HRESULT hr = m_pUpstreamPin->EnumMediaTypes(&pEnum);
    if (FAILED(hr))
        return hr;
    if (!pEnum)
        return E_UNEXPECTED;
    pEnum->Skip(ULONG(nLine - 1));
    AM_MEDIA_TYPE *pmt = nullptr;
    ULONG cFetched = 0;
    pEnum->Next(1, &pmt, &cFetched);
    if (cFetched != 1 || !pmt)
        return E_UNEXPECTED;
    const CMediaType mt(*pmt);
    DeleteMediaType(pmt);

    // A refusal keeps the old line; the filter has shown its warning already.
    if (SUCCEEDED(m_pControl->SetFormat(&mt)))
        m_nApplied = nLine;
    return S_OK;
}

INT_PTR CSnapshotFormatPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg)
    {
    case WM_INITDIALOG:
        m_hwndList = GetDlgItem(hwnd, IDC_MEDIA_TYPE_LIST);
        FillMediaTypeList();
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == LBN_SELCHANGE)
            SetDirty();
        return TRUE;
    case WM_DESTROY:
        // The list dies with the dialog (Deactivate, or the frame closing): keep its choice for
        // an Apply that comes later, and never reach the dead window again.
        if (m_hwndList)
        {
            m_nLastSelected = int(SendMessageA(m_hwndList, LB_GETCURSEL, 0, 0));
            m_hwndList = nullptr;
        }
        break;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}

// Own operations

void CSnapshotFormatPage::SetDirty()
{
    m_bDirty = TRUE;
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

int CSnapshotFormatPage::SelectedLine() const
{
    const int nSelected = m_hwndList ? int(SendMessageA(m_hwndList, LB_GETCURSEL, 0, 0)) : m_nLastSelected;
    return nSelected < 1 ? 0 : nSelected;
}

// The forced type, copied under the filter's lock; the empty type when the object cannot give
// a copy (a record lent by GetFormat could be replaced while we compare it).
void CSnapshotFormatPage::CopyForcedType(CMediaType *pmtForced) const
{
    ComPtr<IForcedFormat> pForced;
    if (FAILED(m_pControl.As(&pForced)) || !pForced)
        return;
    CMediaType mt;
    if (pForced->CopyFormat(&mt) == S_OK)
        *pmtForced = mt;
}

void CSnapshotFormatPage::FillMediaTypeList()
{
    CMediaType mtForced;
    if (m_pControl)
        CopyForcedType(&mtForced);
    m_nApplied = 0;

    char szLine[LINE_CHARS] = "";
    LoadStringA(g_hInst, IDS_ANY_MEDIA_TYPE, szLine, LINE_CHARS);
    SendMessageA(m_hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
    if (!m_pUpstreamPin)
        return;

    char szMajorLabel[LABEL_CHARS];
    char szSubLabel[LABEL_CHARS];
    char szFormatLabel[LABEL_CHARS];
    LoadLabel(IDS_MAJOR_TYPE_LABEL, szMajorLabel);
    LoadLabel(IDS_SUB_TYPE_LABEL, szSubLabel);
    LoadLabel(IDS_FORMAT_LABEL, szFormatLabel);
    const MediaTypeLabels labels = {szMajorLabel, szSubLabel, szFormatLabel};

    // Measured in the list's DC as it comes, without selecting the list's font into it.
    const HDC hdc = GetDC(m_hwndList);
    ComPtr<IEnumMediaTypes> pEnum;
    if (SUCCEEDED(m_pUpstreamPin->EnumMediaTypes(&pEnum)) && pEnum)
    {
        int n = 0;
        LONG cxWidest = 0;
        AM_MEDIA_TYPE *pmt = nullptr;
        ULONG cFetched = 0;
        while (SUCCEEDED(pEnum->Next(1, &pmt, &cFetched)) && cFetched == 1 && pmt)
        {
            ++n;
            const CMediaType mt(*pmt);
            DeleteMediaType(pmt);
            pmt = nullptr;
            DescribeMediaType(&mt, labels, szLine, LINE_CHARS, " - ", " - ", "");
            if (mt == mtForced)
                m_nApplied = n;
            SIZE extent;
            if (hdc && GetTextExtentPointA(hdc, szLine, int(strlen(szLine)), &extent) && extent.cx > cxWidest)
                cxWidest = extent.cx;
            SendMessageA(m_hwndList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szLine));
            cFetched = 0;
        }
        pEnum.Reset();
        SendMessageA(m_hwndList, LB_SETHORIZONTALEXTENT, WPARAM(cxWidest), 0);
        SendMessageA(m_hwndList, LB_SETCURSEL, WPARAM(m_nApplied), 0);
    }
    if (hdc)
        ReleaseDC(m_hwndList, hdc);

    // Decided once, here: the list does not follow later state changes while it is shown.
    FILTER_STATE state = State_Stopped;
    if (SUCCEEDED(m_pControl->GetFilterState(&state)))
        EnableWindow(m_hwndList, state != State_Running);
}
