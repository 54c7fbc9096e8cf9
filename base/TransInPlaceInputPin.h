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
    // The allocator the upstream pin notified, once it did; before that the one downstream
    // works with (or offers), else one of our own.
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;

    // CBasePin
    HRESULT BreakConnect() override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;

protected:
    CTransInPlaceFilter *const m_pInPlaceFilter;

private:
    // Set by NotifyAllocator, cleared when the connection breaks (under the filter lock).
    bool m_bNotified;
};

#endif // QRX_BASE_TRANSINPLACEINPUTPIN_H
