// A COM server holding the device tests' capture sources (cameras, MJPG cameras, a capture card,
// a busy one). It is registered by the tests themselves, in the video input device category, so
// that the system device enumerator lists the sources as it lists cameras and opens them through
// their monikers.
#include "DllEntry.h"
#include "FactoryTemplate.h"
#include "GrabDevices.h"
#include "MjpgPattern.h"
#include "PushSourceFilter.h"
#include "StillCameraFilter.h"
#include "TestPattern.h"

#include <new>

namespace
{
CUnknown *CreatePatternSource(InputFormatCode preferred, LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    if (pUnkOuter)
    {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    std::unique_ptr<CFrameProducer> pPattern(
        new (std::nothrow) CTestPattern(preferred, GRAB_TEST_CAMERA_WIDTH, GRAB_TEST_CAMERA_HEIGHT));
    if (!pPattern)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return CPushSourceFilter::CreateObject(std::move(pPattern), GRAB_TEST_CAMERA_FPS, 0, phr);
}

// The pattern at whatever layout and size the connection asks for.
class CAnySizePattern : public CFrameProducer
{
public:
    std::vector<FrameFormat> Formats() const override
    {
        return {};
    }
    bool NextFrame(const FrameFormat &fmt, uint8_t *pbFrame, uint32_t cbFrame) override
    {
        if (!m_pPattern || fmt.nWidth != m_size.nWidth || fmt.nHeight != m_size.nHeight)
        {
            m_pPattern.reset(new (std::nothrow) CTestPattern(fmt.code, fmt.nWidth, fmt.nHeight));
            m_size = fmt;
        }
        return m_pPattern && m_pPattern->NextFrame(fmt, pbFrame, cbFrame);
    }

private:
    std::unique_ptr<CTestPattern> m_pPattern;
    FrameFormat m_size = {INPUT_FORMAT_NONE, 0, 0};
};

CUnknown *WINAPI CreateModeCamera(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    if (pUnkOuter)
    {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    std::unique_ptr<CFrameProducer> pPattern(new (std::nothrow) CAnySizePattern);
    if (!pPattern)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    const std::vector<VideoMode> modes = GrabModeCameraModes();
    return CPushSourceFilter::CreateObject(std::move(pPattern), 0, 0, phr, &modes);
}

CUnknown *WINAPI CreateTestCamera(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    return CreatePatternSource(INPUT_FORMAT_YUY2, pUnkOuter, phr);
}

CUnknown *WINAPI CreateTestCaptureCard(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    return CreatePatternSource(INPUT_FORMAT_V210, pUnkOuter, phr);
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
    {GRAB_MODE_CAMERA_NAME, &CLSID_GrabModeCamera, CreateModeCamera, nullptr, nullptr},
    {GRAB_STILL_CAMERA_NAME, &CLSID_GrabStillCamera, CStillCameraFilter::CreateInstance, nullptr, nullptr},
    {GRAB_TEST_CARD_NAME, &CLSID_GrabTestCaptureCard, CreateTestCaptureCard, nullptr, nullptr},
    {GRAB_MJPG_CAMERA_NAME, &CLSID_GrabMjpgCamera, CreateMjpgCameraWithTables, nullptr, nullptr},
    {GRAB_AVI1_CAMERA_NAME, &CLSID_GrabAvi1Camera, CreateMjpgCameraWithoutTables, nullptr, nullptr},
};
const int g_cTemplates = int(sizeof(g_Templates) / sizeof(g_Templates[0]));

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    return DllEntryPoint(hInstance, dwReason, pReserved);
}
