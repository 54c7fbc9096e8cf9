/*
 * Hands the input side of a transform filter over to the filter itself, with the base pin doing
 * the common part of each step. Receive and EndOfStream hold the filter's receive lock and must
 * pass CheckStreaming, whereas the flush calls hold m_pLock and need both pins connected.
 * Connection and type changes reach the filter tagged with PINDIR_INPUT.
 */
#include "TransformInputPin.h"

#include "TransformFilter.h"
#include "TransformOutputPin.h"

CTransformInputPin::CTransformInputPin(const TCHAR *pObjectName, CTransformFilter *pFilter, HRESULT *phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pFilter, pFilter->FilterLock(), phr, pName), m_pTransformFilter(pFilter)
{
}

// IPin

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndOfStream()
{
    // Waits for a Receive in progress, so the end of the stream cannot overtake the last sample.
    CAutoLock lock(m_pTransformFilter->ReceiveLock());
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->EndOfStream();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::BeginFlush()
{
    // Never the receive lock: a flush is what unblocks a streaming thread stuck downstream.
    CAutoLock lock(m_pLock);
    CTransformOutputPin *pOutput = m_pTransformFilter->OutputPin();
    if (!IsConnected() || !pOutput || !pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The base goes first, so that its flushing check already refuses samples when the filter
    // begins its own flush. EndFlush undoes this in reverse order.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    CTransformOutputPin *pOutput = m_pTransformFilter->OutputPin();
    if (!IsConnected() || !pOutput || !pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT STDMETHODCALLTYPE CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// IMemInputPin

HRESULT STDMETHODCALLTYPE CTransformInputPin::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    CAutoLock lock(m_pTransformFilter->ReceiveLock());
    const HRESULT hr = CheckStreaming();
    // Compared with S_OK instead of using FAILED: a success code such as S_FALSE must also keep
    // the sample from the filter.
    if (hr != S_OK)
        return hr;
    return m_pTransformFilter->Receive(pSample);
}

// CBasePin

HRESULT CTransformInputPin::CheckConnect(IPin *pPin)
{
    const HRESULT hr = CBaseInputPin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    // The filter is told before the base undoes its part, mirroring CompleteConnect, where the
    // base comes first.
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin *pReceivePin)
{
    const HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType *pmt)
{
    const HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    // With the output already connected, a new input type must also transform into the type in use
    // downstream. Otherwise the filter's input check alone decides.
    CTransformOutputPin *pOutput = m_pTransformFilter->OutputPin();
    if (pOutput && pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &pOutput->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *pmt)
{
    const HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

// CBaseInputPin

HRESULT CTransformInputPin::CheckStreaming()
{
    // Tested before the base's checks, so a missing output connection is reported even when the
    // pin is also stopped or flushing.
    CTransformOutputPin *pOutput = m_pTransformFilter->OutputPin();
    if (!pOutput || !pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}
