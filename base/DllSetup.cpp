#include "DllSetup.h"

#include "ModuleState.h"
#include "RegKey.h"

#include <cwchar>

namespace
{
const HRESULT HR_NO_FILTER_ENTRY = HRESULT(0x80070002); // the filter had no database entry

// Registry depth below CLSID\{...} that removal walks; our own entries are two deep.
const int MAX_REMOVAL_DEPTH = 16;

HRESULT CreateMapperInProcess(REFCLSID rclsid, REFIID riid, void **ppv)
{
    return CoCreateInstance(rclsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

PFN_CREATE_FILTER_MAPPER g_pfnCreateMapper = CreateMapperInProcess;

HRESULT FromWin32(DWORD dwError)
{
    // Adds the failure bit and the Win32 facility, so ERROR_INSUFFICIENT_BUFFER (122, 0x7A)
    // becomes 0x8007007A. Callers must pass a real error: zero would still come out as a failure,
    // 0x80070000.
    return HRESULT(0x80070000u | dwError);
}

// "CLSID\{xxxxxxxx-...}". Every key, value and path goes through the wide calls: a module in a
// folder outside the ANSI code page must be registered under its real name.
bool ClassKeyPath(const CLSID &clsid, WCHAR (&wszPath)[64])
{
    WCHAR wszClsid[40];
    if (StringFromGUID2(clsid, wszClsid, 40) == 0)
        return false;
    const int cch = std::swprintf(wszPath, 64, L"CLSID\\%ls", wszClsid);
    return cch > 0 && cch < 64;
}

LONG SetString(HKEY hKey, const WCHAR *pszName, const WCHAR *pszValue)
{
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszValue),
                          DWORD((lstrlenW(pszValue) + 1) * sizeof(WCHAR)));
}

HRESULT WriteServerEntries(const CFactoryTemplate &row, const WCHAR *pszModulePath)
{
    WCHAR wszKey[64];
    if (!ClassKeyPath(*row.m_ClsID, wszKey))
        return E_UNEXPECTED;

    CRegKey classKey;
    LONG lErr =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, wszKey, 0, nullptr, 0, KEY_WRITE, nullptr, classKey.Receive(), nullptr);
    if (lErr != ERROR_SUCCESS)
        return FromWin32(DWORD(lErr));
    lErr = SetString(classKey.Get(), nullptr, row.m_Name);
    if (lErr != ERROR_SUCCESS)
        return FromWin32(DWORD(lErr));

    CRegKey serverKey;
    lErr = RegCreateKeyExW(classKey.Get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, serverKey.Receive(),
                           nullptr);
    if (lErr != ERROR_SUCCESS)
        return FromWin32(DWORD(lErr));
    lErr = SetString(serverKey.Get(), nullptr, pszModulePath);
    if (lErr != ERROR_SUCCESS)
        return FromWin32(DWORD(lErr));
    lErr = SetString(serverKey.Get(), L"ThreadingModel", L"Both");
    if (lErr != ERROR_SUCCESS)
        return FromWin32(DWORD(lErr));
    return S_OK;
}

// Removes hParent\pszName with everything below it, each subkey before its parent. A subkey that
// cannot be removed is stepped over rather than retried, so the walk always ends; the keys above
// it then stay too. True when the key is gone.
bool RemoveKeyTree(HKEY hParent, const WCHAR *pszName, int nDepth)
{
    if (nDepth < MAX_REMOVAL_DEPTH)
    {
        CRegKey key;
        if (RegOpenKeyExW(hParent, pszName, 0, KEY_READ | KEY_WRITE, key.Receive()) == ERROR_SUCCESS)
        {
            DWORD dwIndex = 0;
            for (;;)
            {
                // Key names are at most 255 characters.
                WCHAR wszSub[256];
                DWORD cchSub = 256;
                if (RegEnumKeyExW(key.Get(), dwIndex, wszSub, &cchSub, nullptr, nullptr, nullptr, nullptr) !=
                    ERROR_SUCCESS)
                    break;
                // Removed: the next subkey has moved up to this index.
                if (!RemoveKeyTree(key.Get(), wszSub, nDepth + 1))
                    ++dwIndex;
            }
        }
    }
    return RegDeleteKeyW(hParent, pszName) == ERROR_SUCCESS;
}

void RemoveServerEntries(const CFactoryTemplate &row)
{
    WCHAR wszKey[64];
    if (ClassKeyPath(*row.m_ClsID, wszKey))
        RemoveKeyTree(HKEY_CLASSES_ROOT, wszKey, 0);
}

HRESULT NoEntryIsNoFailure(HRESULT hr)
{
    return hr == HR_NO_FILTER_ENTRY ? S_OK : hr;
}

HRESULT UpdateFilterEntry(IFilterMapper2 *pMapper, const AMOVIESETUP_FILTER &filter, BOOL bRegister)
{
    // Removing the old entry first lets a repeated registration replace it. When registering, this
    // result is overwritten below, so a failed removal does not count; when unregistering, it is
    // the answer.
    HRESULT hr = pMapper->UnregisterFilter(nullptr, nullptr, *filter.clsID);
    if (bRegister)
    {
        REGFILTER2 rf2{};
        // Version 1 says that the record carries the pin array in its first form, so the table's
        // pins can be passed on as they are.
        rf2.dwVersion = 1;
        rf2.dwMerit = filter.dwMerit;
        rf2.cPins = filter.nPins;
        rf2.rgPins = filter.lpPin;
        hr = pMapper->RegisterFilter(*filter.clsID, filter.strName, nullptr, nullptr, nullptr, &rf2);
    }
    return NoEntryIsNoFailure(hr);
}

// The older mapper takes one call per pin and one per media type: 2 pins with 3 types each make 2
// RegisterPin and 6 RegisterPinType calls. A type is tied to its pin by the pin's name, so the pin
// goes first.
HRESULT RegisterPins(IFilterMapper *pMapper, const AMOVIESETUP_FILTER &filter)
{
    for (UINT iPin = 0; iPin < filter.nPins; ++iPin)
    {
        const AMOVIESETUP_PIN &pin = filter.lpPin[iPin];
        const CLSID &clsConnectsTo = pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL;
        HRESULT hr = pMapper->RegisterPin(*filter.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                          clsConnectsTo, pin.strConnectsToPin);
        if (FAILED(hr))
            return hr;
        for (UINT iType = 0; iType < pin.nMediaTypes; ++iType)
        {
            const AMOVIESETUP_MEDIATYPE &type = pin.lpMediaType[iType];
            hr = pMapper->RegisterPinType(*filter.clsID, pin.strName, *type.clsMajorType, *type.clsMinorType);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT UpdateFilterEntry(IFilterMapper *pMapper, const AMOVIESETUP_FILTER &filter, BOOL bRegister)
{
    HRESULT hr = pMapper->UnregisterFilter(*filter.clsID);
    if (bRegister)
    {
        hr = pMapper->RegisterFilter(*filter.clsID, filter.strName, filter.dwMerit);
        if (SUCCEEDED(hr))
            hr = RegisterPins(pMapper, filter);
    }
    return NoEntryIsNoFailure(hr);
}

template <class Mapper> HRESULT UpdateFilterEntries(Mapper *pMapper, BOOL bRegister)
{
    for (int i = 0; i < g_cTemplates; ++i)
    {
        // Rows without filter data have server keys only and are passed over here.
        const AMOVIESETUP_FILTER *pFilter = g_Templates[i].m_pAMovieSetup_Filter;
        if (!pFilter)
            continue;
        const HRESULT hr = UpdateFilterEntry(pMapper, *pFilter, bRegister);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT UpdateFilterDatabase(BOOL bRegister)
{
    ComPtr<IFilterMapper2> pMapper2;
    HRESULT hr = g_pfnCreateMapper(CLSID_FilterMapper2, IID_IFilterMapper2,
                                   reinterpret_cast<void **>(pMapper2.ReleaseAndGetAddressOf()));
    // A creator that reports success but leaves the pointer null also leads to the older mapper.
    if (SUCCEEDED(hr) && pMapper2)
        return UpdateFilterEntries(pMapper2.Get(), bRegister);

    ComPtr<IFilterMapper> pMapper;
    hr = g_pfnCreateMapper(CLSID_FilterMapper, IID_IFilterMapper,
                           reinterpret_cast<void **>(pMapper.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    if (!pMapper)
        return E_NOINTERFACE;
    return UpdateFilterEntries(pMapper.Get(), bRegister);
}
} // namespace

PFN_CREATE_FILTER_MAPPER SetFilterMapperCreator(PFN_CREATE_FILTER_MAPPER pfnCreate)
{
    PFN_CREATE_FILTER_MAPPER pfnOld = g_pfnCreateMapper;
    g_pfnCreateMapper = pfnCreate ? pfnCreate : CreateMapperInProcess;
    return pfnOld;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    WCHAR wszModulePath[MAX_PATH];
    const DWORD cchPath = GetModuleFileNameW(g_hInst, wszModulePath, MAX_PATH);
    if (cchPath == 0)
        return FromWin32(GetLastError());
    // A cut path would register a server that cannot be loaded.
    if (cchPath >= MAX_PATH)
        return FromWin32(ERROR_INSUFFICIENT_BUFFER);

    if (bRegister)
    {
        for (int i = 0; i < g_cTemplates; ++i)
        {
            const HRESULT hr = WriteServerEntries(g_Templates[i], wszModulePath);
            if (FAILED(hr))
                return hr;
        }
    }

    // Balanced only when it succeeded: a thread already in another apartment keeps its own.
    const HRESULT hrInit = CoInitialize(nullptr);
    const HRESULT hr = UpdateFilterDatabase(bRegister);
    CoFreeUnusedLibraries();
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    if (FAILED(hr))
        return hr;

    if (!bRegister)
    {
        for (int i = 0; i < g_cTemplates; ++i)
            RemoveServerEntries(g_Templates[i]);
        return S_OK;
    }
    return hr;
}
