#include "PushSourceFilter.h"

#include "SinglePinEnum.h"

#include <new>

namespace
{
const WCHAR PIN_ID[] = L"Out";
}

CPushSourceFilter::CPushSourceFilter(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                     int64_t nFrameLimit)
    : CUnknown(TEXT("grab source"), nullptr), m_pProducer(std::move(pProducer)),
      m_pin(this, &m_csFilter, m_pProducer.get(), nFramesPerSecond, nFrameLimit)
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
    CPushSourceFilter *pFilter =
        new (std::nothrow) CPushSourceFilter(std::move(pProducer), nFramesPerSecond, nFrameLimit);
    if (!pFilter)
        return E_OUTOFMEMORY;
    return pFilter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(ppFilter));
}

// INonDelegatingUnknown

STDMETHODIMP CPushSourceFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IPersist

STDMETHODIMP CPushSourceFilter::GetClassID(CLSID *pClassID)
{
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_GrabPushSource;
    return S_OK;
}

// IMediaFilter

STDMETHODIMP CPushSourceFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    m_pin.Inactive();
    m_state = State_Stopped;
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    if (m_state == State_Stopped)
    {
        const HRESULT hr = m_pin.Active();
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Paused;
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::Run(REFERENCE_TIME /*tStart*/)
{
    CAutoLock lock(&m_csFilter);
    if (m_state == State_Stopped)
    {
        const HRESULT hr = m_pin.Active();
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Running;
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::GetState(DWORD /*dwMilliSecsTimeout*/, FILTER_STATE *State)
{
    if (!State)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *State = m_state;
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::SetSyncSource(IReferenceClock *pClock)
{
    CAutoLock lock(&m_csFilter);
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::GetSyncSource(IReferenceClock **pClock)
{
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *pClock = m_pClock.Get();
    if (*pClock)
        (*pClock)->AddRef();
    return S_OK;
}

// IBaseFilter

STDMETHODIMP CPushSourceFilter::EnumPins(IEnumPins **ppEnum)
{
    return CSinglePinEnum::Create(&m_pin, 0, ppEnum);
}

STDMETHODIMP CPushSourceFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!Id || !ppPin)
        return E_POINTER;
    if (lstrcmpW(Id, PIN_ID) != 0)
    {
        *ppPin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *ppPin = &m_pin;
    m_pin.AddRef();
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    lstrcpynW(pInfo->achName, m_wszName, MAX_FILTER_NAME);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(&m_csFilter);
    m_pGraph = pGraph;
    if (pName)
        lstrcpynW(m_wszName, pName, MAX_FILTER_NAME);
    else
        m_wszName[0] = L'\0';
    return S_OK;
}

STDMETHODIMP CPushSourceFilter::QueryVendorInfo(LPWSTR *pVendorInfo)
{
    if (!pVendorInfo)
        return E_POINTER;
    *pVendorInfo = nullptr;
    return E_NOTIMPL;
}
