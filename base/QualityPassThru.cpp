#include "QualityPassThru.h"

#include "TransformFilter.h"

CQualityPassThru::CQualityPassThru(IUnknown *pOwner, CTransformFilter *pFilter)
    : CPinInterface(pOwner), m_pFilter(pFilter)
{
}

// IQualityControl

HRESULT STDMETHODCALLTYPE CQualityPassThru::Notify(IBaseFilter * /*pSelf*/, Quality q)
{
    return m_pFilter->PassQualityUpstream(q);
}

HRESULT STDMETHODCALLTYPE CQualityPassThru::SetSink(IQualityControl * /*piqc*/)
{
    return S_OK;
}
