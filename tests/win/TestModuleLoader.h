// TestModuleLoader.h - loads a module built beside the test executable (or at an absolute path)
// and finds its exports.
#ifndef QRX_TESTS_TESTMODULELOADER_H
#define QRX_TESTS_TESTMODULELOADER_H

#include <windows.h>

#include <string>

typedef HRESULT(STDAPICALLTYPE *PFN_DLL_GET_CLASS_OBJECT)(REFCLSID, REFIID, void **);
typedef HRESULT(STDAPICALLTYPE *PFN_DLL_VOID)();

// The directory of the running executable, with a trailing backslash.
inline std::string ExecutableDirectory()
{
    char szPath[MAX_PATH];
    const DWORD cch = GetModuleFileNameA(nullptr, szPath, MAX_PATH);
    std::string path(szPath, cch);
    return path.substr(0, path.find_last_of("\\/") + 1);
}

class LoadedModule
{
public:
    explicit LoadedModule(const std::string &path) : m_hModule(LoadLibraryA(path.c_str())) {}
    ~LoadedModule() { Unload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

    HMODULE Get() const { return m_hModule; }
    void Unload()
    {
        if (m_hModule)
            FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
    template <class Fn> Fn Export(const char *pszName) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m_hModule, pszName)));
    }

    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void **ppv) const
    {
        return Export<PFN_DLL_GET_CLASS_OBJECT>("DllGetClassObject")(rclsid, riid, ppv);
    }
    HRESULT CanUnloadNow() const { return Export<PFN_DLL_VOID>("DllCanUnloadNow")(); }
    HRESULT RegisterServer() const { return Export<PFN_DLL_VOID>("DllRegisterServer")(); }
    HRESULT UnregisterServer() const { return Export<PFN_DLL_VOID>("DllUnregisterServer")(); }

private:
    HMODULE m_hModule;
};

// A reference count read without changing it.
inline ULONG RefCount(IUnknown *pUnk)
{
    pUnk->AddRef();
    return pUnk->Release();
}

#endif // QRX_TESTS_TESTMODULELOADER_H
