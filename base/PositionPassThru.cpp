/*
 * Answers IMediaPosition calls by relaying each one to the pin upstream of the transform. Every
 * position method checks its out pointer, if it has one, and then gives Forward two lambdas: one
 * for an upstream that speaks IMediaPosition, one that does the same job through IMediaSeeking.
 * The helpers at the top convert between seconds and 100 ns units and turn capability bits into
 * automation booleans. No position, rate or stop time is stored here, so each answer reflects the
 * upstream at the time of the call. The IDispatch methods answer locally and never go upstream.
 */
#include "PositionPassThru.h"

#include "TransformFilter.h"

namespace
{
// Reference time counts 100 ns units, so 1.5 seconds is 15000000.
const double UNITS_PER_SECOND = 10000000.0;
// Automation's true and false, as IMediaPosition's Can* answers carry them.
const LONG AUTOMATION_TRUE = -1;
const LONG AUTOMATION_FALSE = 0;

REFTIME Seconds(LONGLONG t)
{
    return REFTIME(t) / UNITS_PER_SECOND;
}

// The cast truncates towards zero, so half a unit is added away from zero first to round to the
// nearest unit. A product of -2.6 becomes -3.1 and then -3, where the bare cast would give -2.
LONGLONG ReferenceTime(REFTIME seconds)
{
    const double t = seconds * UNITS_PER_SECOND;
    return LONGLONG(t < 0 ? t - 0.5 : t + 0.5);
}

// The upstream's answer in seconds, written only on success.
HRESULT GetSeconds(IMediaSeeking *pSeeking, HRESULT (STDMETHODCALLTYPE IMediaSeeking::*get)(LONGLONG *),
                   REFTIME *pSeconds)
{
    // The getter is passed as a member pointer, so one helper serves duration, current position,
    // stop position and preroll; the call through it is still virtual.
    LONGLONG t = 0;
    const HRESULT hr = (pSeeking->*get)(&t);
    if (SUCCEEDED(hr))
        *pSeconds = Seconds(t);
    return hr;
}

// Reduces the upstream's capability mask to one yes or no. On failure *pCan is left untouched and
// the upstream's error is returned.
HRESULT CanSeek(IMediaSeeking *pSeeking, DWORD dwCapability, LONG *pCan)
{
    DWORD dwCapabilities = 0;
    const HRESULT hr = pSeeking->GetCapabilities(&dwCapabilities);
    if (FAILED(hr))
        return hr;
    *pCan = (dwCapabilities & dwCapability) ? AUTOMATION_TRUE : AUTOMATION_FALSE;
    return S_OK;
}
} // namespace

CPositionPassThru::CPositionPassThru(IUnknown *pOwner, CTransformFilter *pFilter)
    : CPinInterface(pOwner), m_pFilter(pFilter)
{
}

// Picks the route for one call and runs exactly one of the two lambdas, or neither when no route
// exists. Both must return an HRESULT, which becomes the result unchanged.
template <class PositionCall, class SeekingCall>
HRESULT CPositionPassThru::Forward(PositionCall position, SeekingCall seeking)
{
    // The local reference keeps the upstream pin alive for the whole call, even if the graph is
    // disconnected meanwhile.
    const ComPtr<IPin> pUpstream = m_pFilter->UpstreamPin();
    if (!pUpstream)
        return VFW_E_NOT_CONNECTED;
    ComPtr<IMediaPosition> pPosition;
    // Once the pin offers IMediaPosition its answer is final: a failing call is not retried
    // through IMediaSeeking.
    if (SUCCEEDED(pUpstream->QueryInterface(IID_IMediaPosition, reinterpret_cast<void **>(pPosition.GetAddressOf()))))
        return position(pPosition.Get());
    ComPtr<IMediaSeeking> pSeeking;
    // The seeking lambdas convert to and from 100 ns units, so their numbers would be meaningless
    // if the upstream were counting in frames or bytes. The time format is only checked, not
    // switched, because changing it would affect other users of that interface. IsUsingTimeFormat
    // answers S_FALSE for a different format, which is a success code, hence the comparison with
    // S_OK.
    if (FAILED(pUpstream.As(&pSeeking)) || pSeeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK)
        return E_NOTIMPL;
    return seeking(pSeeking.Get());
}

// IDispatch

HRESULT STDMETHODCALLTYPE CPositionPassThru::GetTypeInfoCount(UINT *pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo **ppTInfo)
{
    if (!ppTInfo)
        return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID /*lcid*/,
                                                           DISPID *rgDispId)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    // The arrays may be null only when no names are asked for.
    if (cNames > 0 && (!rgszNames || !rgDispId))
        return E_POINTER;
    // Each requested name gets an explicit DISPID_UNKNOWN, so the caller's array is fully written
    // although the call fails.
    for (UINT i = 0; i < cNames; i++)
        rgDispId[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::Invoke(DISPID /*dispIdMember*/, REFIID riid, LCID /*lcid*/,
                                                    WORD /*wFlags*/, DISPPARAMS * /*pDispParams*/,
                                                    VARIANT * /*pVarResult*/, EXCEPINFO * /*pExcepInfo*/,
                                                    UINT * /*puArgErr*/)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    return DISP_E_MEMBERNOTFOUND;
}

// IMediaPosition

HRESULT STDMETHODCALLTYPE CPositionPassThru::get_Duration(REFTIME *plength)
{
    if (!plength)
        return E_POINTER;
    // The lambdas capture by reference, which works because Forward runs them before it returns.
    return Forward([&](IMediaPosition *p) { return p->get_Duration(plength); },
                   [&](IMediaSeeking *p) { return GetSeconds(p, &IMediaSeeking::GetDuration, plength); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::put_CurrentPosition(REFTIME llTime)
{
    return Forward([&](IMediaPosition *p) { return p->put_CurrentPosition(llTime); },
                   [&](IMediaSeeking *p) {
                       // SetPositions takes a pointer, so the converted time needs a local
                       // variable. The stop position is passed as null with
                       // AM_SEEKING_NoPositioning and so stays as it is.
                       LONGLONG t = ReferenceTime(llTime);
                       return p->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
                   });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::get_CurrentPosition(REFTIME *pllTime)
{
    if (!pllTime)
        return E_POINTER;
    return Forward([&](IMediaPosition *p) { return p->get_CurrentPosition(pllTime); },
                   [&](IMediaSeeking *p) { return GetSeconds(p, &IMediaSeeking::GetCurrentPosition, pllTime); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::get_StopTime(REFTIME *pllTime)
{
    if (!pllTime)
        return E_POINTER;
    return Forward([&](IMediaPosition *p) { return p->get_StopTime(pllTime); },
                   [&](IMediaSeeking *p) { return GetSeconds(p, &IMediaSeeking::GetStopPosition, pllTime); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::put_StopTime(REFTIME llTime)
{
    return Forward([&](IMediaPosition *p) { return p->put_StopTime(llTime); },
                   [&](IMediaSeeking *p) {
                       // Mirror image of put_CurrentPosition: only the stop position is given, and
                       // the current one is left alone.
                       LONGLONG t = ReferenceTime(llTime);
                       return p->SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
                   });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::get_PrerollTime(REFTIME *pllTime)
{
    if (!pllTime)
        return E_POINTER;
    return Forward([&](IMediaPosition *p) { return p->get_PrerollTime(pllTime); },
                   [&](IMediaSeeking *p) { return GetSeconds(p, &IMediaSeeking::GetPreroll, pllTime); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::put_PrerollTime(REFTIME llTime)
{
    // Seeking has no way to set a preroll.
    return Forward([&](IMediaPosition *p) { return p->put_PrerollTime(llTime); },
                   [](IMediaSeeking *) { return E_NOTIMPL; });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::put_Rate(double dRate)
{
    // A rate is a plain factor with no time unit, so both routes pass it on without conversion.
    return Forward([&](IMediaPosition *p) { return p->put_Rate(dRate); },
                   [&](IMediaSeeking *p) { return p->SetRate(dRate); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::get_Rate(double *pdRate)
{
    if (!pdRate)
        return E_POINTER;
    return Forward([&](IMediaPosition *p) { return p->get_Rate(pdRate); },
                   [&](IMediaSeeking *p) { return p->GetRate(pdRate); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::CanSeekForward(LONG *pCanSeekForward)
{
    if (!pCanSeekForward)
        return E_POINTER;
    // IMediaPosition asks about one direction per call, while IMediaSeeking reports all its
    // abilities in one mask; CanSeek tests the single bit needed here.
    return Forward([&](IMediaPosition *p) { return p->CanSeekForward(pCanSeekForward); },
                   [&](IMediaSeeking *p) { return CanSeek(p, AM_SEEKING_CanSeekForwards, pCanSeekForward); });
}

HRESULT STDMETHODCALLTYPE CPositionPassThru::CanSeekBackward(LONG *pCanSeekBackward)
{
    if (!pCanSeekBackward)
        return E_POINTER;
    return Forward([&](IMediaPosition *p) { return p->CanSeekBackward(pCanSeekBackward); },
                   [&](IMediaSeeking *p) { return CanSeek(p, AM_SEEKING_CanSeekBackwards, pCanSeekBackward); });
}
