/*
 * Gives a transform's downstream side an IMediaSeeking that relays each request to the pin feeding
 * the transform. Each seeking method first refuses missing pointers, then wraps the matching
 * upstream call in a lambda and hands it to Forward. UpstreamSeeking finds the interface to call,
 * starting from the filter's input pin and its connected peer. Positions, rates and time formats
 * are not stored or converted here, so the upstream's units and results reach the caller as they
 * are. The IUnknown methods all go to the owner.
 */
#include "SeekingPassThru.h"

#include "CritSec.h"
#include "TransformFilter.h"
#include "TransformInputPin.h"

namespace
{
// A position may be left out only where its flags ask for no change to it.
bool PositionMissing(const LONGLONG *pPosition, DWORD dwFlags)
{
    // The mask strips modifier bits such as AM_SEEKING_SeekToKeyFrame before the comparison. A
    // null position with AM_SEEKING_NoPositioning is therefore accepted even with that modifier
    // set, while a null one with AM_SEEKING_AbsolutePositioning is refused.
    return !pPosition && (dwFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
}
} // namespace

CSeekingPassThru::CSeekingPassThru(IUnknown *pOwner, CTransformFilter *pFilter) : m_pOwner(pOwner), m_pFilter(pFilter)
{
}

// On success the caller receives a counted interface, which keeps the upstream object alive during
// the call that follows even if the pins are disconnected meanwhile.
HRESULT CSeekingPassThru::UpstreamSeeking(ComPtr<IMediaSeeking> &pSeeking)
{
    // Not under the filter lock: a renderer asks on its streaming thread (at the end of the
    // stream, say), which a Stop holding that lock may be waiting for. The call itself runs
    // outside any lock of ours, since the upstream may flush or stop its thread and come back
    // into our input pin.
    CTransformInputPin *pInput = m_pFilter->InputPin();
    // A filter without an input pin object is treated like one whose input is unconnected.
    const ComPtr<IPin> pUpstream = pInput ? pInput->ConnectedPeer() : ComPtr<IPin>();
    if (!pUpstream)
        return VFW_E_NOT_CONNECTED;
    // The upstream pin exists but cannot seek, which is reported differently from having no
    // connection.
    if (FAILED(pUpstream.As(&pSeeking)))
        return E_NOTIMPL;
    return S_OK;
}

// IUnknown

HRESULT STDMETHODCALLTYPE CSeekingPassThru::QueryInterface(REFIID riid, void **ppv)
{
    // Asking the owner keeps COM identity intact: a client gets the same IUnknown from here as
    // from the owner itself.
    return m_pOwner->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE CSeekingPassThru::AddRef()
{
    // References taken on this interface count on the owner, so a client holding only
    // IMediaSeeking still keeps the owner alive.
    return m_pOwner->AddRef();
}

ULONG STDMETHODCALLTYPE CSeekingPassThru::Release()
{
    return m_pOwner->Release();
}

// IMediaSeeking

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetCapabilities(DWORD *pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetCapabilities(pCapabilities); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::CheckCapabilities(DWORD *pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    // The mask works in both directions: the caller passes the abilities it wants, and the
    // upstream writes back those it has. It must therefore hold a meaningful value before the
    // call.
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->CheckCapabilities(pCapabilities); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::IsFormatSupported(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    // S_FALSE is the upstream's way of saying no. It passes through unchanged, so callers must
    // compare with S_OK and not use SUCCEEDED.
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->IsFormatSupported(pFormat); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::QueryPreferredFormat(GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->QueryPreferredFormat(pFormat); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetTimeFormat(GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetTimeFormat(pFormat); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::IsUsingTimeFormat(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->IsUsingTimeFormat(pFormat); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::SetTimeFormat(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    // The format is changed on the upstream itself, so it affects the units of later position
    // calls made through here.
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->SetTimeFormat(pFormat); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetDuration(LONGLONG *pDuration)
{
    if (!pDuration)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetDuration(pDuration); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetStopPosition(LONGLONG *pStop)
{
    if (!pStop)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetStopPosition(pStop); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetCurrentPosition(LONGLONG *pCurrent)
{
    if (!pCurrent)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetCurrentPosition(pCurrent); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat,
                                                              LONGLONG Source, const GUID *pSourceFormat)
{
    // A null format stands for the one in use.
    if (!pTarget)
        return E_POINTER;
    // Only the target pointer is checked; both format pointers go upstream as given, null
    // included.
    return Forward([&](IMediaSeeking *pSeeking) {
        return pSeeking->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat);
    });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                                         DWORD dwStopFlags)
{
    // Both positions are checked before anything is forwarded, so a bad stop pointer cannot leave
    // the current position already moved.
    if (PositionMissing(pCurrent, dwCurrentFlags) || PositionMissing(pStop, dwStopFlags))
        return E_POINTER;
    // Current and stop travel in one call, which lets the upstream apply them as a single seek.
    // The caller's own pointers are passed on, so a time the upstream writes back lands directly
    // in the caller's variables.
    return Forward(
        [&](IMediaSeeking *pSeeking) { return pSeeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop)
{
    // Both pointers are required here, even from a caller interested in only one of the two
    // values; GetCurrentPosition and GetStopPosition serve that case.
    if (!pCurrent || !pStop)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetPositions(pCurrent, pStop); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest)
{
    if (!pEarliest || !pLatest)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetAvailable(pEarliest, pLatest); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::SetRate(double dRate)
{
    // No range check is made: zero, negative or unusual rates are for the upstream to accept or
    // refuse.
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->SetRate(dRate); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetRate(double *pdRate)
{
    if (!pdRate)
        return E_POINTER;
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetRate(pdRate); });
}

HRESULT STDMETHODCALLTYPE CSeekingPassThru::GetPreroll(LONGLONG *pllPreroll)
{
    if (!pllPreroll)
        return E_POINTER;
    // The preroll comes back in the upstream's current time format, not necessarily in 100 ns
    // units.
    return Forward([&](IMediaSeeking *pSeeking) { return pSeeking->GetPreroll(pllPreroll); });
}
