/*
 * Creates the snapshot filter either through COM's registration or straight from a module file,
 * and reports failures as readable text. In the second case the object keeps the module loaded,
 * because the filter's code lives in it, and unloads it on destruction or once a later file has
 * replaced it. A failed load leaves the module held before in place.
 */
#include "FilterModule.h"

#include "HResultText.h"
#include "qrxsnap.h"

namespace
{
std::string FilterClassText()
{
    // A GUID in braces takes 38 characters and a terminating zero, so 40 is enough.
    WCHAR wsz[40] = {};
    StringFromGUID2(CLSID_SnapshotFilter, wsz, 40);
    return Utf8(wsz);
}
} // namespace

CFilterModule::~CFilterModule()
{
    if (m_hModule)
        FreeLibrary(m_hModule);
}

bool CFilterModule::CreateRegistered(ComPtr<IBaseFilter> *ppFilter, std::string *pError)
{
    const HRESULT hr = CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void **>(ppFilter->ReleaseAndGetAddressOf()));
    if (hr == REGDB_E_CLASSNOTREG)
    {
        *pError = "the filter \"Tarvessen Zemvo SnapShot\" " + FilterClassText() +
                  " is not registered: run regsvr32 QRXSnap.ax, or name the module with --module PATH";
        return false;
    }
    if (FAILED(hr))
    {
        *pError = "cannot create the filter \"Tarvessen Zemvo SnapShot\" " + FilterClassText() + ": " +
                  HResultText(hr);
        return false;
    }
    return true;
}

bool CFilterModule::CreateFromFile(const std::string &path, ComPtr<IBaseFilter> *ppFilter, std::string *pError)
{
    HMODULE hModule = LoadLibraryA(path.c_str());
    if (!hModule)
    {
        // Read at once, since building the message could make system calls that overwrite the
        // thread's last error.
        const DWORD dwError = GetLastError();
        // The system's text for this one is "%1 is not a valid Win32 application."
        if (dwError == ERROR_BAD_EXE_FORMAT)
            *pError = "cannot load module " + path + ": it is no " + std::to_string(sizeof(void *) * 8) +
                      "-bit Windows module; a " + std::to_string(sizeof(void *) * 8) +
                      "-bit qrxsnap-grab loads only the QRXSnap.ax of its own bitness (0x800700C1)";
        else
            *pError = "cannot load module " + path + ": " + HResultText(HRESULT_FROM_WIN32(dwError));
        return false;
    }
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, LPVOID *);
    auto pfnGetClassObject =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void *>(GetProcAddress(hModule, "DllGetClassObject")));
    if (!pfnGetClassObject)
    {
        // m_hModule does not own this module yet, so each failure path from here on has to free it
        // itself.
        FreeLibrary(hModule);
        *pError = "module " + path + " exports no DllGetClassObject: it is not a COM server";
        return false;
    }
    ComPtr<IClassFactory> pFactory;
    HRESULT hr = pfnGetClassObject(CLSID_SnapshotFilter, IID_IClassFactory,
                                   reinterpret_cast<void **>(pFactory.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = pFactory->CreateInstance(nullptr, IID_IBaseFilter,
                                      reinterpret_cast<void **>(ppFilter->ReleaseAndGetAddressOf()));
    // The factory's code is inside the module, so it must be released before FreeLibrary can run
    // below; otherwise its release would call into unloaded code.
    pFactory.Reset();
    if (FAILED(hr))
    {
        FreeLibrary(hModule);
        *pError = "module " + path + " cannot create the filter " + FilterClassText() + ": " + HResultText(hr);
        return false;
    }
    // The earlier module goes only after the new one has made its filter, and objects from it must
    // be gone by now. Loading the same file twice is fine: the system counts loads, and one
    // remains.
    if (m_hModule)
        FreeLibrary(m_hModule);
    m_hModule = hModule;
    return true;
}
