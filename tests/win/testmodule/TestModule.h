// TestModule.h - the test module's own exports, for the tests that load it.
#ifndef QRX_TESTS_TESTMODULE_H
#define QRX_TESTS_TESTMODULE_H

#include <windows.h>

// How the creation function of both rows behaves.
enum TestCreateMode
{
    CREATE_NORMAL = 0,          // an object, S_OK
    CREATE_NULL_OK = 1,         // no object, result left S_OK
    CREATE_NULL_FAILED = 2,     // no object, E_ACCESSDENIED
    CREATE_OBJECT_FAILED = 3,   // an object together with E_ACCESSDENIED
};

typedef void(WINAPI *PFN_TEST_SET_CREATE_MODE)(LONG mode);
typedef LONG(WINAPI *PFN_TEST_COUNT)();
typedef HINSTANCE(WINAPI *PFN_TEST_INSTANCE)();
typedef DWORD(WINAPI *PFN_TEST_PLATFORM)();
typedef LONG(WINAPI *PFN_TEST_INIT_CALLS)(BOOL bLoading, GUID *pLastClsid);
typedef void(WINAPI *PFN_DETACH_OBSERVER)(BOOL bLoading, const CLSID *pclsid);
typedef void(WINAPI *PFN_TEST_SET_DETACH_OBSERVER)(PFN_DETACH_OBSERVER pfn);
typedef HRESULT (*PFN_TEST_CREATE_MAPPER)(REFCLSID rclsid, REFIID riid, void **ppv);
typedef void(WINAPI *PFN_TEST_SET_MAPPER_CREATOR)(PFN_TEST_CREATE_MAPPER pfn);

#endif // QRX_TESTS_TESTMODULE_H
