#include "PushSourceFilter.h"

#include <new>

CPushSourceFilter::CPushSourceFilter(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                     int64_t nFrameLimit, HRESULT *phr)
    : CBaseFilter(TEXT("grab source"), nullptr, &m_csFilter, CLSID_GrabPushSource), m_pProducer(std::move(pProducer)),
      m_pin(this, &m_csFilter, phr, m_pProducer.get(), nFramesPerSecond, nFrameLimit)
{
}

CPushSourceFilter::~CPushSourceFilter()
{
    CAutoLock lock(&m_csFilter);
    m_pin.Inactive();
}

HRESULT CPushSourceFilter::Create(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                  int64_t nFrameLimit, IBaseFilter **ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    if (!pProducer)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    CPushSourceFilter *pFilter =
        new (std::nothrow) CPushSourceFilter(std::move(pProducer), nFramesPerSecond, nFrameLimit, &hr);
    if (!pFilter)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
    {
        delete pFilter;
        return hr;
    }
    return pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
}

CBasePin *CPushSourceFilter::GetPin(int n)
{
    return n == 0 ? &m_pin : nullptr;
}
