#include "PushSourceFilter.h"

#include <new>

CPushSourceFilter::CPushSourceFilter(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                     int64_t nFrameLimit, HRESULT *phr, const std::vector<VideoMode> *pModes)
    : CBaseFilter(TEXT("grab source"), nullptr, &m_csFilter, CLSID_GrabPushSource), m_pProducer(std::move(pProducer)),
      m_pin(this, &m_csFilter, phr, m_pProducer.get(), nFramesPerSecond, nFrameLimit, pModes)
{
}

CPushSourceFilter::~CPushSourceFilter()
{
    // The pushing thread must end while the producer still exists. The pin's own destructor calls
    // Inactive again, which then finds no thread to join.
    CAutoLock lock(&m_csFilter);
    m_pin.Inactive();
}

HRESULT CPushSourceFilter::Create(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                  int64_t nFrameLimit, IBaseFilter **ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    HRESULT hr = S_OK;
    CUnknown *pObject = CreateObject(std::move(pProducer), nFramesPerSecond, nFrameLimit, &hr);
    if (!pObject)
        return hr;
    return pObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
}

CUnknown *CPushSourceFilter::CreateObject(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                          int64_t nFrameLimit, HRESULT *phr, const std::vector<VideoMode> *pModes)
{
    if (!pProducer)
    {
        *phr = E_INVALIDARG;
        return nullptr;
    }
    HRESULT hr = S_OK;
    CPushSourceFilter *pFilter =
        new (std::nothrow) CPushSourceFilter(std::move(pProducer), nFramesPerSecond, nFrameLimit, &hr, pModes);
    if (!pFilter)
    {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(hr))
    {
        delete pFilter;
        *phr = hr;
        return nullptr;
    }
    return pFilter;
}

CBasePin *CPushSourceFilter::GetPin(int n)
{
    return n == 0 ? &m_pin : nullptr;
}
