// StillCameraFilter.h - a capture source with a still pin, as a webcam with a snapshot button
// has: "Capture" streams the pattern at a steady rate, "Still" sends one frame each time
// IAMVideoControl::SetMode triggers it. Each pin reports its category through IKsPropertySet.
#ifndef QRX_TESTS_STILLCAMERAFILTER_H
#define QRX_TESTS_STILLCAMERAFILTER_H

#include "BaseFilter.h"
#include "CritSec.h"
#include "PushSourcePin.h"
#include "TestPattern.h"

class CStillCameraFilter : public CBaseFilter, public IAMVideoControl
{
public:
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMediaFilter: a live source, which sends nothing while paused (and the still pin
    // nothing until triggered), so no renderer can wait for a first frame.
    STDMETHODIMP Pause() override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) override;

    // CBaseFilter
    int GetPinCount() override
    {
        return 2;
    }
    CBasePin *GetPin(int n) override;

    // IAMVideoControl: the still pin takes VideoControlFlag_Trigger; the capture pin no flag.
    STDMETHODIMP GetCaps(IPin *pPin, LONG *pCapsFlags) override;
    STDMETHODIMP SetMode(IPin *pPin, LONG Mode) override;
    STDMETHODIMP GetMode(IPin *pPin, LONG *Mode) override;
    STDMETHODIMP GetCurrentActualFrameRate(IPin *pPin, LONGLONG *ActualFrameRate) override;
    STDMETHODIMP GetMaxAvailableFrameRate(IPin *pPin, LONG iIndex, SIZE Dimensions,
                                          LONGLONG *MaxAvailableFrameRate) override;
    STDMETHODIMP GetFrameRateList(IPin *pPin, LONG iIndex, SIZE Dimensions, LONG *ListSize,
                                  LONGLONG **FrameRates) override;

private:
    explicit CStillCameraFilter(HRESULT *phr);
    ~CStillCameraFilter() override;
    bool IsStillPin(IPin *pPin) const;

    CCritSec m_csFilter;
    CTestPattern m_capturePattern;
    CTestPattern m_stillPattern;
    CPushSourcePin m_capture;
    CPushSourcePin m_still;
};

#endif // QRX_TESTS_STILLCAMERAFILTER_H
