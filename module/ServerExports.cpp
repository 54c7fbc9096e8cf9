// The module's COM server exports as QRXSnap.def names them: the class objects and registration
// of the DLL support (Exports.cpp, shared with the test module) widened by the proxy/stub and the
// type library, and DllInstall for registration per user.
#include "DllEntry.h"
#include "DllSetup.h"
#include "InterfaceRegistration.h"
#include "ProxyStub.h"
#include "RegKey.h"
#include "UserClassesView.h"

STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

STDAPI ModuleGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    // The proxy/stub's factory is asked for IPSFactoryBuffer, which the object table's refuse.
    if (IsEqualCLSID(rclsid, CLSID_QrxProxyStub))
        return QrxProxyGetClassObject(rclsid, riid, ppv);
    return DllGetClassObject(rclsid, riid, ppv);
}

STDAPI ModuleCanUnloadNow()
{
    if (DllCanUnloadNow() != S_OK)
        return S_FALSE;
    return QrxProxyCanUnloadNow();
}

// The server and filter entries exactly as the DLL support writes them, then the interfaces'.
STDAPI ModuleRegisterServer()
{
    const HRESULT hr = DllRegisterServer();
    if (FAILED(hr))
        return hr;
    return RegisterInterfaces();
}

STDAPI ModuleUnregisterServer()
{
    const HRESULT hrInterfaces = UnregisterInterfaces();
    const HRESULT hr = DllUnregisterServer();
    return FAILED(hr) ? hr : hrInterfaces;
}

// regsvr32 /n /i:user registers for the calling user only, /u /n /i:user removes that again: the
// same entries as machine-wide registration, under HKEY_CURRENT_USER\Software\Classes. An empty
// command line (regsvr32 /i, after DllRegisterServer) has nothing to add.
STDAPI DllInstall(BOOL bInstall, LPCWSTR pszCmdLine)
{
    if (!pszCmdLine || !*pszCmdLine)
        return S_OK;
    if (lstrcmpiW(pszCmdLine, L"user") != 0)
        return E_INVALIDARG;
    CUserClassesView view;
    HRESULT hr = view.Enter();
    if (FAILED(hr))
        return hr;
    if (bInstall)
        return ModuleRegisterServer();
    hr = ModuleUnregisterServer();
    view.RemoveKeysLeftEmpty();
    return hr;
}
