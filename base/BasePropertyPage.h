// BasePropertyPage.h - IPropertyPage for a page drawn from a dialog resource of the module.
//
// The base creates, moves, shows and destroys the page's dialog and calls the page's hooks; a
// page supplies its dialog id, its title string id and the six hooks.
//
// Hook order:
//   SetObjects(1 object)  -> OnConnect (after the object is noted as set)
//   SetObjects(0 objects) -> OnDisconnect; the final release -> OnDisconnect, then delete
//   Activate              -> dialog created (every message from WM_INITDIALOG on goes to
//                            OnReceiveMessage), then OnActivate, then moved and shown
//   Deactivate            -> OnDeactivate, then the dialog is destroyed
//   Apply                 -> OnApplyChanges only with an object and a site set and the page
//                            dirty; a successful hook leaves the page clean
#ifndef QRX_BASE_BASEPROPERTYPAGE_H
#define QRX_BASE_BASEPROPERTYPAGE_H

#include "../host/HostFramework.h"
#include "Unknown.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown
{
public:
    // pName is a debugging label and may be null; dialogId and titleId are resources of the
    // module (g_hInst).
    CBasePropertyPage(const TCHAR *pName, IUnknown *pUnk, int dialogId, int titleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite *pPageSite) override;
    STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *pPageInfo) override;
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown **ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG *pMsg) override;

    // Hooks
    virtual HRESULT OnConnect(IUnknown * /*pUnknown*/) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    // The dialog procedure's answer for the message; the base answers FALSE (default
    // handling) to everything but WM_INITDIALOG, which it answers TRUE.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // INonDelegatingUnknown
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    HWND m_hwnd;                          // the page's dialog while active, else null
    BOOL m_bDirty;                        // the page holds changes not applied yet
    BOOL m_bObjectSet;                    // SetObjects gave an object that OnConnect took
    ComPtr<IPropertyPageSite> m_pPageSite; // null until the frame sets one

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK MeasureProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    HRESULT GetDialogSize(SIZE *pSize) const;

    const int m_nDialogId;
    const int m_nTitleId;
};

#endif // QRX_BASE_BASEPROPERTYPAGE_H
