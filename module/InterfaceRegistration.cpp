#include "InterfaceRegistration.h"

#include "ModuleState.h"
#include "ProxyStub.h"
#include "QrxVersion.h"
#include "RegKey.h"
#include "Unknown.h"
#include "qrxsnap.h"

#include <oleauto.h>

#include <cwchar>

namespace
{
#ifdef _WIN64
const SYSKIND MODULE_SYSKIND = SYS_WIN64;
#else
const SYSKIND MODULE_SYSKIND = SYS_WIN32;
#endif
// The type library carries the product's major and minor version (see include/CMakeLists.txt).
const WORD TYPELIB_MAJOR = QRX_VERSION_MAJOR;
const WORD TYPELIB_MINOR = QRX_VERSION_MINOR;

// Turns a registry status into an HRESULT: ERROR_ACCESS_DENIED (5) becomes 0x80070005.
HRESULT FromWin32(LONG lErr)
{
    return lErr == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(lErr));
}

HRESULT ModulePath(WCHAR (&wszPath)[MAX_PATH])
{
    const DWORD cch = GetModuleFileNameW(g_hInst, wszPath, MAX_PATH);
    if (cch == 0)
        return HRESULT_FROM_WIN32(GetLastError());
    // A cut path would register what cannot be loaded.
    if (cch >= MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    return S_OK;
}

// The braced text takes 38 characters and a null, so 40 is enough; StringFromGUID2 returns 0 only
// when the buffer is too small.
bool GuidText(REFGUID guid, WCHAR (&wsz)[40])
{
    return StringFromGUID2(guid, wsz, 40) != 0;
}

// Creates HKEY_CLASSES_ROOT\pszKey and sets its value pszName (null: the default value).
HRESULT SetKeyValue(const WCHAR *pszKey, const WCHAR *pszName, const WCHAR *pszValue)
{
    CRegKey key;
    const LONG lErr =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, pszKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.Receive(), nullptr);
    if (lErr != ERROR_SUCCESS)
        return FromWin32(lErr);
    // REG_SZ data is counted in bytes with its terminating null: "Both" is (4 + 1) * 2 = 10.
    return FromWin32(RegSetValueExW(key.Get(), pszName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszValue),
                                    DWORD((lstrlenW(pszValue) + 1) * sizeof(WCHAR))));
}

// Deletes the key with all its subkeys, so removing CLSID\{...} takes InprocServer32 along. A
// missing key counts as success, which lets removal be repeated.
HRESULT RemoveTree(const WCHAR *pszKey)
{
    const LONG lErr = RegDeleteTreeW(HKEY_CLASSES_ROOT, pszKey);
    return lErr == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(lErr);
}

HRESULT RegisterTypeLibrary(const WCHAR *pszModule)
{
    ComPtr<ITypeLib> pTypeLib;
    // REGKIND_NONE only loads the library; the registry is written by RegisterTypeLib below.
    const HRESULT hr = LoadTypeLibEx(pszModule, REGKIND_NONE, pTypeLib.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return RegisterTypeLib(pTypeLib.Get(), const_cast<WCHAR *>(pszModule), nullptr);
}

HRESULT RegisterProxyStub(const WCHAR *pszModule)
{
    WCHAR wszClsid[40];
    if (!GuidText(CLSID_QrxProxyStub, wszClsid))
        return E_UNEXPECTED;
    WCHAR wszKey[96];
    // The longest key built here, Interface\{...}\ProxyStubClsid32, is 10 + 38 + 17 = 65
    // characters, within the 96.
    std::swprintf(wszKey, 96, L"CLSID\\%ls", wszClsid);
    HRESULT hr = SetKeyValue(wszKey, nullptr, L"Tarvessen Zemvo SnapShot proxy/stub");
    if (FAILED(hr))
        return hr;
    std::swprintf(wszKey, 96, L"CLSID\\%ls\\InprocServer32", wszClsid);
    hr = SetKeyValue(wszKey, nullptr, pszModule);
    if (SUCCEEDED(hr))
        hr = SetKeyValue(wszKey, L"ThreadingModel", L"Both");
    if (FAILED(hr))
        return hr;

    // A null piid ends the table. An entry such as ISnapshotControl2 gets its name, the class that
    // marshals it and NumMethods "19".
    for (const QrxMarshalledInterface *pItf = g_QrxMarshalledInterfaces; pItf->piid; ++pItf)
    {
        WCHAR wszIid[40];
        if (!GuidText(*pItf->piid, wszIid))
            return E_UNEXPECTED;
        WCHAR wszCount[16];
        std::swprintf(wszCount, 16, L"%d", pItf->nMethods);
        std::swprintf(wszKey, 96, L"Interface\\%ls", wszIid);
        hr = SetKeyValue(wszKey, nullptr, pItf->pszName);
        if (FAILED(hr))
            return hr;
        std::swprintf(wszKey, 96, L"Interface\\%ls\\ProxyStubClsid32", wszIid);
        hr = SetKeyValue(wszKey, nullptr, wszClsid);
        if (FAILED(hr))
            return hr;
        std::swprintf(wszKey, 96, L"Interface\\%ls\\NumMethods", wszIid);
        hr = SetKeyValue(wszKey, nullptr, wszCount);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
} // namespace

HRESULT RegisterInterfaces()
{
    WCHAR wszModule[MAX_PATH];
    HRESULT hr = ModulePath(wszModule);
    if (FAILED(hr))
        return hr;
    // The type library first: registering it may write Interface keys of its own, which the
    // proxy/stub's then replace.
    hr = RegisterTypeLibrary(wszModule);
    if (FAILED(hr))
        return hr;
    return RegisterProxyStub(wszModule);
}

HRESULT UnregisterInterfaces()
{
    HRESULT hrFirst = S_OK;
    WCHAR wszGuid[40];
    WCHAR wszKey[96];
    // Not registered is no failure; the platform's removal calls it one.
    if (!GuidText(LIBID_QRXSnapLib, wszGuid))
        return E_UNEXPECTED;
    // The version keys are in hexadecimal, as RegisterTypeLib writes them (1.14 is "1.e").
    std::swprintf(wszKey, 96, L"TypeLib\\%ls\\%x.%x", wszGuid, unsigned(TYPELIB_MAJOR), unsigned(TYPELIB_MINOR));
    {
        CRegKey versionKey;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wszKey, 0, KEY_READ, versionKey.Receive()) == ERROR_SUCCESS)
            hrFirst = UnRegisterTypeLib(LIBID_QRXSnapLib, TYPELIB_MAJOR, TYPELIB_MINOR, LOCALE_NEUTRAL, MODULE_SYSKIND);
    }
    // An earlier release registered the library as 1.0, and registering this one over it left
    // that key naming a module that is gone: it goes too, then the library's key once empty. Only
    // the keys are removed (the interfaces' keys go below), since its module may no longer load.
    WCHAR wszLibKey[64];
    std::swprintf(wszLibKey, 64, L"TypeLib\\%ls", wszGuid);
    std::swprintf(wszKey, 96, L"%ls\\%x.0", wszLibKey, unsigned(TYPELIB_MAJOR));
    if (TYPELIB_MINOR != 0 && SUCCEEDED(hrFirst))
        hrFirst = RemoveTree(wszKey);
    bool bLibKeyEmpty = false;
    {
        CRegKey libKey;
        DWORD cSubKeys = 0, cValues = 0;
        bLibKeyEmpty = RegOpenKeyExW(HKEY_CLASSES_ROOT, wszLibKey, 0, KEY_READ, libKey.Receive()) == ERROR_SUCCESS &&
                       RegQueryInfoKeyW(libKey.Get(), nullptr, nullptr, nullptr, &cSubKeys, nullptr, nullptr, &cValues,
                                        nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       cSubKeys == 0 && cValues == 0;
    }
    if (bLibKeyEmpty)
        RegDeleteKeyW(HKEY_CLASSES_ROOT, wszLibKey);

    for (const QrxMarshalledInterface *pItf = g_QrxMarshalledInterfaces; pItf->piid; ++pItf)
    {
        if (!GuidText(*pItf->piid, wszGuid))
            return E_UNEXPECTED;
        std::swprintf(wszKey, 96, L"Interface\\%ls", wszGuid);
        const HRESULT hr = RemoveTree(wszKey);
        if (SUCCEEDED(hrFirst))
            hrFirst = hr;
    }
    if (!GuidText(CLSID_QrxProxyStub, wszGuid))
        return E_UNEXPECTED;
    std::swprintf(wszKey, 96, L"CLSID\\%ls", wszGuid);
    const HRESULT hr = RemoveTree(wszKey);
    return SUCCEEDED(hrFirst) ? hr : hrFirst;
}
