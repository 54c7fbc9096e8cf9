// TransformInputPin.h - CTransformInputPin: the input pin "In" of a CTransformFilter.
//
// Samples are refused (VFW_E_NOT_CONNECTED) while the output pin is unconnected, besides the
// base's stopped / flushing / runtime-error checks; everything else is handed to the filter.
#ifndef QRX_BASE_TRANSFORMINPUTPIN_H
#define QRX_BASE_TRANSFORMINPUTPIN_H

#include "BaseInputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin
{
public:
    CTransformInputPin(const TCHAR *pObjectName, CTransformFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    LPCWSTR Id() const override { return L"In"; }

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin
    STDMETHODIMP Receive(IMediaSample *pSample) override;

    // CBasePin
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;

    // CBaseInputPin
    HRESULT CheckStreaming() override;

protected:
    CTransformFilter *const m_pTransformFilter;
};

#endif // QRX_BASE_TRANSFORMINPUTPIN_H
