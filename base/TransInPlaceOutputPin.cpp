/*
 * Settles which allocator the downstream pin works with, and ties the output's media types to the
 * upstream pin. DecideAllocator chooses for a connection being made, ReceiveAllocator when the
 * input is notified later; both offer the upstream's allocator through ShareAllocator unless it is
 * read-only and the filter modifies data, and otherwise turn to a separate one. The filter
 * compares m_pAllocator with the input's allocator to decide whether samples are copied, so it
 * must match what downstream was told.
 */
#include "TransInPlaceOutputPin.h"

#include "TransInPlaceFilter.h"
#include "TransInPlaceInputPin.h"

CTransInPlaceOutputPin::CTransInPlaceOutputPin(const TCHAR *pObjectName, CTransInPlaceFilter *pFilter, HRESULT *phr,
                                               LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pInPlaceFilter(pFilter), m_bSharesReadOnly(false)
{
}

// IPin

HRESULT STDMETHODCALLTYPE CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    // The output has no types of its own to list, so the list is empty-handed until the input is
    // connected.
    CTransInPlaceInputPin *pInput = m_pInPlaceFilter->InPlaceInputPin();
    IPin *pUpstream = pInput ? pInput->GetConnected() : nullptr;
    if (!pUpstream)
        return VFW_E_NOT_CONNECTED;
    return pUpstream->EnumMediaTypes(ppEnum);
}

// CBasePin

HRESULT CTransInPlaceOutputPin::CheckConnect(IPin *pPin)
{
    // Unlike a copying transform, the output may connect first.
    const HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // The derived filter's hook can still refuse the peer after the base class has accepted it.
    return m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType *pmt)
{
    // Samples are copied between two allocators while streaming: only the current type fits.
    if (m_pInPlaceFilter->UsingDifferentAllocators() && !IsStopped())
        return (IsConnected() && *pmt == m_mt) ? S_OK : S_FALSE;
    // The filter judges first, so upstream is asked only about types the filter can take.
    const HRESULT hr = m_pInPlaceFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    CTransInPlaceInputPin *pInput = m_pInPlaceFilter->InPlaceInputPin();
    IPin *pUpstream = pInput ? pInput->GetConnected() : nullptr;
    // Without an upstream the filter's answer is enough; a type mismatch that shows up later is
    // dealt with by the filter's CompleteConnect.
    if (pUpstream)
        return pUpstream->QueryAccept(pmt);
    return S_OK;
}

// CBaseOutputPin

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    *ppAlloc = nullptr;
    CTransInPlaceInputPin *pInput = m_pInPlaceFilter->InPlaceInputPin();
    IMemAllocator *pUpstreamAlloc = (pInput && pInput->IsConnected()) ? pInput->PeekAllocator() : nullptr;
    const bool bReadOnly = pInput && pInput->IsReadOnly();
    // Cleared before the choice, so that falling through to the base class leaves it false;
    // ShareAllocator sets it again on success.
    m_bSharesReadOnly = false;
    // A writable allocator is offered to downstream, and a read-only one only if the filter leaves
    // data alone. A refusal by downstream also leads to the fallback.
    if (pUpstreamAlloc && !(bReadOnly && m_pInPlaceFilter->ModifiesData()) &&
        ShareAllocator(pPin, pUpstreamAlloc, bReadOnly))
    {
        *ppAlloc = pUpstreamAlloc;
        // The caller receives a reference of its own, separate from the input pin's.
        pUpstreamAlloc->AddRef();
        return S_OK;
    }
    // Our own: the downstream pin's or a new one, never read-only; samples get copied into it.
    return CBaseOutputPin::DecideAllocator(pPin, ppAlloc);
}

// CBasePin

HRESULT CTransInPlaceOutputPin::BreakConnect()
{
    m_bSharesReadOnly = false;
    return CTransformOutputPin::BreakConnect();
}

// CTransInPlaceOutputPin

HRESULT CTransInPlaceOutputPin::ReceiveAllocator(IMemAllocator *pAllocator, bool bReadOnly)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    if (bReadOnly && m_pInPlaceFilter->ModifiesData())
    {
        // Never downstream. If downstream works with this very allocator (we offered it before
        // the upstream said it was read-only), give downstream one of our own.
        if (!m_pAllocator || m_pAllocator.Get() == pAllocator)
            return UseOwnAllocator();
        // Starts from zeros; DecideBufferSize raises it to the properties of the allocator the
        // input has just recorded.
        ALLOCATOR_PROPERTIES request = {};
        return DecideBufferSize(m_pAllocator.Get(), &request);
    }
    // Downstream already has this allocator with this flag, so it needs no second notification. If
    // only the flag changed, it is notified again below.
    if (m_pAllocator.Get() == pAllocator &&
        m_bSharesReadOnly == m_pInPlaceFilter->DownstreamReadOnly(pAllocator, bReadOnly))
        return S_OK;
    // Read before m_pAllocator is replaced. Decommitting is meant for a former allocator; doing it
    // to one still shared would shut the buffers both sides use.
    const bool bWasShared = m_pAllocator.Get() == pAllocator;
    if (ShareAllocator(m_pInputPin.Get(), pAllocator, bReadOnly))
    {
        if (m_pAllocator && !bWasShared)
            m_pAllocator->Decommit();
        m_pAllocator = pAllocator;
        return S_OK;
    }
    // Downstream keeps the allocator it has; samples are copied into it.
    if (!m_pAllocator)
        return UseOwnAllocator();
    // The kept allocator may have been sized for another upstream, so it is sized again to let a
    // whole frame fit when copied.
    ALLOCATOR_PROPERTIES request = {};
    return DecideBufferSize(m_pAllocator.Get(), &request);
}

// Sizes the allocator, notifies downstream, and only then records it. A failure at any step leaves
// m_pAllocator and m_bSharesReadOnly as they were.
HRESULT CTransInPlaceOutputPin::UseOwnAllocator()
{
    ComPtr<IMemAllocator> pAlloc;
    HRESULT hr = InitAllocator(pAlloc.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES request = {};
    hr = DecideBufferSize(pAlloc.Get(), &request);
    if (FAILED(hr))
        return hr;
    hr = m_pInputPin->NotifyAllocator(pAlloc.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    m_pAllocator = pAlloc;
    m_bSharesReadOnly = false;
    return S_OK;
}

bool CTransInPlaceOutputPin::ShareAllocator(IMemInputPin *pPin, IMemAllocator *pAllocator, bool bReadOnly)
{
    // The filter may tighten the flag: a writable allocator goes downstream as read-only if the
    // filter keeps its samples.
    const bool bDownstreamReadOnly = m_pInPlaceFilter->DownstreamReadOnly(pAllocator, bReadOnly);
    if (FAILED(pPin->NotifyAllocator(pAllocator, bDownstreamReadOnly ? TRUE : FALSE)))
        return false;
    // Stored only after downstream accepted, since ReceiveAllocator compares it to decide whether
    // to notify again.
    m_bSharesReadOnly = bDownstreamReadOnly;
    return true;
}
