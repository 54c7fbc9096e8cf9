#include "TransInPlaceInputPin.h"

#include "TransInPlaceFilter.h"
#include "TransInPlaceOutputPin.h"

CTransInPlaceInputPin::CTransInPlaceInputPin(const TCHAR *pObjectName, CTransInPlaceFilter *pFilter, HRESULT *phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pInPlaceFilter(pFilter), m_bNotified(false)
{
}

// IPin

HRESULT STDMETHODCALLTYPE CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CTransInPlaceOutputPin *pOutput = m_pInPlaceFilter->InPlaceOutputPin();
    const ComPtr<IPin> pDownstream = pOutput ? pOutput->ConnectedPeer() : ComPtr<IPin>();
    if (!pDownstream)
        return VFW_E_NOT_CONNECTED;
    return pDownstream->EnumMediaTypes(ppEnum);
}

// IMemInputPin

HRESULT STDMETHODCALLTYPE CTransInPlaceInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // Once the upstream pin named its allocator, that is the answer: a source that takes its
    // buffers from what we say must never take the buffers we copy its read-only samples into.
    if (m_bNotified && m_pAllocator)
    {
        *ppAllocator = m_pAllocator.Get();
        m_pAllocator->AddRef();
        return S_OK;
    }
    CTransInPlaceOutputPin *pOutput = m_pInPlaceFilter->InPlaceOutputPin();
    if (pOutput && pOutput->IsConnected())
    {
        // The allocator downstream already works with; failing that, the one it offers.
        // Wine's Null Renderer offers none before it was notified, hence our own as the last resort.
        if (IMemAllocator *pAlloc = pOutput->PeekAllocator())
        {
            *ppAllocator = pAlloc;
            pAlloc->AddRef();
            return S_OK;
        }
        if (IMemInputPin *pDownstream = pOutput->PeekInputPin())
        {
            if (SUCCEEDED(pDownstream->GetAllocator(ppAllocator)) && *ppAllocator)
                return S_OK;
            *ppAllocator = nullptr;
        }
    }
    return CTransformInputPin::GetAllocator(ppAllocator);
}

HRESULT STDMETHODCALLTYPE CTransInPlaceInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Recorded first: the output sizes an allocator of its own after this one.
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly != FALSE;
    m_bNotified = true;
    CTransInPlaceOutputPin *pOutput = m_pInPlaceFilter->InPlaceOutputPin();
    if (pOutput && pOutput->IsConnected())
        return pOutput->ReceiveAllocator(pAllocator, m_bReadOnly);
    return S_OK;
}

// CBasePin

HRESULT CTransInPlaceInputPin::BreakConnect()
{
    m_bNotified = false;
    return CTransformInputPin::BreakConnect();
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType *pmt)
{
    const HRESULT hr = m_pInPlaceFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    CTransInPlaceOutputPin *pOutput = m_pInPlaceFilter->InPlaceOutputPin();
    const ComPtr<IPin> pDownstream = pOutput ? pOutput->ConnectedPeer() : ComPtr<IPin>();
    if (pDownstream)
        return pDownstream->QueryAccept(pmt);
    return S_OK;
}
