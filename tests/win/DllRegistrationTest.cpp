// Registration through the test module's DllRegisterServer / DllUnregisterServer, with the
// filter mapper replaced by recording doubles and HKEY_CLASSES_ROOT redirected into a scratch
// key of this process, so that the shared prefix is left as it was.
#include "RecordingMapper.h"
#include "TestModule.h"
#include "TestModuleLoader.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace
{
// Relative to HKEY_CLASSES_ROOT. With that root redirected, the same strings also open the keys
// directly below m_hScratch.
const char FILTER_KEY[] = "CLSID\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}";
const char PAGE_KEY[] = "CLSID\\{5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}";
// A mapper answer that counts as success: MapperFailures expects S_OK when RegisterFilter returns
// it during registration and when UnregisterFilter returns it during unregistration.
const HRESULT HR_NO_ENTRY = HRESULT(0x80070002);

struct RegValue
{
    LONG lErr = ERROR_FILE_NOT_FOUND;
    DWORD dwType = REG_NONE;
    std::string data; // raw bytes, terminator included
};

// A null pszValue reads the key's default value. Data longer than the 1024-byte buffer ends in an
// error code with data left empty, not in a cut value.
RegValue ReadValue(HKEY hRoot, const char *pszKey, const char *pszValue)
{
    RegValue value;
    HKEY hKey;
    value.lErr = RegOpenKeyExA(hRoot, pszKey, 0, KEY_READ, &hKey);
    if (value.lErr != ERROR_SUCCESS)
        return value;
    char buffer[1024];
    DWORD cb = sizeof(buffer);
    value.lErr = RegQueryValueExA(hKey, pszValue, nullptr, &value.dwType, reinterpret_cast<BYTE *>(buffer), &cb);
    // Takes the stored byte count rather than stopping at the first zero, so a REG_SZ written
    // without its terminator would compare unequal: "Both" must come back as five bytes.
    if (value.lErr == ERROR_SUCCESS)
        value.data.assign(buffer, cb);
    RegCloseKey(hKey);
    return value;
}

bool KeyExists(HKEY hRoot, const char *pszKey)
{
    HKEY hKey;
    if (RegOpenKeyExA(hRoot, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Every key, value name, type and value below hKey, one line each.
void DumpTree(HKEY hKey, const std::string &prefix, std::string &out)
{
    for (DWORD i = 0;; ++i)
    {
        char szName[256];
        // Both sizes are in-out: the call overwrites them with the lengths found. They are set
        // again on each turn, or a short entry would shrink the next buffer.
        DWORD cchName = sizeof(szName);
        BYTE data[1024];
        DWORD cbData = sizeof(data);
        DWORD dwType;
        if (RegEnumValueA(hKey, i, szName, &cchName, nullptr, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
        // The data goes in by its length, terminator included, so a changed type, text or size
        // alters the dump. A ThreadingModel line ends with "[ThreadingModel] 1 Both", a zero byte
        // and the line end.
        out += prefix + "[" + szName + "] " + std::to_string(dwType) + " " +
               std::string(reinterpret_cast<char *>(data), cbData) + "\n";
    }
    for (DWORD i = 0;; ++i)
    {
        char szName[256];
        DWORD cchName = sizeof(szName);
        if (RegEnumKeyExA(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY hSub;
        if (RegOpenKeyExA(hKey, szName, 0, KEY_READ, &hSub) != ERROR_SUCCESS)
            continue;
        out += prefix + szName + "\\\n";
        DumpTree(hSub, prefix + szName + "\\", out);
        RegCloseKey(hSub);
    }
}

// Googletest builds a new fixture for each test, so the module member is constructed anew, while
// the recording behind Script() is shared and must be reset. The redirection holds for the whole
// process, so the module's own registry calls are caught by it as well.
class DllRegistration : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_module.Get(), nullptr);
        const std::string scratch = "Software\\QRXSnapTests\\Registration-" + std::to_string(GetCurrentProcessId());
        // Left behind by a run that was killed, whose process id has come round again.
        RegDeleteTreeA(HKEY_CURRENT_USER, scratch.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_hScratch, nullptr),
                  ERROR_SUCCESS);
        m_scratchPath = scratch;
        ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, m_hScratch), ERROR_SUCCESS);
        // Registration must land in the scratch key, never in the shared prefix's classes.
        HKEY hProbe;
        // Written through HKEY_CLASSES_ROOT and looked up through the scratch handle: the key is
        // found there only if the redirection works.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Probe", 0, nullptr, 0, KEY_WRITE, nullptr, &hProbe, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hProbe);
        ASSERT_TRUE(KeyExists(m_hScratch, "Probe"));
        // Tests compare the whole dump with an empty string, so the probe must not stay behind.
        RegDeleteKeyA(m_hScratch, "Probe");

        Script() = MapperScript{};
        m_module.Export<PFN_TEST_SET_MAPPER_CREATOR>("TestModule_SetFilterMapperCreator")(CreateRecordingMapper);
        char szPath[MAX_PATH];
        m_modulePath.assign(szPath, GetModuleFileNameA(m_module.Get(), szPath, MAX_PATH));
        m_modulePath.push_back('\0');
    }
    // Googletest runs this even when SetUp stopped at a failed assertion, so the scratch handle
    // may still be null. The redirection is lifted first, while the key behind it is still open;
    // the tree is deleted last, through its real path.
    void TearDown() override
    {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (m_hScratch)
        {
            RegCloseKey(m_hScratch);
            RegDeleteTreeA(HKEY_CURRENT_USER, m_scratchPath.c_str());
        }
        EXPECT_EQ(Script().cLiveMappers, 0) << "the mapper is released";
        EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
    }

    void ExpectServerEntries(const char *pszKey, const char *pszName)
    {
        SCOPED_TRACE(pszKey);
        RegValue name = ReadValue(m_hScratch, pszKey, nullptr);
        // A failed assertion leaves this helper but not the calling test, which goes on to its
        // next check.
        ASSERT_EQ(name.lErr, ERROR_SUCCESS);
        EXPECT_EQ(name.dwType, DWORD(REG_SZ));
        EXPECT_EQ(name.data, std::string(pszName) + '\0');
        const std::string server = std::string(pszKey) + "\\InprocServer32";
        RegValue path = ReadValue(m_hScratch, server.c_str(), nullptr);
        EXPECT_EQ(path.dwType, DWORD(REG_SZ));
        EXPECT_EQ(path.data, m_modulePath);
        RegValue model = ReadValue(m_hScratch, server.c_str(), "ThreadingModel");
        EXPECT_EQ(model.dwType, DWORD(REG_SZ));
        EXPECT_EQ(model.data, std::string("Both", 5));
    }

    std::string Dump()
    {
        std::string out;
        DumpTree(m_hScratch, "", out);
        return out;
    }

    LoadedModule m_module{ExecutableDirectory() + "qrx_test_module.dll"};
    HKEY m_hScratch = nullptr;
    std::string m_scratchPath;
    std::string m_modulePath; // with its terminator, as stored
};

// The order matters: the old entry is unregistered before the new one is written. With this mapper
// the pins travel inside the single RegisterFilter call, hence the indented lines.
const std::vector<std::string> MAPPER2_REGISTRATION = {
    "create FilterMapper2",
    "UnregisterFilter (null) (null) {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}",
    "RegisterFilter {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Tarvessen Zemvo SnapShot (null) (null) (null) v1 merit "
    "0x00200000 pins 2",
    "  pin Input 0 0 0 0 GUID_NULL Output MEDIATYPE_Video/GUID_NULL",
    "  pin Output 0 1 0 0 GUID_NULL Input MEDIATYPE_Video/GUID_NULL",
};

TEST_F(DllRegistration, WritesServerEntriesAndTheFilterEntry)
{
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    ExpectServerEntries(FILTER_KEY, "Tarvessen Zemvo SnapShot");
    ExpectServerEntries(PAGE_KEY, "Tarvessen Zemvo SnapShot Property Page");
    EXPECT_EQ(Script().calls, MAPPER2_REGISTRATION) << "only the filter has a database entry";
    // S_FALSE is CoInitializeEx's answer on a thread where COM is already initialised; S_OK would
    // mean the mapper was created without it.
    EXPECT_EQ(Script().hrApartmentAtCreation, S_FALSE) << "COM initialised for the registration";
}

TEST_F(DllRegistration, OlderMapperWhenTheFirstCannotBeCreated)
{
    Script().hrCreateMapper2 = REGDB_E_CLASSNOTREG;
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    const std::vector<std::string> expected = {
        "create FilterMapper2",
        "create FilterMapper",
        "UnregisterFilter {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}",
        "RegisterFilter {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Tarvessen Zemvo SnapShot 0x00200000",
        "RegisterPin {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Input 0 0 0 0 GUID_NULL Output",
        "RegisterPinType {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Input MEDIATYPE_Video GUID_NULL",
        "RegisterPin {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Output 0 1 0 0 GUID_NULL Input",
        "RegisterPinType {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31} Output MEDIATYPE_Video GUID_NULL",
    };
    EXPECT_EQ(Script().calls, expected);
    ExpectServerEntries(FILTER_KEY, "Tarvessen Zemvo SnapShot");

    // Clears the record but not the scripted failure, so unregistration has to fall back to the
    // older mapper too.
    Script().calls.clear();
    ASSERT_EQ(m_module.UnregisterServer(), S_OK);
    const std::vector<std::string> unregistration = {
        "create FilterMapper2",
        "create FilterMapper",
        "UnregisterFilter {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}",
    };
    EXPECT_EQ(Script().calls, unregistration);
    EXPECT_FALSE(KeyExists(m_hScratch, FILTER_KEY));
}

TEST_F(DllRegistration, OlderMapperWalkEndsAtTheFirstFailure)
{
    // cCalls includes the UnregisterFilter that precedes registration and the failing call itself.
    // For RegisterPin, the calls UnregisterFilter, RegisterFilter and RegisterPin make 3; with the
    // two creations that is 5 records, with no pin type and no second pin.
    static const struct
    {
        const char *label;
        HRESULT MapperScript::*field;
        size_t cCalls; // after the two creations
    } cases[] = {
        {"RegisterFilter", &MapperScript::hrRegisterFilter, 2},
        {"RegisterPin", &MapperScript::hrRegisterPin, 3},
        {"RegisterPinType", &MapperScript::hrRegisterPinType, 4},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        Script() = MapperScript{};
        Script().hrCreateMapper2 = REGDB_E_CLASSNOTREG;
        Script().*c.field = E_ACCESSDENIED;
        EXPECT_EQ(m_module.RegisterServer(), E_ACCESSDENIED);
        EXPECT_EQ(Script().calls.size(), 2 + c.cCalls);
    }
}

TEST_F(DllRegistration, MapperFailures)
{
    static const struct
    {
        const char *label;
        BOOL bRegister;
        // hrCreate1 comes into play only when hrCreate2 is a failure, since the older mapper is
        // the fallback.
        HRESULT hrCreate2, hrCreate1, hrUnregister, hrRegister;
        HRESULT hrExpected;
        // True after a failed unregistration: the class keys stay when the mapper refuses, and the
        // call can be repeated. Register rows expect true whatever the mapper says.
        bool bServerKeysAfter;
    } cases[] = {
        {"register, no mapper at all", TRUE, REGDB_E_CLASSNOTREG, E_NOINTERFACE, HR_NO_ENTRY, S_OK, E_NOINTERFACE, true},
        {"register, RegisterFilter fails", TRUE, S_OK, S_OK, HR_NO_ENTRY, E_FAIL, E_FAIL, true},
        {"register, RegisterFilter finds no entry", TRUE, S_OK, S_OK, HR_NO_ENTRY, HR_NO_ENTRY, S_OK, true},
        {"register, UnregisterFilter's failure replaced", TRUE, S_OK, S_OK, E_FAIL, S_OK, S_OK, true},
        {"unregister, no entry", FALSE, S_OK, S_OK, HR_NO_ENTRY, S_OK, S_OK, false},
        {"unregister, UnregisterFilter fails", FALSE, S_OK, S_OK, E_ACCESSDENIED, S_OK, E_ACCESSDENIED, true},
        {"unregister, no mapper at all", FALSE, REGDB_E_CLASSNOTREG, E_NOINTERFACE, S_OK, S_OK, E_NOINTERFACE, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        Script() = MapperScript{};
        // Puts the keys in place before failures are scripted, so the unregister rows have
        // something to remove or keep.
        ASSERT_EQ(m_module.RegisterServer(), S_OK);
        Script().hrCreateMapper2 = c.hrCreate2;
        Script().hrCreateMapper = c.hrCreate1;
        Script().hrUnregisterFilter = c.hrUnregister;
        Script().hrRegisterFilter = c.hrRegister;
        // In the row where UnregisterFilter fails during registration, its E_FAIL is overwritten
        // by RegisterFilter's S_OK; in the unregister direction the same call's failure is the
        // result.
        EXPECT_EQ(c.bRegister ? m_module.RegisterServer() : m_module.UnregisterServer(), c.hrExpected);
        EXPECT_EQ(KeyExists(m_hScratch, FILTER_KEY), c.bServerKeysAfter);
        EXPECT_EQ(KeyExists(m_hScratch, PAGE_KEY), c.bServerKeysAfter);
        Script() = MapperScript{};
        ASSERT_EQ(m_module.UnregisterServer(), S_OK);
    }
}

TEST_F(DllRegistration, RegisteringTwiceEqualsOnce)
{
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    const std::string once = Dump();
    Script().calls.clear();
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    EXPECT_EQ(Dump(), once);
    EXPECT_EQ(Script().calls, MAPPER2_REGISTRATION) << "the entry is unregistered before it is registered again";
}

TEST_F(DllRegistration, UnregisteringWhatWasNeverRegisteredSucceeds)
{
    ASSERT_EQ(m_module.UnregisterServer(), S_OK);
    EXPECT_EQ(Dump(), "") << "nothing written";
    ASSERT_EQ(m_module.UnregisterServer(), S_OK);
}

TEST_F(DllRegistration, UnregisteringRemovesSubkeysAddedLater)
{
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    // RegCreateKeyExA creates missing levels on the way, so "Extra\Deeper" adds two keys. A plain
    // RegDeleteKey refuses a key that has subkeys, so removal has to work from the bottom up.
    for (const char *psz : {"\\InprocServer32\\Extra\\Deeper", "\\Implemented Categories\\{00000000-0000-0000-0000-"
                                                                "000000000001}",
                            "\\ProgID"})
    {
        HKEY hKey;
        ASSERT_EQ(RegCreateKeyExA(m_hScratch, (std::string(FILTER_KEY) + psz).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                  &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
    ASSERT_EQ(m_module.UnregisterServer(), S_OK);
    // The parent CLSID key remains: registration created it, and unregistration takes away just
    // the two class keys below.
    EXPECT_EQ(Dump(), "CLSID\\\n") << "both class keys gone, each with everything below";
}

// A subkey whose name has no narrow form cannot be removed through its narrow name: removal
// must step over it and end, rather than try it again for ever.
TEST_F(DllRegistration, UnregisteringGivesUpOnASubkeyItCannotRemove)
{
    ASSERT_EQ(m_module.RegisterServer(), S_OK);
    // sizeof counts the terminator, and leaving it in would end the path at that point for
    // RegCreateKeyExW, so the subkey would never be created.
    const std::wstring filterKey(FILTER_KEY, FILTER_KEY + sizeof(FILTER_KEY) - 1);
    HKEY hKey;
    ASSERT_EQ(RegCreateKeyExW(m_hScratch, (filterKey + L"\\\x4E2D\x6587").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);

    auto done = std::async(std::launch::async, [this] { return m_module.UnregisterServer(); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
    {
        ADD_FAILURE() << "unregistration does not end";
        // A future from std::async waits for its task when destroyed, so merely returning would
        // hang here as well. The process is ended instead; the scratch key it leaves is swept by a
        // later SetUp with the same process id.
        TerminateProcess(GetCurrentProcess(), 3);
    }
    EXPECT_EQ(done.get(), S_OK);
    EXPECT_FALSE(KeyExists(m_hScratch, (std::string(FILTER_KEY) + "\\InprocServer32").c_str()))
        << "what could be removed is gone";
    EXPECT_FALSE(KeyExists(m_hScratch, PAGE_KEY)) << "the next row is still removed";
}

// A module whose path does not fit MAX_PATH would be registered under a cut path that no one can
// load: registration refuses before writing anything.
TEST_F(DllRegistration, RefusesAModulePathThatDoesNotFit)
{
    WCHAR wszTemp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, wszTemp), 0u);
    std::wstring dir = std::wstring(L"\\\\?\\") + wszTemp + L"qrx-long-path-" + std::to_wstring(GetCurrentProcessId());
    std::vector<std::wstring> created;
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    created.push_back(dir);
    // Each turn adds 41 characters, a separator and a 40-character name, until the path has at
    // least 300, well past MAX_PATH's 260. CreateDirectoryW makes one level at a time, so each
    // level is created and noted for removal.
    while (dir.size() < 300)
    {
        dir += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        created.push_back(dir);
    }
    const std::wstring copy = dir + L"\\qrx_test_module.dll";
    WCHAR wszOriginal[MAX_PATH];
    GetModuleFileNameW(m_module.Get(), wszOriginal, MAX_PATH);
    ASSERT_TRUE(CopyFileW(wszOriginal, copy.c_str(), FALSE));

    HMODULE hLong = LoadLibraryW(copy.c_str());
    if (hLong)
    {
        auto pfnSetCreator = reinterpret_cast<PFN_TEST_SET_MAPPER_CREATOR>(
            reinterpret_cast<void *>(GetProcAddress(hLong, "TestModule_SetFilterMapperCreator")));
        pfnSetCreator(CreateRecordingMapper);
        auto pfnRegister =
            reinterpret_cast<PFN_DLL_VOID>(reinterpret_cast<void *>(GetProcAddress(hLong, "DllRegisterServer")));
        EXPECT_EQ(pfnRegister(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
        EXPECT_EQ(Dump(), "") << "nothing written";
        EXPECT_TRUE(Script().calls.empty()) << "no mapper asked";
        // A DLL file cannot be deleted while it is loaded, so this comes before the clean-up.
        FreeLibrary(hLong);
    }
    else
    {
        ADD_FAILURE() << "cannot load the module from a long path: " << GetLastError();
    }
    DeleteFileW(copy.c_str());
    // Deepest first, as RemoveDirectoryW takes only empty directories.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        RemoveDirectoryW(it->c_str());
}

// The registration's own COM initialisation is balanced, and only that: a thread that was in an
// apartment before stays in it.
TEST_F(DllRegistration, LeavesTheThreadsApartmentAsItWas)
{
    // Reading hrProbeAfter: S_OK means the thread had no apartment left, RPC_E_CHANGED_MODE that
    // it is still single-threaded, S_FALSE that it is still multithreaded. One CoUninitialize too
    // many would turn the last two into S_OK.
    static const struct
    {
        const char *label;
        DWORD dwInit; // ~0: no COM on the thread
        HRESULT hrAtMapper;
        HRESULT hrProbeAfter; // CoInitializeEx(MTA) afterwards
    } cases[] = {
        {"no apartment", ~0u, S_FALSE, S_OK},
        {"single-threaded apartment", COINIT_APARTMENTTHREADED, S_FALSE, RPC_E_CHANGED_MODE},
        {"multithreaded apartment", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, S_FALSE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        Script() = MapperScript{};
        HRESULT hrRegister = E_UNEXPECTED, hrProbe = E_UNEXPECTED;
        // Apartments belong to threads, so each row runs on a fresh one without earlier COM state.
        std::thread worker([&] {
            if (c.dwInit != ~0u)
                CoInitializeEx(nullptr, c.dwInit);
            hrRegister = m_module.RegisterServer();
            hrProbe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            // CoUninitialize balances successful calls only, S_FALSE included; after
            // RPC_E_CHANGED_MODE it would take down the apartment the row set up.
            if (SUCCEEDED(hrProbe))
                CoUninitialize();
            if (c.dwInit != ~0u)
                CoUninitialize();
        });
        worker.join();
        EXPECT_EQ(hrRegister, S_OK);
        EXPECT_EQ(Script().hrApartmentAtCreation, c.hrAtMapper);
        EXPECT_EQ(hrProbe, c.hrProbeAfter);
    }
}
} // namespace
