// PositionPassThru.h - CPositionPassThru: the IMediaPosition of a transform's output pin, for
// applications that still seek in seconds. Like the seeking pass-through, every call is the
// upstream's business: it goes to the IMediaPosition of the pin connected to the filter's input
// when that pin has one, else to that pin's IMediaSeeking in reference time (100 ns units).
//
// Not an object of its own: it lives inside the output pin, and its IUnknown is the pin's.
// Results: E_POINTER for a missing out pointer, VFW_E_NOT_CONNECTED while the input pin is
// unconnected, E_NOTIMPL when the upstream pin offers neither interface (or seeks in another
// time format, or has no counterpart of the call), else the upstream's own answer.
//
// The IDispatch part: there is no type library behind it, so it describes nothing and names
// nothing: no type information (count 0), every name unknown, every member not found.
#ifndef QRX_BASE_POSITIONPASSTHRU_H
#define QRX_BASE_POSITIONPASSTHRU_H

#include "PinInterface.h"

class CTransformFilter;

class CPositionPassThru : public CPinInterface<IMediaPosition>
{
public:
    // pOwner: the pin's controlling unknown; both outlive this object.
    CPositionPassThru(IUnknown *pOwner, CTransformFilter *pFilter);

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid, DISPID *rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                        VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME *plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME *pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME *pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME *pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double *pdRate) override;
    STDMETHODIMP CanSeekForward(LONG *pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG *pCanSeekBackward) override;

private:
    // One call upstream: position(pPosition) when the upstream pin has IMediaPosition, else
    // seeking(pSeeking) on its IMediaSeeking in reference time.
    template <class PositionCall, class SeekingCall> HRESULT Forward(PositionCall position, SeekingCall seeking);

    CTransformFilter *const m_pFilter;
};

#endif // QRX_BASE_POSITIONPASSTHRU_H
