/*
 * Relays quality messages to a named sink or, without one, to the upstream pin, always replacing
 * the sender with this filter. SetSink and Notify share only the sink pointer.
 */
#include "QualityPassThru.h"

#include "TransformFilter.h"

CQualityPassThru::CQualityPassThru(IUnknown *pOwner, CTransformFilter *pFilter)
    : CPinInterface(pOwner), m_pFilter(pFilter), m_pSink(nullptr)
{
}

// IQualityControl

HRESULT STDMETHODCALLTYPE CQualityPassThru::Notify(IBaseFilter * /*pSelf*/, Quality q)
{
    IBaseFilter *pSender = static_cast<IBaseFilter *>(m_pFilter);
    IQualityControl *pSink = nullptr;
    {
        // The pointer is copied under the lock and used after it, so a slow receiver does not
        // block SetSink.
        CAutoLock lock(&m_csSink);
        pSink = m_pSink;
    }
    // Whoever named the sink keeps it alive until it names another.
    if (pSink)
        return pSink->Notify(pSender, q);
    const ComPtr<IPin> pUpstream = m_pFilter->UpstreamPin();
    if (!pUpstream)
        return VFW_E_NOT_CONNECTED;
    ComPtr<IQualityControl> pUpstreamQuality;
    if (FAILED(pUpstream.As(&pUpstreamQuality)))
        return E_NOTIMPL;
    return pUpstreamQuality->Notify(pSender, q);
}

HRESULT STDMETHODCALLTYPE CQualityPassThru::SetSink(IQualityControl *piqc)
{
    CAutoLock lock(&m_csSink);
    m_pSink = piqc;
    return S_OK;
}
