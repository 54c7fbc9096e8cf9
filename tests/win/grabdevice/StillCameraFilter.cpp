#include "StillCameraFilter.h"

#include "GrabDevices.h"

#include <new>

namespace
{
PushPinRole Role(LPCWSTR pwszName, const GUID *pCategory, bool bTriggered)
{
    PushPinRole role;
    role.pwszName = pwszName;
    role.pwszId = pwszName;
    role.pCategory = pCategory;
    role.bTriggered = bTriggered;
    return role;
}
} // namespace

CStillCameraFilter::CStillCameraFilter(HRESULT *phr)
    : CBaseFilter(TEXT("still camera"), nullptr, &m_csFilter, CLSID_GrabStillCamera),
      m_capturePattern(INPUT_FORMAT_YUY2, GRAB_TEST_CAMERA_WIDTH, GRAB_TEST_CAMERA_HEIGHT),
      m_stillPattern(INPUT_FORMAT_RGB24, GRAB_STILL_WIDTH, GRAB_STILL_HEIGHT),
      m_capture(this, &m_csFilter, phr, &m_capturePattern, GRAB_TEST_CAMERA_FPS, 0, nullptr,
                Role(L"Capture", &PIN_CATEGORY_CAPTURE, false)),
      m_still(this, &m_csFilter, phr, &m_stillPattern, GRAB_TEST_CAMERA_FPS, 0, nullptr,
              Role(L"Still", &PIN_CATEGORY_STILL, true))
{
}

CStillCameraFilter::~CStillCameraFilter()
{
    CAutoLock lock(&m_csFilter);
    m_capture.Inactive();
    m_still.Inactive();
}

CUnknown *WINAPI CStillCameraFilter::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT *phr)
{
    if (pUnkOuter)
    {
        *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    HRESULT hr = S_OK;
    CStillCameraFilter *pFilter = new (std::nothrow) CStillCameraFilter(&hr);
    if (!pFilter)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(hr))
    {
        delete pFilter;
        *phr = hr;
        return nullptr;
    }
    return pFilter;
}

STDMETHODIMP CStillCameraFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAMVideoControl)
        return GetInterface(static_cast<IAMVideoControl *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStillCameraFilter::Pause()
{
    const HRESULT hr = CBaseFilter::Pause();
    return hr == S_OK ? VFW_S_CANT_CUE : hr;
}

STDMETHODIMP CStillCameraFilter::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState)
{
    const HRESULT hr = CBaseFilter::GetState(dwMilliSecsTimeout, pState);
    return hr == S_OK && *pState == State_Paused ? VFW_S_CANT_CUE : hr;
}

CBasePin *CStillCameraFilter::GetPin(int n)
{
    return n == 0 ? static_cast<CBasePin *>(&m_capture) : n == 1 ? static_cast<CBasePin *>(&m_still) : nullptr;
}

bool CStillCameraFilter::IsStillPin(IPin *pPin) const
{
    return pPin == static_cast<const IPin *>(&m_still);
}

// IAMVideoControl

STDMETHODIMP CStillCameraFilter::GetCaps(IPin *pPin, LONG *pCapsFlags)
{
    if (!pPin || !pCapsFlags)
        return E_POINTER;
    *pCapsFlags = IsStillPin(pPin) ? VideoControlFlag_Trigger : 0;
    return S_OK;
}

STDMETHODIMP CStillCameraFilter::SetMode(IPin *pPin, LONG Mode)
{
    if (!pPin)
        return E_POINTER;
    if (!IsStillPin(pPin))
        return Mode == 0 ? S_OK : E_INVALIDARG;
    if (Mode & ~LONG(VideoControlFlag_Trigger))
        return E_INVALIDARG;
    if (Mode & VideoControlFlag_Trigger)
        m_still.Trigger();
    return S_OK;
}

STDMETHODIMP CStillCameraFilter::GetMode(IPin *pPin, LONG *Mode)
{
    if (!pPin || !Mode)
        return E_POINTER;
    *Mode = 0;
    return S_OK;
}

STDMETHODIMP CStillCameraFilter::GetCurrentActualFrameRate(IPin *, LONGLONG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CStillCameraFilter::GetMaxAvailableFrameRate(IPin *, LONG, SIZE, LONGLONG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CStillCameraFilter::GetFrameRateList(IPin *, LONG, SIZE, LONG *, LONGLONG **)
{
    return E_NOTIMPL;
}
