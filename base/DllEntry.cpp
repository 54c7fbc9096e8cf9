/*
 * Connects the module to the loader and to COM. Process attach stores the platform and the
 * instance handle before the rows' init routines run, so those routines can already use both.
 * Class requests search the same object table and wrap the matching row in a new factory. Whether
 * the module may unload depends on the server locks and the living objects.
 */
#include "DllEntry.h"

#include "ClassFactory.h"
#include "ModuleState.h"

#include <new>

namespace
{
void CallInitRoutines(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; ++i)
    {
        const CFactoryTemplate &row = g_Templates[i];
        if (row.m_lpfnInit)
            row.m_lpfnInit(bLoading, row.m_ClsID);
    }
}
} // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pReserved*/)
{
    switch (ulReason)
    {
    case DLL_PROCESS_ATTACH:
    {
        DisableThreadLibraryCalls(hInstance);
        // This value stays in force when the version query below fails.
        g_amPlatform = VER_PLATFORM_WIN32_WINDOWS;
        OSVERSIONINFOA version{};
        version.dwOSVersionInfoSize = sizeof(version);
        static_assert(sizeof(OSVERSIONINFOA) == 148, "the version query expects the plain record");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExA(&version))
            g_amPlatform = version.dwPlatformId;
#pragma GCC diagnostic pop
        g_hInst = hInstance;
        CallInitRoutines(TRUE);
        break;
    }
    case DLL_PROCESS_DETACH:
        // Process exit arrives here as well as FreeLibrary; the two are not told apart.
        CallInitRoutines(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;

    for (int i = 0; i < g_cTemplates; ++i)
    {
        if (!g_Templates[i].IsClassID(rclsid))
            continue;
        CClassFactory *pFactory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!pFactory)
            return E_OUTOFMEMORY;
        // This reference belongs to the caller, who ends the factory's life by releasing it.
        pFactory->AddRef();
        *ppv = static_cast<IClassFactory *>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return (CClassFactory::LockCount() > 0 || CUnknown::ObjectsActive() != 0) ? S_FALSE : S_OK;
}
