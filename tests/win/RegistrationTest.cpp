// The module as a user installs it: registered and unregistered by the real regsvr32 (of the
// module's own bitness) in a Wine prefix made for this test alone, then read back from the
// registry, the filter mapper, the category enumeration and COM, as an application sees them.
#include "qrxsnap.h"
#include "ProcessStart.h"

#include <windows.h>
#include <dshow.h>
#include <ocidl.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// This path and the two below are relative to HKEY_CLASSES_ROOT.
const char FILTER_KEY[] = "CLSID\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}";
const char PAGE_KEY[] = "CLSID\\{5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}";
// The filter's CLSID again, here as an Instance entry below another class. It is separate from the
// server key, so the tests check its removal on its own.
const char INSTANCE_KEY[] =
    "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}";

std::string ModulePath()
{
    return QRX_MODULE_PATH;
}

// Runs a program and gives its exit code.
DWORD RunProgram(const std::string &command)
{
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
    // terminator.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    DWORD dwStartError = ERROR_SUCCESS;
    const auto start = [&] {
        return CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    };
    if (!StartProcessRetried(start, command.c_str(), &dwStartError))
    {
        ADD_FAILURE() << "cannot start " << command << ": error " << dwStartError;
        // ~0u can't be mistaken for success, as callers compare the exit code with 0.
        return ~0u;
    }
    // Keeps this value if the program has not ended after 60 seconds. The code is read only after
    // the wait succeeds, since a running process would report STILL_ACTIVE.
    DWORD dwExit = ~0u;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &dwExit);
    else
        ADD_FAILURE() << command << " did not finish";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwExit;
}

// The 32-bit regsvr32 lives in syswow64 on 64-bit Windows.
std::string Regsvr32(bool b32Bit)
{
    char szSystem[MAX_PATH];
    // GetSystemWow64DirectoryA returns 0 on 32-bit Windows, which has no such directory; the plain
    // system directory is then the right one.
    if (!b32Bit || !GetSystemWow64DirectoryA(szSystem, MAX_PATH))
        GetSystemDirectoryA(szSystem, MAX_PATH);
    return std::string(szSystem) + "\\regsvr32.exe";
}

const bool THIS_IS_32_BIT = sizeof(void *) == 4;

// regsvr32 of the module's bitness.
DWORD RunRegsvr32(bool bUnregister, const std::string &module = ModulePath(), bool b32Bit = THIS_IS_32_BIT)
{
    // Both paths are quoted because they may hold spaces. /s suppresses the message boxes, which
    // would otherwise wait for a click until RunProgram's time limit ran out.
    return RunProgram("\"" + Regsvr32(b32Bit) + "\" /s " + (bUnregister ? "/u " : "") + "\"" + module + "\"");
}

} // namespace

// Stands outside the unnamed namespace to have external linkage, so other source files can call
// it.
DWORD RunModuleRegsvr32(bool bUnregister)
{
    return RunRegsvr32(bUnregister);
}

namespace
{
void Register()
{
    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    ASSERT_EQ(RunRegsvr32(false), 0u) << "regsvr32 " << ModulePath();
}

void Unregister()
{
    ASSERT_EQ(RunRegsvr32(true), 0u) << "regsvr32 /u " << ModulePath();
}

// samView takes KEY_WOW64_64KEY or KEY_WOW64_32KEY to pick a registry view; 0 means the view of
// this process.
bool KeyExists(const char *pszKey, REGSAM samView = 0)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, KEY_READ | samView, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Data with terminator, or "<missing>".
std::string ReadString(const char *pszKey, const char *pszValue, DWORD *pType = nullptr, REGSAM samView = 0)
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, KEY_READ | samView, &hKey) != ERROR_SUCCESS)
        return "<missing>";
    // A value longer than this makes the query fail, so it reads as "<missing>" as well.
    char buffer[1024];
    DWORD cb = sizeof(buffer), dwType = 0;
    const LONG lErr = RegQueryValueExA(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE *>(buffer), &cb);
    RegCloseKey(hKey);
    // A value that is absent from an existing key sets the type to 0; when the key itself can't be
    // opened, *pType keeps its old content.
    if (pType)
        *pType = dwType;
    // Built from the byte count, not up to the first null, so the stored terminator is part of the
    // result: "Both" comes back as 5 bytes. Expected strings must therefore carry a '\0' too.
    return lErr == ERROR_SUCCESS ? std::string(buffer, cb) : "<missing>";
}

// Appends the values of a key first, then each subkey with everything below it. The prefix grows
// with the depth, so a line shows its whole path: the string value ThreadingModel below
// InprocServer32 reads "InprocServer32\[ThreadingModel] 1 Both" after the indent, 1 being REG_SZ.
void DumpTree(HKEY hKey, const std::string &prefix, std::string &out)
{
    for (DWORD i = 0;; ++i)
    {
        char szName[256];
        // Both sizes are in/out: the call overwrites them with the lengths found, so they must be
        // set to the full buffer again for each value.
        DWORD cchName = sizeof(szName);
        BYTE data[4096];
        DWORD cbData = sizeof(data), dwType;
        if (RegEnumValueA(hKey, i, szName, &cchName, nullptr, &dwType, data, &cbData) != ERROR_SUCCESS)
            break;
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

std::string DumpEntries()
{
    std::string out;
    for (const char *pszKey : {FILTER_KEY, PAGE_KEY, INSTANCE_KEY})
    {
        HKEY hKey;
        out += std::string(pszKey) + ":\n";
        // A key that can't be opened leaves just its heading in the dump.
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
            continue;
        DumpTree(hKey, "  ", out);
        RegCloseKey(hKey);
    }
    return out;
}

// Gives an empty string if the property is missing or is not a BSTR. The text is copied before
// VariantClear frees it.
std::wstring ReadBagString(IPropertyBag *pBag, const wchar_t *pwszName)
{
    VARIANT var;
    VariantInit(&var);
    std::wstring value;
    if (SUCCEEDED(pBag->Read(pwszName, &var, nullptr)) && var.vt == VT_BSTR)
        value = var.bstrVal;
    VariantClear(&var);
    return value;
}

// With several matches the name and merit are those read last; cMatches reveals the duplicates.
// bMeritRead tells a merit of 0 from one that was not read.
struct FoundFilter
{
    int cMatches = 0;
    std::wstring friendlyName;
    DWORD dwMerit = 0;
    bool bMeritRead = false;
};

// Walks monikers and collects those whose CLSID is the filter's.
FoundFilter Collect(IEnumMoniker *pEnum)
{
    FoundFilter found;
    // A null enumerator counts as no match: CreateClassEnumerator returns S_FALSE and no object
    // for an empty category.
    if (!pEnum)
        return found;
    WCHAR wszFilter[40];
    StringFromGUID2(CLSID_SnapshotFilter, wszFilter, 40);
    ComPtr<IMoniker> pMoniker;
    // ReleaseAndGetAddressOf drops the previous moniker before Next stores another; a plain
    // GetAddressOf would leak one per round.
    while (pEnum->Next(1, pMoniker.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        ComPtr<IPropertyBag> pBag;
        if (FAILED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void **>(pBag.GetAddressOf()))))
            continue;
        // Case is ignored because the hex digits of a CLSID may be stored in either case.
        if (_wcsicmp(ReadBagString(pBag.Get(), L"CLSID").c_str(), wszFilter) != 0)
            continue;
        ++found.cMatches;
        found.friendlyName = ReadBagString(pBag.Get(), L"FriendlyName");
        VARIANT var;
        VariantInit(&var);
        // The entry's filter data begins with its version and its merit.
        if (SUCCEEDED(pBag->Read(L"FilterData", &var, nullptr)) && var.vt == (VT_UI1 | VT_ARRAY) &&
            var.parray->rgsabound[0].cElements >= 8)
        {
            DWORD *pdw = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(var.parray, reinterpret_cast<void **>(&pdw))))
            {
                // The second DWORD, bytes 4 to 7, which is why at least 8 elements were required
                // above.
                found.dwMerit = pdw[1];
                found.bMeritRead = true;
                // Must come before VariantClear, which can't destroy an array that is still
                // locked.
                SafeArrayUnaccessData(var.parray);
            }
        }
        VariantClear(&var);
    }
    return found;
}

FoundFilter FindThroughMapper(DWORD dwMeritAtLeast)
{
    ComPtr<IFilterMapper2> pMapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void **>(pMapper.GetAddressOf()));
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr))
        return {};
    // One pair of major type and subtype, hence the count of 1 in the call; GUID_NULL leaves the
    // subtype open.
    const GUID inputTypes[2] = {MEDIATYPE_Video, GUID_NULL};
    ComPtr<IEnumMoniker> pEnum;
    hr = pMapper->EnumMatchingFilters(pEnum.GetAddressOf(), 0, FALSE, dwMeritAtLeast, TRUE, 1, inputTypes, nullptr,
                                      nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(hr, S_OK);
    return Collect(pEnum.Get());
}

FoundFilter FindInCategory()
{
    ComPtr<ICreateDevEnum> pDevEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  reinterpret_cast<void **>(pDevEnum.GetAddressOf()));
    EXPECT_EQ(hr, S_OK);
    if (FAILED(hr))
        return {};
    ComPtr<IEnumMoniker> pEnum;
    hr = pDevEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, pEnum.GetAddressOf(), 0);
    // SUCCEEDED instead of S_OK, since an empty category answers S_FALSE, a valid outcome after
    // unregistering.
    EXPECT_TRUE(SUCCEEDED(hr));
    return Collect(pEnum.Get());
}

// Gives each test COM on its own thread. Interface pointers are locals of the test bodies or
// helpers, so they are released before TearDown closes COM.
class Registration : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(Registration, UnregisteringAnUnregisteredModuleSucceeds)
{
    // The first call clears what an earlier test may have left registered; the second then meets a
    // module that is certainly unregistered.
    Unregister();
    Unregister();
    EXPECT_FALSE(KeyExists(FILTER_KEY));
    EXPECT_FALSE(KeyExists(PAGE_KEY));
    EXPECT_FALSE(KeyExists(INSTANCE_KEY));
}

// The module's path as Windows reports it once loaded by that name.
std::string LoadedPath(const std::string &module)
{
    std::string path = module;
    for (char &c : path)
        c = c == '/' ? '\\' : c;
    // Works only for a module of this process's bitness. If loading fails, the path with its
    // slashes turned into backslashes is the answer.
    HMODULE hModule = LoadLibraryA(module.c_str());
    if (hModule)
    {
        char szPath[MAX_PATH];
        path.assign(szPath, GetModuleFileNameA(hModule, szPath, MAX_PATH));
        FreeLibrary(hModule);
    }
    return path;
}

TEST_F(Registration, WritesServerKeysForBothClasses)
{
    Register();
    const std::string path = LoadedPath(ModulePath());

    static const struct
    {
        const char *key;
        const char *name;
    } rows[] = {
        {FILTER_KEY, "Tarvessen Zemvo SnapShot"},
        {PAGE_KEY, "Tarvessen Zemvo SnapShot Property Page"},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.key);
        DWORD dwType = 0;
        // A null value name reads the key's default value.
        EXPECT_EQ(ReadString(row.key, nullptr, &dwType), std::string(row.name) + '\0');
        EXPECT_EQ(dwType, DWORD(REG_SZ));
        const std::string server = std::string(row.key) + "\\InprocServer32";
        EXPECT_EQ(ReadString(server.c_str(), nullptr, &dwType), path + '\0');
        EXPECT_EQ(dwType, DWORD(REG_SZ));
        // The length 5 takes in the literal's terminator, to match what ReadString returns.
        EXPECT_EQ(ReadString(server.c_str(), "ThreadingModel", &dwType), std::string("Both", 5));
        EXPECT_EQ(dwType, DWORD(REG_SZ));
    }
}

TEST_F(Registration, FilterMapperFindsTheFilterAtItsMerit)
{
    Register();
    // The mapper lists filters whose merit is at least the one asked for. The filter has
    // MERIT_DO_NOT_USE, 0x200000, so both 0 and that value find it, while MERIT_UNLIKELY below,
    // 0x400000, is already too high.
    for (DWORD dwMerit : {DWORD(0), DWORD(MERIT_DO_NOT_USE)})
    {
        SCOPED_TRACE(dwMerit);
        FoundFilter found = FindThroughMapper(dwMerit);
        EXPECT_EQ(found.cMatches, 1);
        EXPECT_EQ(found.friendlyName, L"Tarvessen Zemvo SnapShot");
    }
    EXPECT_EQ(FindThroughMapper(MERIT_UNLIKELY).cMatches, 0) << "automatic graph building never picks it";
}

TEST_F(Registration, CategoryEnumerationListsTheFilter)
{
    Register();
    FoundFilter found = FindInCategory();
    EXPECT_EQ(found.cMatches, 1);
    EXPECT_EQ(found.friendlyName, L"Tarvessen Zemvo SnapShot");
    // Checked first, as dwMerit is 0 when no filter data could be read.
    ASSERT_TRUE(found.bMeritRead);
    EXPECT_EQ(found.dwMerit, DWORD(MERIT_DO_NOT_USE));
}

TEST_F(Registration, RegisteringTwiceEqualsOnce)
{
    Register();
    const std::string once = DumpEntries();
    Register();
    // Compares names, types and data of the three known keys. The count after it also catches a
    // second entry under some other instance name, which the dump would not show.
    EXPECT_EQ(DumpEntries(), once);
    EXPECT_EQ(FindInCategory().cMatches, 1);
}

TEST_F(Registration, UnregisteringRemovesEverything)
{
    Register();
    Unregister();
    EXPECT_FALSE(KeyExists(FILTER_KEY));
    EXPECT_FALSE(KeyExists(PAGE_KEY));
    EXPECT_FALSE(KeyExists(INSTANCE_KEY));
    EXPECT_EQ(FindThroughMapper(0).cMatches, 0);
    EXPECT_EQ(FindInCategory().cMatches, 0);
    ComPtr<IUnknown> pUnk;
    EXPECT_EQ(CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(pUnk.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
    // Unregistering once more must succeed after a real removal as well.
    Unregister();
}

// SideBySideWithThe32BitModule starts this test by name in the 32-bit test program, so its filter
// string must follow any renaming. It registers the module itself and needs no test before it.
TEST_F(Registration, ApplicationCreatesBothClassesByTheirIdentifiers)
{
    Register();
    for (const CLSID *pclsid : {&CLSID_SnapshotFilter, &CLSID_SnapshotFormatPage})
    {
        ComPtr<IUnknown> pUnk;
        EXPECT_EQ(CoCreateInstance(*pclsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void **>(pUnk.GetAddressOf())),
                  S_OK);
    }
}

#if defined(_WIN64) && defined(QRX_OTHER_MODULE_PATH)
// The 64-bit module registered by the 64-bit regsvr32 and the 32-bit module by the 32-bit one,
// side by side in one prefix: each registry view holds its own module, each application finds
// the module of its own bitness, and removing one leaves the other.
TEST_F(Registration, SideBySideWithThe32BitModule)
{
    const std::string other = QRX_OTHER_MODULE_PATH;
    // Both the 32-bit module and the 32-bit test program are needed; without either the test is
    // skipped, not failed.
    if (GetFileAttributesA(other.c_str()) == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA(QRX_OTHER_TEST_PATH) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no 32-bit build beside this one";

    Register();
    ASSERT_EQ(RunRegsvr32(false, other, true), 0u);
    const std::string server = std::string(FILTER_KEY) + "\\InprocServer32";
    EXPECT_EQ(ReadString(server.c_str(), nullptr, nullptr, KEY_WOW64_64KEY), LoadedPath(ModulePath()) + '\0');
    // LoadedPath can't be used here, as a 64-bit process can't load a 32-bit DLL; the expected
    // path is formed by turning the slashes alone.
    std::string otherPath = other;
    for (char &c : otherPath)
        c = c == '/' ? '\\' : c;
    const std::string registered32 = ReadString(server.c_str(), nullptr, nullptr, KEY_WOW64_32KEY);
    // Going through c_str() ends the comparison at the stored terminator, and letter case is
    // ignored.
    EXPECT_EQ(_stricmp(registered32.c_str(), otherPath.c_str()), 0) << registered32;

    // This 64-bit application gets the 64-bit module.
    ComPtr<IUnknown> pUnk;
    ASSERT_EQ(CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void **>(pUnk.GetAddressOf())),
              S_OK);
    // pUnk keeps the module loaded at this point. LoadedPath has already given back its own load,
    // so the handle found comes from the object's server.
    EXPECT_NE(GetModuleHandleA(LoadedPath(ModulePath()).c_str()), nullptr);
    pUnk.Reset();

    // A 32-bit application gets the 32-bit one.
    EXPECT_EQ(RunProgram(std::string("\"") + QRX_OTHER_TEST_PATH +
                  "\" --gtest_filter=Registration.ApplicationCreatesBothClassesByTheirIdentifiers"),
              0u);

    // Only the 64-bit entry may go now; the 32-bit one is removed by its own regsvr32 afterwards.
    Unregister();
    EXPECT_FALSE(KeyExists(FILTER_KEY, KEY_WOW64_64KEY));
    EXPECT_TRUE(KeyExists(FILTER_KEY, KEY_WOW64_32KEY)) << "the 32-bit registration stays";
    ASSERT_EQ(RunRegsvr32(true, other, true), 0u);
    EXPECT_FALSE(KeyExists(FILTER_KEY, KEY_WOW64_32KEY));
    EXPECT_FALSE(KeyExists(PAGE_KEY, KEY_WOW64_32KEY));
}
#endif
} // namespace
