#include "BaseInputPin.h"

#include "BaseFilter.h"

CBaseInputPin::CBaseInputPin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_bReadOnly(false), m_bFlushing(false),
      m_bRunTimeError(false), m_pQualitySink(nullptr)
{
}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin *>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

// IPin

HRESULT STDMETHODCALLTYPE CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

// IMemInputPin

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    // Created at the first request and kept, so repeated calls hand out the same allocator until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!m_pAllocator)
    {
        const HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                            reinterpret_cast<void **>(m_pAllocator.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
    }
    *ppAllocator = m_pAllocator.Get();
    (*ppAllocator)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES * /*pProps*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::Receive(IMediaSample *pSample)
{
    if (!pSample)
        return E_POINTER;
    return CheckStreaming();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveMultiple(IMediaSample **pSamples, long nSamples,
                                                        long *nSamplesProcessed)
{
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // The count processed is also the next index. With three samples and S_FALSE for the second,
    // it ends at 1 and S_FALSE is returned; a zero or negative nSamples gives S_OK and 0.
    while (nSamples-- > 0)
    {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::ReceiveCanBlock()
{
    return S_OK;
}

// IQualityControl

HRESULT STDMETHODCALLTYPE CBaseInputPin::Notify(IBaseFilter * /*pSelf*/, Quality /*q*/)
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::SetSink(IQualityControl *piqc)
{
    CAutoLock lock(&m_csSink);
    m_pQualitySink = piqc;
    return S_OK;
}

// CBasePin

HRESULT CBaseInputPin::CheckConnect(IPin *pPin)
{
    return CBasePin::CheckConnect(pPin);
}

HRESULT CBaseInputPin::BreakConnect()
{
    m_pAllocator.Reset();
    m_bReadOnly = false;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = false;
    m_bFlushing = false;
    // Decommit wakes a thread waiting in GetBuffer, which could otherwise hold up the stop.
    if (m_pAllocator)
        m_pAllocator->Decommit();
    return S_OK;
}

// CBaseInputPin

HRESULT CBaseInputPin::PassNotify(const Quality &q)
{
    IBaseFilter *pSender = static_cast<IBaseFilter *>(m_pFilter);
    IQualityControl *pSink = nullptr;
    {
        CAutoLock lock(&m_csSink);
        pSink = m_pQualitySink;
    }
    // Whoever named the sink keeps it alive until it names another.
    if (pSink)
        return pSink->Notify(pSender, q);
    const ComPtr<IPin> pUpstream = ConnectedPeer();
    if (!pUpstream)
        return VFW_E_NOT_FOUND;
    ComPtr<IQualityControl> pUpstreamQuality;
    if (FAILED(pUpstream.As(&pUpstreamQuality)))
        return VFW_E_NOT_FOUND;
    return pUpstreamQuality->Notify(pSender, q);
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // The order matters: a stopped filter answers with an error even while flushing, and a flush
    // hides a runtime error, which EndFlush then clears.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}
