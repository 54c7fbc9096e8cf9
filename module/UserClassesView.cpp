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

// Deepest first, so that a parent emptied by its child's removal goes too.
const WCHAR *const REGISTRATION_PARENTS[] = {
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance",
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}",
    L"CLSID",
    L"Interface",
    L"TypeLib",
};

bool IsEmptyKey(HKEY hParent, const WCHAR *pszName)
{
    CRegKey key;
    if (RegOpenKeyExW(hParent, pszName, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
        return false;
    DWORD cSubKeys = 0;
    DWORD cValues = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, &cValues, nullptr,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return cSubKeys == 0 && cValues == 0;
}

void RemoveIfEmpty(HKEY hParent, const WCHAR *pszName)
{
    if (IsEmptyKey(hParent, pszName))
        RegDeleteKeyW(hParent, pszName);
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

void CUserClassesView::RemoveKeysLeftEmpty()
{
    if (!m_userClasses.Get())
        return;
    for (const WCHAR *pszKey : REGISTRATION_PARENTS)
        RemoveIfEmpty(m_userClasses.Get(), pszKey);
    // Windows keeps the user's classes key whatever it holds (it is the root of the user's class
    // registrations); Wine makes it when the first registration does.
    RemoveIfEmpty(HKEY_CURRENT_USER, L"Software\\Classes");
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
