/* A client written in C, as C programs use the public header: only <windows.h>, <dshow.h> and
 * qrxsnap.h, COBJMACROS calls through lpVtbl, the identifiers the header defines. It loads the
 * module, creates the filter through its class factory and drives ISnapshotControl,
 * ISnapshotPush and IPersistStream. Exit code 0 when every check held; each failure prints its line. */
#define COBJMACROS
#include <dshow.h>
#include <windows.h>

#include "qrxsnap.h"

#include <stdio.h>

/* Counts failed checks over the whole run and decides the exit code at the end. */
static int g_failures;

/* Evaluates the condition once, prints its source text on failure and carries on. A missing
   pointer therefore needs its own test after the CHECK wherever later calls depend on it. The
   do-while form makes the macro a single statement, so it also works in an if without braces. */
#define CHECK(cond)                                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(cond))                                                                                                   \
        {                                                                                                              \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #cond);                                                          \
            ++g_failures;                                                                                              \
        }                                                                                                              \
    } while (0)

/* The calling convention has to match the exported functions, or 32-bit calls through these
   pointers would upset the stack. */
typedef HRESULT(STDAPICALLTYPE *GET_CLASS_OBJECT)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *DLL_INSTALL)(BOOL, LPCWSTR);

const IID *SecondUnitInterfaceId(void);

int main(void)
{
    HMODULE hModule;
    GET_CLASS_OBJECT pfnGetClassObject;
    DLL_INSTALL pfnInstall;
    IClassFactory *pFactory = NULL;
    IBaseFilter *pFilter = NULL;
    ISnapshotControl *pSnap = NULL;
    ISnapshotControl2 *pSnap2 = NULL;
    ISnapshotPush *pPush = NULL;
    SNAPSHOT_PUSH_COUNTERS counters;
    BOOL bShow = FALSE;
    IPersistStream *pPersist = NULL;
    FILTER_STATE state = State_Running;
    AM_MEDIA_TYPE *pmt = NULL;
    /* Not null on purpose, so that the NULL found later must have been written by GetUpstreamPin. */
    IPin *pPin = (IPin *)1;
    /* Odd starting values reveal whether a failing call leaves its output arguments alone. */
    LONG cb = 12345, w = -1, h = -1;
    BYTE buffer[16];
    CLSID clsid;
    ULARGE_INTEGER size;

    CHECK(SUCCEEDED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED)));
    hModule = LoadLibraryA(QRX_MODULE_PATH);
    CHECK(hModule != NULL);
    if (!hModule)
        return 1;
    pfnGetClassObject = (GET_CLASS_OBJECT)GetProcAddress(hModule, "DllGetClassObject");
    CHECK(pfnGetClassObject != NULL);
    /* Compares addresses, not contents: both units must refer to one and the same object. */
    CHECK(SecondUnitInterfaceId() == &IID_ISnapshotControl);
    /* Only "user" (or nothing, after DllRegisterServer) is a command line DllInstall knows. */
    pfnInstall = (DLL_INSTALL)GetProcAddress(hModule, "DllInstall");
    CHECK(pfnInstall != NULL);
    if (pfnInstall)
    {
        CHECK(pfnInstall(TRUE, L"machine") == E_INVALIDARG);
        CHECK(pfnInstall(TRUE, NULL) == S_OK);
    }
    CHECK(pfnGetClassObject(&CLSID_SnapshotFilter, &IID_IClassFactory, (void **)&pFactory) == S_OK);
    if (!pFactory)
        return 1;
    CHECK(IClassFactory_CreateInstance(pFactory, NULL, &IID_IBaseFilter, (void **)&pFilter) == S_OK);
    /* The filter exists on its own now, so the factory is released whether or not creation worked. */
    IClassFactory_Release(pFactory);
    if (!pFilter)
        return 1;
    CHECK(IBaseFilter_QueryInterface(pFilter, &IID_ISnapshotControl, (void **)&pSnap) == S_OK);
    if (!pSnap)
        return 1;

    /* state starts as State_Running, so a call that writes nothing would fail this check. */
    CHECK(ISnapshotControl_GetFilterState(pSnap, &state) == S_OK && state == State_Stopped);
    /* Before any format is set the filter still returns a type, the empty one with GUID_NULL as
       its major type. */
    CHECK(pSnap->lpVtbl->GetFormat(pSnap, &pmt) == S_OK && pmt && IsEqualGUID(&pmt->majortype, &GUID_NULL));
    CHECK(ISnapshotControl_GetUpstreamPin(pSnap, &pPin) == S_OK && pPin == NULL);
    /* Passing no buffer asks for the size only. Without a picture that fails too, and cb keeps its
       12345. */
    CHECK(ISnapshotControl_GetSnapshot(pSnap, &cb, NULL) == E_FAIL && cb == 12345);
    CHECK(ISnapshotControl_GetSnapshot(pSnap, &cb, buffer) == E_FAIL);
    CHECK(ISnapshotControl_GetVideoSize(pSnap, &w, &h) == E_FAIL && w == -1 && h == -1);
    CHECK(ISnapshotControl_SetFormat(pSnap, NULL) == S_OK);

    /* The extended interface's C form: same object, its own vtable after the inherited slots. */
    CHECK(ISnapshotControl_QueryInterface(pSnap, &IID_ISnapshotControl2, (void **)&pSnap2) == S_OK);
    if (pSnap2)
    {
        /* bShow starts as FALSE, so the TRUE has to come from the filter: the warning is on by
           default. */
        CHECK(ISnapshotControl2_GetFormatWarning(pSnap2, &bShow) == S_OK && bShow == TRUE);
        /* Calls an inherited method through the extended interface, which works only if the
           inherited slots come first and in the same order. */
        CHECK(ISnapshotControl2_GetFilterState(pSnap2, &state) == S_OK && state == State_Stopped);
        ISnapshotControl2_Release(pSnap2);
    }

    /* The push interface's C form: its slots after IUnknown's, its records and result codes. */
    CHECK(ISnapshotControl_QueryInterface(pSnap, &IID_ISnapshotPush, (void **)&pPush) == S_OK);
    if (pPush)
    {
        ZeroMemory(&counters, sizeof counters);
        /* cbSize tells the filter how large the caller's structure is, so it is set before the
           call. */
        counters.cbSize = sizeof counters;
        CHECK(ISnapshotPush_GetPushCounters(pPush, &counters) == S_OK && counters.ullRequestsServed == 0);
        /* No request was ever made, so the id 1 is unknown. */
        CHECK(ISnapshotPush_CancelImage(pPush, 1) == SNAPSHOT_E_NO_REQUEST);
        /* S_FALSE reports that no callback was registered, without treating it as an error. */
        CHECK(ISnapshotPush_UnregisterCallback(pPush) == S_FALSE);
        ISnapshotPush_Release(pPush);
    }

    CHECK(ISnapshotControl_QueryInterface(pSnap, &IID_IPersistStream, (void **)&pPersist) == S_OK);
    if (pPersist)
    {
        CHECK(IPersistStream_GetClassID(pPersist, &clsid) == S_OK && IsEqualCLSID(&clsid, &CLSID_SnapshotFilter));
        CHECK(IPersistStream_GetSizeMax(pPersist, &size) == S_OK && size.QuadPart == 72);
        /* SetFormat with NULL was called above, and the filter still sees nothing that needs
           saving. */
        CHECK(IPersistStream_IsDirty(pPersist) == S_FALSE);
        IPersistStream_Release(pPersist);
    }

    /* All these interfaces belong to one object, so this reference must go first for the filter's
       last Release to return 0. */
    ISnapshotControl_Release(pSnap);
    CHECK(IBaseFilter_Release(pFilter) == 0);
    CoUninitialize();
    printf("%d failures\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
