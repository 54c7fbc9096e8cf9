// Registration as a user meets it on a machine of another language, in a prefix made for this
// test alone: the module copied into a folder whose name lies outside the ANSI code page and
// registered there by the real regsvr32 (of each bitness built), and the registry exported by the
// real reg.exe before registration and after unregistration, machine-wide and per user, compared
// byte for byte.
#include "qrxsnap.h"
#include "ProcessStart.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
const wchar_t FILTER_SERVER_KEY[] = L"CLSID\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}\\InprocServer32";
const wchar_t PAGE_SERVER_KEY[] = L"CLSID\\{5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}\\InprocServer32";
const wchar_t PROXY_SERVER_KEY[] = L"CLSID\\{5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}\\InprocServer32";

const bool THIS_IS_32_BIT = sizeof(void *) == 4;

std::wstring Widen(const std::string &s)
{
    return std::wstring(s.begin(), s.end());
}

// A module this build made, with the bitness of its regsvr32.
struct BuiltModule
{
    std::wstring path;
    bool b32Bit;
};

std::vector<BuiltModule> BuiltModules()
{
    std::vector<BuiltModule> modules = {{Widen(QRX_MODULE_PATH), THIS_IS_32_BIT}};
#if defined(_WIN64) && defined(QRX_OTHER_MODULE_PATH)
    if (GetFileAttributesA(QRX_OTHER_MODULE_PATH) != INVALID_FILE_ATTRIBUTES)
        modules.push_back({Widen(QRX_OTHER_MODULE_PATH), true});
#endif
    return modules;
}

// The registry view of a module of that bitness.
REGSAM ViewOf(bool b32Bit)
{
    return b32Bit ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

DWORD RunProgram(const std::wstring &command)
{
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    DWORD dwStartError = ERROR_SUCCESS;
    const auto start = [&] {
        return CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    };
    const std::string narrow(command.begin(), command.end());
    if (!StartProcessRetried(start, narrow.c_str(), &dwStartError))
    {
        ADD_FAILURE() << "cannot start " << narrow << ": error " << dwStartError;
        return ~0u;
    }
    DWORD dwExit = ~0u;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &dwExit);
    else
        ADD_FAILURE() << narrow << " did not finish";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return dwExit;
}

std::wstring SystemTool(const wchar_t *pszName, bool b32Bit)
{
    wchar_t wszSystem[MAX_PATH];
    // The 32-bit tools live in syswow64 on 64-bit Windows.
    if (!b32Bit || !GetSystemWow64DirectoryW(wszSystem, MAX_PATH))
        GetSystemDirectoryW(wszSystem, MAX_PATH);
    return std::wstring(L"\"") + wszSystem + L"\\" + pszName + L"\"";
}

DWORD Regsvr32(const std::wstring &options, const BuiltModule &module)
{
    return RunProgram(SystemTool(L"regsvr32.exe", module.b32Bit) + L" /s " + options + L" \"" + module.path + L"\"");
}

// What reg.exe exports of a key in a view ("64" or "32"), as the UTF-16 file it writes; "<absent>"
// when there is no such key.
std::wstring Export(const std::wstring &key, const wchar_t *pszView)
{
    wchar_t wszTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, wszTemp);
    const std::wstring file = std::wstring(wszTemp) + L"qrx-export.reg";
    DeleteFileW(file.c_str());
    const DWORD dwExit = RunProgram(SystemTool(L"reg.exe", false) + L" export \"" + key + L"\" \"" + file +
                                    L"\" /y /reg:" + pszView);
    HANDLE hFile = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return dwExit == 0 ? L"<unreadable>" : L"<absent>";
    std::wstring text(GetFileSize(hFile, nullptr) / sizeof(wchar_t), L'\0');
    DWORD cbRead = 0;
    ReadFile(hFile, &text[0], DWORD(text.size() * sizeof(wchar_t)), &cbRead, nullptr);
    CloseHandle(hFile);
    DeleteFileW(file.c_str());
    return text;
}

// The first line where two exports part, for the failure message.
std::string FirstDifference(const std::wstring &a, const std::wstring &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    const size_t start = a.rfind(L'\n', i) == std::wstring::npos ? 0 : a.rfind(L'\n', i) + 1;
    const std::wstring before = a.substr(start, 160);
    const std::wstring after = b.substr(start, 160);
    std::string out = "before: ";
    for (wchar_t c : before)
        out += c < 128 ? char(c) : '?';
    out += "\nafter:  ";
    for (wchar_t c : after)
        out += c < 128 ? char(c) : '?';
    return out;
}

std::wstring ReadString(HKEY hRoot, const wchar_t *pszKey, REGSAM samView, const wchar_t *pszValue = nullptr)
{
    HKEY hKey;
    if (RegOpenKeyExW(hRoot, pszKey, 0, KEY_READ | samView, &hKey) != ERROR_SUCCESS)
        return L"<missing>";
    wchar_t wsz[1024] = {};
    DWORD cb = sizeof(wsz) - sizeof(wchar_t);
    DWORD dwType = 0;
    const LONG lErr = RegQueryValueExW(hKey, pszValue, nullptr, &dwType, reinterpret_cast<BYTE *>(wsz), &cb);
    RegCloseKey(hKey);
    return lErr == ERROR_SUCCESS && dwType == REG_SZ ? std::wstring(wsz) : L"<missing>";
}

std::string Narrow(const std::wstring &s)
{
    std::string out;
    for (wchar_t c : s)
        out += c < 128 ? char(c) : '?';
    return out;
}

class RegistryRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override
    {
        CoUninitialize();
    }
};
} // namespace

// A folder named in Cyrillic: outside the ANSI code page of a Western system (and of this
// prefix), where an ANSI registration would write "C:\?...". Each module is registered from its
// own copy there, by the regsvr32 of its bitness, and every server entry names the copy exactly.
TEST_F(RegistryRoundTrip, RegistersFromAFolderOutsideTheAnsiCodePage)
{
    const wchar_t FOLDER_NAME[] = L"\x0416test";
    BOOL bLost = FALSE;
    char szNarrow[16];
    WideCharToMultiByte(CP_ACP, 0, FOLDER_NAME, -1, szNarrow, sizeof(szNarrow), nullptr, &bLost);
    if (!bLost)
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " holds the folder's name";

    for (const BuiltModule &built : BuiltModules())
    {
        const std::wstring folder = std::wstring(L"C:\\") + FOLDER_NAME + (built.b32Bit ? L"32" : L"64");
        SCOPED_TRACE(Narrow(folder));
        CreateDirectoryW(folder.c_str(), nullptr);
        const BuiltModule copy = {folder + L"\\QRXSnap.ax", built.b32Bit};
        ASSERT_TRUE(CopyFileW(built.path.c_str(), copy.path.c_str(), FALSE)) << GetLastError();

        ASSERT_EQ(0u, Regsvr32(L"", copy));
        const REGSAM view = ViewOf(copy.b32Bit);
        for (const wchar_t *pszKey : {FILTER_SERVER_KEY, PAGE_SERVER_KEY, PROXY_SERVER_KEY})
        {
            const std::wstring registered = ReadString(HKEY_CLASSES_ROOT, pszKey, view);
            EXPECT_EQ(0, lstrcmpiW(copy.path.c_str(), registered.c_str()))
                << Narrow(pszKey) << ": " << Narrow(registered);
        }
        if (copy.b32Bit == THIS_IS_32_BIT)
        {
            // The application finds the copy by its registration, and loads it.
            ComPtr<IUnknown> filter;
            EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                             reinterpret_cast<void **>(filter.GetAddressOf())));
            EXPECT_NE(nullptr, GetModuleHandleW(copy.path.c_str()));
            filter.Reset();
            CoFreeUnusedLibrariesEx(0, 0);
        }
        EXPECT_EQ(0u, Regsvr32(L"/u", copy));
        EXPECT_EQ(L"<missing>", ReadString(HKEY_CLASSES_ROOT, FILTER_SERVER_KEY, view));
    }
}

// Machine-wide, in each registry view: what registration writes, unregistration takes away,
// and nothing else changes.
TEST_F(RegistryRoundTrip, MachineWideUnregistrationLeavesTheClassesAsTheyWere)
{
    const std::vector<BuiltModule> modules = BuiltModules();
    const wchar_t *const views[] = {L"64", L"32"};
    std::vector<std::wstring> before;
    for (const wchar_t *pszView : views)
        before.push_back(Export(L"HKLM\\Software\\Classes", pszView));
    for (const BuiltModule &module : modules)
        ASSERT_EQ(0u, Regsvr32(L"", module));
    for (const BuiltModule &module : modules)
        ASSERT_EQ(0u, Regsvr32(L"/u", module));
    for (size_t i = 0; i < before.size(); ++i)
    {
        const std::wstring after = Export(L"HKLM\\Software\\Classes", views[i]);
        EXPECT_TRUE(before[i] == after) << "view " << Narrow(views[i]) << "\n" << FirstDifference(before[i], after);
    }
}

// An earlier release registered the type library as 1.0; registering this one over it and then
// unregistering leaves no key of the library, not even the old version's, whose module is gone.
TEST_F(RegistryRoundTrip, UnregistrationRemovesTheTypeLibraryAnEarlierReleaseRegistered)
{
    const BuiltModule module = BuiltModules().front();
    const REGSAM view = ViewOf(module.b32Bit);
    const std::wstring lib = L"TypeLib\\{460255A7-ADF1-4429-95B0-55223F39B8CC}";
    HKEY hOld = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, (lib + L"\\1.0\\0\\win32").c_str(), 0, nullptr, 0,
                                             KEY_WRITE | view, nullptr, &hOld, nullptr));
    const wchar_t wszGone[] = L"C:\\gone\\QRXSnap.ax";
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(hOld, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(wszGone), sizeof(wszGone)));
    RegCloseKey(hOld);

    ASSERT_EQ(0u, Regsvr32(L"", module));
    ASSERT_EQ(0u, Regsvr32(L"/u", module));
    HKEY hLib = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, lib.c_str(), 0, KEY_READ | view, &hLib));
    if (hLib)
        RegCloseKey(hLib);
}

// Per user: the user's classes as they were before, whether they existed or not; the machine's
// untouched throughout.
//
// Windows keeps the user's classes key at all times and shows HKEY_CLASSES_ROOT as the user's
// classes over the machine's. Wine makes the key with the first registration that writes there,
// and its COM never reads the user's classes (CoCreateInstance cannot find a per-user server),
// so this tests the registry only.
TEST_F(RegistryRoundTrip, PerUserUnregistrationLeavesTheUsersClassesAsTheyWere)
{
    const std::vector<BuiltModule> modules = BuiltModules();
    const std::wstring userBefore = Export(L"HKCU\\Software\\Classes", L"64");
    const std::wstring machineBefore = Export(L"HKLM\\Software\\Classes", L"64");
    for (const BuiltModule &module : modules)
    {
        SCOPED_TRACE(module.b32Bit ? "32-bit" : "64-bit");
        ASSERT_EQ(0u, Regsvr32(L"/n /i:user", module));
        EXPECT_NE(L"<missing>", ReadString(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") +
                                                               FILTER_SERVER_KEY).c_str(), 0));
        ASSERT_EQ(0u, Regsvr32(L"/u /n /i:user", module));
        const std::wstring userAfter = Export(L"HKCU\\Software\\Classes", L"64");
        EXPECT_TRUE(userBefore == userAfter) << FirstDifference(userBefore, userAfter);
    }
    const std::wstring machineAfter = Export(L"HKLM\\Software\\Classes", L"64");
    EXPECT_TRUE(machineBefore == machineAfter) << FirstDifference(machineBefore, machineAfter);

    // Entries of someone else's under the same parents stay, empty or not.
    HKEY hKey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\Interface\\{00000000-1111-2222-3333-444444444444}",
                                             0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr));
    RegCloseKey(hKey);
    const std::wstring userOthers = Export(L"HKCU\\Software\\Classes", L"64");
    ASSERT_EQ(0u, Regsvr32(L"/n /i:user", modules[0]));
    ASSERT_EQ(0u, Regsvr32(L"/u /n /i:user", modules[0]));
    const std::wstring userOthersAfter = Export(L"HKCU\\Software\\Classes", L"64");
    EXPECT_TRUE(userOthers == userOthersAfter) << FirstDifference(userOthers, userOthersAfter);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Interface\\{00000000-1111-2222-3333-444444444444}");
}

// A registration that cannot be written reports its failure: the page's server key refuses new
// values and subkeys to everyone, and regsvr32 must not report success. (Wine checks a key's
// access list as Windows does.)
TEST_F(RegistryRoundTrip, ARegistrationThatCannotBeWrittenFails)
{
    const BuiltModule module = BuiltModules()[0];
    HKEY hKey = nullptr;
    const std::wstring pageKey = L"CLSID\\{5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}";
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, pageKey.c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | ViewOf(module.b32Bit), nullptr, &hKey, nullptr));
    PSECURITY_DESCRIPTOR pSd = nullptr;
    // Everyone: no new values, no new subkeys; everything else allowed.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                     &pSd, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSd));
    LocalFree(pSd);
    RegCloseKey(hKey);
    HKEY hProbe = nullptr;
    const LONG lProbe = RegOpenKeyExW(HKEY_CLASSES_ROOT, pageKey.c_str(), 0, KEY_SET_VALUE | ViewOf(module.b32Bit),
                                      &hProbe);
    if (hProbe)
        RegCloseKey(hProbe);
    if (lProbe == ERROR_SUCCESS)
    {
        RegDeleteKeyExW(HKEY_CLASSES_ROOT, pageKey.c_str(), ViewOf(module.b32Bit), 0);
        GTEST_SKIP() << "this registry does not hold the key to its access list";
    }

    EXPECT_NE(0u, Regsvr32(L"", module)) << "regsvr32 reported success";
    EXPECT_EQ(L"<missing>", ReadString(HKEY_CLASSES_ROOT, PAGE_SERVER_KEY, ViewOf(module.b32Bit)));

    // Allowed again, the key goes with the unregistration.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, pageKey.c_str(), 0, WRITE_DAC | ViewOf(module.b32Bit),
                                           &hKey));
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;WD)", SDDL_REVISION_1, &pSd, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, pSd));
    LocalFree(pSd);
    RegCloseKey(hKey);
    EXPECT_EQ(0u, Regsvr32(L"/u", module));
    EXPECT_EQ(L"<missing>", ReadString(HKEY_CLASSES_ROOT, pageKey.c_str(), ViewOf(module.b32Bit)));
}
