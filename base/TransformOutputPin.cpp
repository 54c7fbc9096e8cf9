/*
 * Makes the output side of a transform filter depend on its input side. Connecting, offering types
 * and checking types are refused until the input pin is connected, because output types are judged
 * against the input's current type. The base pin does the common work and the filter is then
 * consulted with PINDIR_OUTPUT, except on disconnection, where the filter hears first.
 */
#include "TransformOutputPin.h"

#include "TransformFilter.h"
#include "TransformInputPin.h"

CTransformOutputPin::CTransformOutputPin(const TCHAR *pObjectName, CTransformFilter *pFilter, HRESULT *phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pFilter, pFilter->FilterLock(), phr, pName), m_pTransformFilter(pFilter),
      m_seeking(GetOwner(), pFilter), m_position(GetOwner(), pFilter), m_quality(GetOwner(), pFilter)
{
}

HRESULT STDMETHODCALLTYPE CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // The three pass-through objects are members of the pin, so the pointers handed out here are
    // valid only while the pin lives.
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking *>(&m_seeking), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition *>(&m_position), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl *>(&m_quality), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// CBasePin

HRESULT CTransformOutputPin::CheckConnect(IPin *pPin)
{
    CTransformInputPin *pInput = m_pTransformFilter->InputPin();
    // Comes before the base's check, so a connection made in the wrong order fails without the
    // downstream pin being examined.
    if (!pInput || !pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    const HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *pReceivePin)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *pmt)
{
    CTransformInputPin *pInput = m_pTransformFilter->InputPin();
    if (!pInput || !pInput->IsConnected())
        return E_UNEXPECTED;
    // The input's current type is the source and pmt the candidate result;
    // CTransformInputPin::CheckMediaType makes the same call with the output's type fixed instead.
    return m_pTransformFilter->CheckTransform(&pInput->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *pmt)
{
    const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    // The filter learns of the type only once the base has accepted it.
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType *pmt)
{
    CTransformInputPin *pInput = m_pTransformFilter->InputPin();
    if (!pInput || !pInput->IsConnected())
        return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pmt);
}

// CBaseOutputPin

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    return m_pTransformFilter->DecideBufferSize(pAlloc, pRequest);
}
