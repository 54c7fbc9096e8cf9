// A module built on the DLL support exactly as QRXSnap.ax is (same exports' wiring, same
// registration records and names, same class identifiers), whose rows create a trivial object
// instead of the filter and the page.
#include "DllEntry.h"
#include "DllSetup.h"
#include "ModuleState.h"
#include "SnapshotSetup.h"
#include "TestModule.h"
#include "qrxsnap.h"

#include <new>

namespace
{
volatile LONG g_nCreateMode = CREATE_NORMAL;
volatile LONG g_cCreateCalls = 0;
// Index 0 counts the calls with bLoading false, index 1 those with it true.
LONG g_acInitCalls[2] = {0, 0};
GUID g_clsidLastInit = GUID_NULL;
PFN_DETACH_OBSERVER g_pfnDetachObserver = nullptr;

// Passing the outer unknown to CUnknown lets the object be aggregated. It reports the filter's
// class identifier even when it was created through the page's row.
class CTestObject : public CUnknown, public IPersist
{
public:
    explicit CTestObject(IUnknown *pUnkOuter) : CUnknown(TEXT("Test object"), pUnkOuter) {}

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetClassID(CLSID *pClsid) override
    {
        if (!pClsid)
            return E_POINTER;
        *pClsid = CLSID_SnapshotFilter;
        return S_OK;
    }

    static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT *phr)
    {
        // Counted before the mode is looked at, so creations that fail are included.
        InterlockedIncrement(&g_cCreateCalls);
        switch (g_nCreateMode)
        {
        // *phr is left as the caller set it, which makes this a null object without an error.
        case CREATE_NULL_OK:
            return nullptr;
        case CREATE_NULL_FAILED:
            *phr = E_ACCESSDENIED;
            return nullptr;
        // Goes on to create the object, so the caller receives one together with a failure code
        // and has to dispose of it.
        case CREATE_OBJECT_FAILED:
            *phr = E_ACCESSDENIED;
            break;
        default:
            break;
        }
        CTestObject *pObject = new (std::nothrow) CTestObject(pUnkOuter);
        if (!pObject)
            *phr = E_OUTOFMEMORY;
        return pObject;
    }
};

// Counts the call and records the class before the observer runs. The observer hears of unloading
// only, when this module's counters are about to become unreachable, so it must belong to code
// that is still loaded.
void CALLBACK TestInit(BOOL bLoading, const CLSID *pclsid)
{
    ++g_acInitCalls[bLoading ? 1 : 0];
    g_clsidLastInit = *pclsid;
    if (!bLoading && g_pfnDetachObserver)
        g_pfnDetachObserver(bLoading, pclsid);
}
} // namespace

// Only the filter's row names TestInit, so the page adds nothing to the init counts.
const CFactoryTemplate g_Templates[] = {
    {SNAPSHOT_FILTER_NAME, &CLSID_SnapshotFilter, CTestObject::CreateInstance, TestInit, &sudSnapshotFilter},
    {SNAPSHOT_PAGE_NAME, &CLSID_SnapshotFormatPage, CTestObject::CreateInstance, nullptr, nullptr},
};
const int g_cTemplates = int(sizeof(g_Templates) / sizeof(g_Templates[0]));

extern "C" void WINAPI TestModule_SetCreateMode(LONG mode)
{
    InterlockedExchange(&g_nCreateMode, mode);
}

extern "C" LONG WINAPI TestModule_CreateCalls()
{
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&g_cCreateCalls, 0, 0);
}

extern "C" LONG WINAPI TestModule_ObjectsActive()
{
    return CUnknown::ObjectsActive();
}

extern "C" HINSTANCE WINAPI TestModule_Instance()
{
    return g_hInst;
}

extern "C" DWORD WINAPI TestModule_Platform()
{
    return g_amPlatform;
}

// pLastClsid may be null. It receives the class of the latest call of either kind, whichever count
// is asked for.
extern "C" LONG WINAPI TestModule_InitCalls(BOOL bLoading, GUID *pLastClsid)
{
    if (pLastClsid)
        *pLastClsid = g_clsidLastInit;
    return g_acInitCalls[bLoading ? 1 : 0];
}

// Null switches the observer off.
extern "C" void WINAPI TestModule_SetDetachObserver(PFN_DETACH_OBSERVER pfn)
{
    g_pfnDetachObserver = pfn;
}

extern "C" void WINAPI TestModule_SetFilterMapperCreator(PFN_TEST_CREATE_MAPPER pfn)
{
    SetFilterMapperCreator(pfn);
}
