/*
 * Carries samples and stream events to the connected input pin. CheckConnect fetches the peer's
 * IMemInputPin, CompleteConnect uses it to agree an allocator, Active and Inactive commit and
 * decommit that allocator, and BreakConnect drops both. Samples go through m_pInputPin, while end
 * of stream, flushes and segments go through m_Connected, since they are IPin calls.
 */
#include "BaseOutputPin.h"

CBaseOutputPin::CBaseOutputPin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin() = default;

// IPin

HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndOfStream()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

// CBasePin

HRESULT CBaseOutputPin::CheckConnect(IPin *pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // The interface is stored before the connection is certain; when a later step fails,
    // AttemptConnection calls BreakConnect, which releases it.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(m_pInputPin.ReleaseAndGetAddressOf()));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator)
    {
        // The downstream pin may hold its own reference to this allocator, so dropping ours alone
        // would not decommit it.
        m_pAllocator->Decommit();
        m_pAllocator.Reset();
    }
    m_pInputPin.Reset();
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin * /*pReceivePin*/)
{
    return DecideAllocator(m_pInputPin.Get(), m_pAllocator.ReleaseAndGetAddressOf());
}

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

// CBaseOutputPin

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES required = {};
    // A pin such as CBaseInputPin answers E_NOTIMPL and leaves the structure alone, so the request
    // stays zero except for cbAlign, which is raised from 0 to 1 below.
    pPin->GetAllocatorRequirements(&required);
    if (required.cbAlign == 0)
        required.cbAlign = 1;

    ComPtr<IMemAllocator> pAlloc;
    if (SUCCEEDED(pPin->GetAllocator(pAlloc.GetAddressOf())) && pAlloc)
    {
        // DecideBufferSize may alter its request, so each attempt works on a fresh copy. If sizing
        // or notification fails for the offered allocator, the code falls through to one of our
        // own.
        ALLOCATOR_PROPERTIES request = required;
        if (SUCCEEDED(DecideBufferSize(pAlloc.Get(), &request)) && SUCCEEDED(pPin->NotifyAllocator(pAlloc.Get(), FALSE)))
        {
            *ppAlloc = pAlloc.Detach();
            return S_OK;
        }
    }

    HRESULT hr = InitAllocator(pAlloc.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES request = required;
    hr = DecideBufferSize(pAlloc.Get(), &request);
    if (FAILED(hr))
        return hr;
    // Needed for our own allocator too: it replaces the one a CBaseInputPin kept from the earlier
    // GetAllocator.
    hr = pPin->NotifyAllocator(pAlloc.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    *ppAlloc = pAlloc.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator **ppAlloc)
{
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void **>(ppAlloc));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStart, REFERENCE_TIME *pStop,
                                          DWORD dwFlags)
{
    IMemAllocator *pAlloc = m_pAllocator.Get();
    if (!pAlloc)
        return VFW_E_NO_ALLOCATOR;
    return pAlloc->GetBuffer(ppSample, pStart, pStop, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample *pSample)
{
    IMemInputPin *pPin = m_pInputPin.Get();
    if (!pPin)
        return VFW_E_NOT_CONNECTED;
    // S_FALSE, which a flushing CBaseInputPin returns, passes SUCCEEDED; a sender has to test for
    // S_OK to know that the sample was taken.
    return pPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    IPin *pPin = m_Connected.Get();
    return pPin ? pPin->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    IPin *pPin = m_Connected.Get();
    return pPin ? pPin->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    IPin *pPin = m_Connected.Get();
    return pPin ? pPin->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    IPin *pPin = m_Connected.Get();
    return pPin ? pPin->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}
