/*
 * Enter opens the user's key, makes both filter mappers, installs HandOutMapper as the creator
 * that registration calls, and overrides HKEY_CLASSES_ROOT last. The mappers reach HandOutMapper
 * through the two module-wide holders. The destructor reads the members Enter has set to see which
 * steps to take back, starting with the override.
 */
#include "UserClassesView.h"

#include "Unknown.h"

#include <strmif.h>
#include <uuids.h>

namespace
{
// The mappers made before the view is entered, handed to registration in its place. One
// registration at a time runs per process (regsvr32), so module-wide holders suffice.
ComPtr<IUnknown> g_pMapper2;
ComPtr<IUnknown> g_pMapper;

HRESULT HandOutMapper(REFCLSID rclsid, REFIID riid, void **ppv)
{
    IUnknown *pMapper = rclsid == CLSID_FilterMapper2 ? g_pMapper2.Get() : g_pMapper.Get();
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!pMapper)
        return REGDB_E_CLASSNOTREG;
    return pMapper->QueryInterface(riid, ppv);
}
} // namespace

HRESULT CUserClassesView::Enter()
{
    LONG lErr = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                m_userClasses.Receive(), nullptr);
    if (lErr != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(lErr));

    // S_FALSE (COM already initialised on this thread) counts as success too and needs its own
    // CoUninitialize.
    m_bComInitialised = SUCCEEDED(CoInitialize(nullptr));
    // The results are not checked: a mapper that cannot be made leaves its holder null, and
    // HandOutMapper then answers REGDB_E_CLASSNOTREG.
    CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void **>(g_pMapper2.ReleaseAndGetAddressOf()));
    CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                     reinterpret_cast<void **>(g_pMapper.ReleaseAndGetAddressOf()));
    m_pfnOldCreator = SetFilterMapperCreator(HandOutMapper);

    lErr = RegOverridePredefKey(HKEY_CLASSES_ROOT, m_userClasses.Get());
    if (lErr != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(lErr));
    m_bEntered = true;
    return S_OK;
}

CUserClassesView::~CUserClassesView()
{
    if (m_bEntered)
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (m_pfnOldCreator)
        SetFilterMapperCreator(m_pfnOldCreator);
    // The mappers must be released while COM is still initialised, so before CoUninitialize.
    g_pMapper2.Reset();
    g_pMapper.Reset();
    if (m_bComInitialised)
        CoUninitialize();
}
