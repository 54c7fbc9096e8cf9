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

    // CBasePin
    // Commits the allocator; when it is not the input's, also learns which samples are its own.
    HRESULT Active() override;

    // CBaseOutputPin
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;

    // CTransInPlaceOutputPin
    // The upstream pin notified the input with pAllocator after this pin had connected: share it
    // downstream when the rules allow and downstream takes it, else keep (or make) our own.
    HRESULT ReceiveAllocator(IMemAllocator *pAllocator, bool bReadOnly);
    // Whether pSample is a buffer of this pin's allocator, as far as the samples seen when it was
    // committed tell (a source may send them although it notified another allocator). Its caller
    // holds it, so a copy into this allocator could wait for it for ever.
    bool IsOwnSample(IMediaSample *pSample) const;
    // True while downstream works with the upstream's allocator, notified read-only.
    bool SharesReadOnly() const
    {
        return m_bSharesReadOnly;
    }

    // CBasePin
    HRESULT BreakConnect() override;

private:
    HRESULT UseOwnAllocator();
    void LearnOwnSamples();
    // Notifies pPin with the upstream's allocator, read-only as the filter says; true when it
    // took it.
    bool ShareAllocator(IMemInputPin *pPin, IMemAllocator *pAllocator, bool bReadOnly);

    CTransInPlaceFilter *const m_pInPlaceFilter;
    bool m_bSharesReadOnly;

    // Identities only, never referenced or called; written in Active (under the filter lock,
    // before any sample can arrive) and read by the streaming thread.
    static const int MAX_OWN_SAMPLES = 64;
    IMediaSample *m_apOwnSamples[MAX_OWN_SAMPLES];
    int m_cOwnSamples;
};

#endif // QRX_BASE_TRANSINPLACEOUTPUTPIN_H
