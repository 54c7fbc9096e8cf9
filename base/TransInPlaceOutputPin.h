// TransInPlaceOutputPin.h - CTransInPlaceOutputPin: the output pin of a CTransInPlaceFilter.
// May connect before the input; accepts what the filter accepts and, once the input is
// connected, what the upstream pin accepts; enumerates the upstream pin's types.
#ifndef QRX_BASE_TRANSINPLACEOUTPUTPIN_H
#define QRX_BASE_TRANSINPLACEOUTPUTPIN_H

#include "TransformOutputPin.h"

class CTransInPlaceFilter;

class CTransInPlaceOutputPin : public CTransformOutputPin
{
public:
    CTransInPlaceOutputPin(const TCHAR *pObjectName, CTransInPlaceFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    // IPin
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;

    // CBasePin
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;

    // CBaseOutputPin
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;

    // CTransInPlaceOutputPin
    // The upstream pin notified the input with pAllocator after this pin had connected: share it
    // downstream when the rules allow and downstream takes it, else keep (or make) our own.
    HRESULT ReceiveAllocator(IMemAllocator *pAllocator, bool bReadOnly);
    // True while downstream works with the upstream's allocator, notified read-only.
    bool SharesReadOnly() const
    {
        return m_bSharesReadOnly;
    }

    // CBasePin
    HRESULT BreakConnect() override;

private:
    HRESULT UseOwnAllocator();
    // Notifies pPin with the upstream's allocator, read-only as the filter says; true when it
    // took it.
    bool ShareAllocator(IMemInputPin *pPin, IMemAllocator *pAllocator, bool bReadOnly);

    CTransInPlaceFilter *const m_pInPlaceFilter;
    bool m_bSharesReadOnly;
};

#endif // QRX_BASE_TRANSINPLACEOUTPUTPIN_H
