// TransInPlaceInputPin.h - CTransInPlaceInputPin: the input pin of a CTransInPlaceFilter.
// Accepts what the filter accepts and, once the output is connected, what the downstream pin
// accepts; enumerates the downstream pin's types.
#ifndef QRX_BASE_TRANSINPLACEINPUTPIN_H
#define QRX_BASE_TRANSINPLACEINPUTPIN_H

#include "TransformInputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin
{
public:
    CTransInPlaceInputPin(const TCHAR *pObjectName, CTransInPlaceFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    // IPin
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType *pmt) override;

protected:
    CTransInPlaceFilter *const m_pInPlaceFilter;
};

#endif // QRX_BASE_TRANSINPLACEINPUTPIN_H
