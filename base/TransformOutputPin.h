// TransformOutputPin.h - CTransformOutputPin: the output pin "Out" of a CTransformFilter. It
// connects only after the input, with a type the filter can transform the input's type into.
// It answers IMediaSeeking, IMediaPosition and IQualityControl by passing every call upstream of
// the filter (the input pin does not).
#ifndef QRX_BASE_TRANSFORMOUTPUTPIN_H
#define QRX_BASE_TRANSFORMOUTPUTPIN_H

#include "BaseOutputPin.h"
#include "PositionPassThru.h"
#include "QualityPassThru.h"
#include "SeekingPassThru.h"

class CTransformFilter;

class CTransformOutputPin : public CBaseOutputPin
{
public:
    CTransformOutputPin(const TCHAR *pObjectName, CTransformFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    LPCWSTR Id() const override { return L"Out"; }

    // CBasePin
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

protected:
    CTransformFilter *const m_pTransformFilter;

private:
    CSeekingPassThru m_seeking;
    CPositionPassThru m_position;
    CQualityPassThru m_quality;
};

#endif // QRX_BASE_TRANSFORMOUTPUTPIN_H
