// A COM server holding the device tests' capture sources. It is registered by the tests
// themselves, in the video input device category, so that the system device enumerator lists
// the sources as it lists cameras and opens them through their monikers.
#include "DllEntry.h"
#include "FactoryTemplate.h"
#include "GrabDevices.h"
#include "MjpgPattern.h"
#include "PushSourceFilter.h"
#include "TestPattern.h"

#include <new>

namespace
{
CUnknown *WINAPI CreateTestCamera(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    if (pUnkOuter)
    {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    std::unique_ptr<CFrameProducer> pPattern(
        new (std::nothrow) CTestPattern(INPUT_FORMAT_YUY2, GRAB_TEST_CAMERA_WIDTH, GRAB_TEST_CAMERA_HEIGHT));
    if (!pPattern)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return CPushSourceFilter::CreateObject(std::move(pPattern), GRAB_TEST_CAMERA_FPS, 0, phr);
}

CUnknown *CreateMjpgCamera(LPUNKNOWN pUnkOuter, MjpgTables tables, HRESULT *phr)
{
    if (pUnkOuter)
    {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    std::unique_ptr<CMjpgFrames> pFrames(new (std::nothrow) CMjpgFrames);
    std::string error;
    if (!pFrames)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    if (!MakeMjpgPattern(GRAB_MJPG_CAMERA_WIDTH, GRAB_MJPG_CAMERA_HEIGHT, tables, pFrames.get(), &error))
    {
        *phr = E_FAIL;
        return nullptr;
    }
    return CPushSourceFilter::CreateObject(std::move(pFrames), GRAB_TEST_CAMERA_FPS, 0, phr);
}

CUnknown *WINAPI CreateMjpgCameraWithTables(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    return CreateMjpgCamera(pUnkOuter, MJPG_TABLES_KEPT, phr);
}

CUnknown *WINAPI CreateMjpgCameraWithoutTables(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    return CreateMjpgCamera(pUnkOuter, MJPG_TABLES_DROPPED, phr);
}

CUnknown *WINAPI CreateBusyCamera(LPUNKNOWN, HRESULT *phr)
{
    *phr = GRAB_BUSY_CAMERA_RESULT;
    return nullptr;
}
} // namespace

const CFactoryTemplate g_Templates[] = {
    {GRAB_TEST_CAMERA_NAME, &CLSID_GrabTestCamera, CreateTestCamera, nullptr, nullptr},
    {GRAB_BUSY_CAMERA_NAME, &CLSID_GrabBusyCamera, CreateBusyCamera, nullptr, nullptr},
    {GRAB_MJPG_CAMERA_NAME, &CLSID_GrabMjpgCamera, CreateMjpgCameraWithTables, nullptr, nullptr},
    {GRAB_AVI1_CAMERA_NAME, &CLSID_GrabAvi1Camera, CreateMjpgCameraWithoutTables, nullptr, nullptr},
};
const int g_cTemplates = int(sizeof(g_Templates) / sizeof(g_Templates[0]));

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    return DllEntryPoint(hInstance, dwReason, pReserved);
}
