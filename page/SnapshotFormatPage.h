// SnapshotFormatPage.h - the format selection property page: lists "Any Media Type/Sub Type"
// and one line per media type of the pin upstream of the filter's input, selects the line of the
// type in force, and applies the user's choice through ISnapshotControl::SetFormat.
//
// Runs on the thread that drives the property frame; it has no lock of its own.
#ifndef QRX_PAGE_SNAPSHOTFORMATPAGE_H
#define QRX_PAGE_SNAPSHOTFORMATPAGE_H

#include "../base/BasePropertyPage.h"
#include "../base/MediaType.h"
#include "../include/qrxsnap.h"

class CSnapshotFormatPage : public CBasePropertyPage
{
public:
    // The page's row of the object table: null and E_OUTOFMEMORY in *phr when out of memory,
    // else the page's non-delegating unknown with *phr untouched.
    static CUnknown *WINAPI CreateInstance(IUnknown *pUnk, HRESULT *phr);

    // CBasePropertyPage
    HRESULT OnConnect(IUnknown *pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    explicit CSnapshotFormatPage(IUnknown *pUnk);

    void SetDirty();
    void FillMediaTypeList();
    void CopyForcedType(CMediaType *pmtForced) const;
    int SelectedLine() const;

    HWND m_hwndList;              // list box 1001 of the current dialog, null without one
    int m_nApplied;               // line of the type in force: 0 any type, n the n-th upstream type
    ComPtr<IPin> m_pUpstreamPin;  // as GetUpstreamPin gave it at connection; null if unconnected
    ComPtr<ISnapshotControl> m_pControl;
    // The list's selection when its dialog went away (LB_ERR: none), for an Apply that comes
    // after Deactivate.
    int m_nLastSelected;
};

#endif // QRX_PAGE_SNAPSHOTFORMATPAGE_H
