/*
 * Runs each received sample through the derived filter's one-sample hook and delivers that same
 * sample, or a copy of it when the two pins hold different allocators. Receive decides whether to
 * copy; Copy takes its buffer from the output's allocator, which DecideBufferSize sizes after the
 * upstream's. CompleteConnect keeps both connections on one media type by asking the graph to
 * reconnect the pin that differs. The output pin must exist and have an allocator before samples
 * flow.
 */
#include "TransInPlaceFilter.h"

#include "SampleProperties.h"
#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"

#include <algorithm>
#include <new>

CTransInPlaceFilter::CTransInPlaceFilter(const TCHAR *pName, IUnknown *pUnk, REFCLSID clsid, HRESULT * /*phr*/,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData), m_bReconnecting(false)
{
}

CTransInPlaceInputPin *CTransInPlaceFilter::InPlaceInputPin() const
{
    // The cast holds because GetPin fills this slot with a CTransInPlaceInputPin; an override that
    // made another pin class would break it. Null until pin 0 is first requested.
    return static_cast<CTransInPlaceInputPin *>(m_pInput);
}

CTransInPlaceOutputPin *CTransInPlaceFilter::InPlaceOutputPin() const
{
    return static_cast<CTransInPlaceOutputPin *>(m_pOutput);
}

// CBaseFilter

CBasePin *CTransInPlaceFilter::GetPin(int n)
{
    // The base FindPin comes through this override too, so the ids "In" and "Out" reach these pins
    // although their names are "Input" and "Output".
    if (n == 0)
        return PinOnFirstRequest(m_pInput, [this](HRESULT *phr) {
            return new (std::nothrow) CTransInPlaceInputPin(TEXT("In-place input pin"), this, phr, L"Input");
        });
    if (n == 1)
        return PinOnFirstRequest(m_pOutput, [this](HRESULT *phr) {
            return new (std::nothrow) CTransInPlaceOutputPin(TEXT("In-place output pin"), this, phr, L"Output");
        });
    return nullptr;
}

// CTransformFilter

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType * /*pmtIn*/, const CMediaType * /*pmtOut*/)
{
    // Any pair passes, since there is no conversion between two types to judge; the pins ask
    // CheckInputType instead.
    return S_OK;
}

HRESULT CTransInPlaceFilter::GetMediaType(int /*iPosition*/, CMediaType * /*pmt*/)
{
    // The pins enumerate their peers' types instead.
    return E_UNEXPECTED;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    // Buffers as large and as many as the upstream's, so that a copy never cuts a frame.
    ALLOCATOR_PROPERTIES request = *pRequest;
    ALLOCATOR_PROPERTIES upstream = {};
    // Compared with pAlloc below, so that an allocator is not measured against its own properties.
    IMemAllocator *pInputAlloc = m_pInput ? InPlaceInputPin()->PeekAllocator() : nullptr;
    if (m_pInput && m_pInput->IsConnected() && pInputAlloc && pInputAlloc != pAlloc &&
        SUCCEEDED(pInputAlloc->GetProperties(&upstream)))
    {
        // From a zeroed request and an upstream of 4 buffers of 1000 bytes, the request becomes 4
        // buffers of 1000; a larger value already requested is kept.
        request.cBuffers = std::max(request.cBuffers, upstream.cBuffers);
        request.cbBuffer = std::max(request.cbBuffer, upstream.cbBuffer);
        request.cbAlign = std::max(request.cbAlign, upstream.cbAlign);
        request.cbPrefix = std::max(request.cbPrefix, upstream.cbPrefix);
    }
    // A type with a larger sample size still wins: 1000 bytes from upstream and an lSampleSize of
    // 1200 give 1200.
    const LONG cbSample = m_pOutput ? LONG(m_pOutput->CurrentMediaType().lSampleSize) : 0;
    if (request.cbBuffer < cbSample)
        request.cbBuffer = cbSample;
    // With nothing known from either side the request would be all zeros, which an allocator
    // cannot work with.
    request.cBuffers = std::max<LONG>(request.cBuffers, 1);
    request.cbBuffer = std::max<LONG>(request.cbBuffer, 1);
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties may succeed and still grant less than was asked, so the result is checked
    // here.
    if (actual.cBuffers < request.cBuffers || actual.cbBuffer < request.cbBuffer)
        return E_FAIL;
    *pRequest = actual;
    return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin * /*pReceivePin*/)
{
    if (m_bReconnecting)
        return S_OK;
    CBasePin *pThis = dir == PINDIR_INPUT ? static_cast<CBasePin *>(m_pInput) : m_pOutput;
    CBasePin *pOther = dir == PINDIR_INPUT ? static_cast<CBasePin *>(m_pOutput) : m_pInput;
    // Nothing to do while the other pin is missing or unconnected, or when the types agree. If the
    // input completes with type B while the output still carries A, the output is reconnected with
    // B.
    if (!pThis || !pOther || !pOther->IsConnected() || pOther->CurrentMediaType() == pThis->CurrentMediaType())
        return S_OK;
    // The other connection must carry this type too. Wine reconnects at once, on this thread,
    // re-entering our pins; the flag keeps the nested completion from bouncing back.
    const CMediaType mt(pThis->CurrentMediaType());
    m_bReconnecting = true;
    const HRESULT hr = ReconnectPin(pOther, &mt);
    m_bReconnecting = false;
    return hr;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample *pSample)
{
    // Declared outside the branch so that the copy keeps its reference until Deliver has returned.
    ComPtr<IMediaSample> pCopy;
    IMediaSample *pWork = pSample;
    // A buffer of the output's own allocator needs no copy, and waiting for another one could
    // wait for the very buffer our caller holds.
    if (UsingDifferentAllocators() && !InPlaceOutputPin()->IsOwnSample(pSample))
    {
        const HRESULT hr = Copy(pSample, pCopy.GetAddressOf());
        if (FAILED(hr))
            return hr;
        pWork = pCopy.Get();
    }
    // Works on the copy if one was made, so the upstream's sample keeps its contents in that case.
    const HRESULT hr = Transform(pWork);
    if (hr == S_FALSE)
        return S_OK; // the filter drops this sample
    if (FAILED(hr))
        return hr;
    return m_pOutput->Deliver(pWork);
}

// CTransInPlaceFilter

bool CTransInPlaceFilter::UsingDifferentAllocators() const
{
    if (!m_pInput || !m_pOutput)
        return false;
    // Only the pointers count: two nulls are equal, while null against an allocator counts as
    // different.
    return InPlaceInputPin()->PeekAllocator() != InPlaceOutputPin()->PeekAllocator();
}

HRESULT CTransInPlaceFilter::Copy(IMediaSample *pSource, IMediaSample **ppCopy)
{
    *ppCopy = nullptr;
    ComPtr<IMediaSample> pDest;
    // Takes a buffer from the output's allocator, so this can wait until one is free.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(pDest.GetAddressOf(), nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    // If copying fails, pDest drops its reference on return and the caller keeps the null set
    // above.
    hr = CopySample(pSource, pDest.Get());
    if (FAILED(hr))
        return hr;
    *ppCopy = pDest.Detach();
    return S_OK;
}
