// SeekingPassThru.h - CSeekingPassThru: the IMediaSeeking of a transform's output pin. Seeking
// is the upstream's business: every call goes to the IMediaSeeking of the pin connected to the
// filter's input pin, looked up afresh for each call and released when it returns.
//
// Not an object of its own: it lives inside the output pin, and its IUnknown is the pin's (whose
// count is the filter's). Results: E_POINTER for a missing out pointer, VFW_E_NOT_CONNECTED
// while the input pin is unconnected, E_NOTIMPL when the upstream pin does not seek, else the
// upstream's own answer.
#ifndef QRX_BASE_SEEKINGPASSTHRU_H
#define QRX_BASE_SEEKINGPASSTHRU_H

#include "PinInterface.h"

class CTransformFilter;

class CSeekingPassThru : public CPinInterface<IMediaSeeking>
{
public:
    // pOwner: the pin's controlling unknown; both outlive this object.
    CSeekingPassThru(IUnknown *pOwner, CTransformFilter *pFilter);

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD *pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID *pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID *pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID *pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID *pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG *pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                   const GUID *pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *pCurrent, LONGLONG *pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double *pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG *pllPreroll) override;

private:
    // The upstream pin's IMediaSeeking, referenced for the duration of one call.
    HRESULT UpstreamSeeking(ComPtr<IMediaSeeking> &pSeeking);
    // Makes one call on the upstream pin's IMediaSeeking, or answers why there is none.
    template <class Call> HRESULT Forward(Call call)
    {
        ComPtr<IMediaSeeking> pSeeking;
        const HRESULT hr = UpstreamSeeking(pSeeking);
        if (FAILED(hr))
            return hr;
        return call(pSeeking.Get());
    }

    CTransformFilter *const m_pFilter;
};

#endif // QRX_BASE_SEEKINGPASSTHRU_H
