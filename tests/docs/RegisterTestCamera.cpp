// Puts the tests' capture source in the video input device category of the prefix it runs in, as
// a camera driver does (a COM server entry and an entry in the category), so that the guide's
// programs find a "first camera" under Wine, which has none.
//   register-test-camera.exe Z:\path\to\grab_devices.ax
#include "GrabDevices.h"

#include <dshow.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
HRESULT RegisterCamera(const char *pszModule)
{
    WCHAR wszClsid[40];
    if (!StringFromGUID2(CLSID_GrabTestCamera, wszClsid, 40))
        return E_UNEXPECTED;
    std::string key = "CLSID\\";
    for (const WCHAR *p = wszClsid; *p; ++p)
        key += char(*p);
    key += "\\InprocServer32";
    HKEY hKey = nullptr;
    LONG lErr = RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &hKey, nullptr);
    if (lErr != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(lErr));
    lErr = RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(pszModule),
                          DWORD(std::strlen(pszModule) + 1));
    if (lErr == ERROR_SUCCESS)
        lErr = RegSetValueExA(hKey, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>("Both"), 5);
    RegCloseKey(hKey);
    if (lErr != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(DWORD(lErr));

    ComPtr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void **>(mapper.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    REGFILTER2 rf = {};
    rf.dwVersion = 1;
    rf.dwMerit = MERIT_DO_NOT_USE;
    return mapper->RegisterFilter(CLSID_GrabTestCamera, GRAB_TEST_CAMERA_NAME, nullptr,
                                  &CLSID_VideoInputDeviceCategory, nullptr, &rf);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fputs("usage: register-test-camera MODULE\n", stderr);
        return 2;
    }
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr))
        return 1;
    hr = RegisterCamera(argv[1]);
    CoUninitialize();
    if (FAILED(hr))
    {
        std::fprintf(stderr, "register-test-camera: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    return 0;
}
