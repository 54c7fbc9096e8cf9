/*
 * Moves a filter between stopped, paused and running by walking its connected pins, and answers
 * for its class id, clock, graph membership and pins. Pause activates the pins, Run goes through
 * Pause first when the filter is stopped, and Stop deactivates them. m_State is written after the
 * pin calls, so the pins still see the old state while they are being called. State changes, the
 * clock and the graph fields share m_pLock, which the derived filter supplies. Reconnection
 * requests read the graph pointer under that lock and then call the graph without holding it
 * themselves.
 */
#include "BaseFilter.h"

#include "BasePin.h"
#include "EnumPins.h"

#include <new>

// The lock is borrowed, not owned: pLock is kept as a raw pointer and has to outlive every call
// that takes it.
CBaseFilter::CBaseFilter(const TCHAR *pName, IUnknown *pUnk, CCritSec *pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_tStart(0), m_pLock(pLock), m_clsid(clsid),
      m_pGraph(nullptr), m_achName()
{
}

CBaseFilter::~CBaseFilter() = default;

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter *>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist *>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// IPersist

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID *pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// IMediaFilter

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT hrResult = S_OK;
    if (m_State != State_Stopped)
    {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++)
        {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected())
            {
                // A failing pin does not end the loop, so the remaining pins still get Inactive
                // and the filter ends up stopped whatever they answer. The first failure is the
                // one returned: answers of S_OK, E_FAIL and E_UNEXPECTED give E_FAIL.
                const HRESULT hr = pPin->Inactive();
                if (FAILED(hr) && SUCCEEDED(hrResult))
                    hrResult = hr;
            }
        }
    }
    m_State = State_Stopped;
    return hrResult;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Pins are activated just on the way up from stopped. Coming from running, the state changes
    // without a call to them, and a second Pause changes nothing.
    if (m_State == State_Stopped)
    {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++)
        {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected())
            {
                const HRESULT hr = pPin->Active();
                // i counts the pins before the failing one: if pin 2 fails, connected pins 0 and 1
                // get Inactive and pin 2 does not, so an Active that fails has to undo its own
                // partial work. m_State has not been written yet and stays stopped.
                if (FAILED(hr))
                {
                    // Stopped, as before the call: the pins activated so far let go again.
                    DeactivatePins(i);
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    m_tStart = tStart;
    if (m_State == State_Stopped)
    {
        // Pause takes m_pLock a second time on this thread, so the lock must be re-entrant. On
        // success the connected pins are active before the first of them sees Run.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running)
    {
        const int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++)
        {
            CBasePin *pPin = GetPin(i);
            if (pPin && pPin->IsConnected())
            {
                const HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD /*dwMilliSecsTimeout*/, FILTER_STATE *pState)
{
    // Answers at once from the atomic state and without the lock, so a query does not wait behind
    // a Stop that is still busy with its pins.
    if (!pState)
        return E_POINTER;
    *pState = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock *pClock)
{
    CAutoLock lock(m_pLock);
    // The ComPtr takes its own reference on the new clock and drops the old one; null leaves the
    // filter without a clock.
    m_pClock = pClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock **ppClock)
{
    if (!ppClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppClock = m_pClock.Get();
    if (*ppClock)
        (*ppClock)->AddRef();
    return S_OK;
}

// IBaseFilter

HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CEnumPins *pEnum = new (std::nothrow) CEnumPins(this, 0);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumPins *>(pEnum), reinterpret_cast<void **>(ppEnum));
}

HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR Id, IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    *ppPin = nullptr;
    if (!Id)
        return E_POINTER;
    const int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++)
    {
        CBasePin *pPin = GetPin(i);
        if (!pPin)
            return E_OUTOFMEMORY;
        if (lstrcmpW(pPin->Id(), Id) == 0)
            return GetInterface(static_cast<IPin *>(pPin), reinterpret_cast<void **>(ppPin));
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Name and graph are read under one lock, so a JoinFilterGraph on another thread cannot split
    // the pair. The caller must release pGraph when it is not null.
    lstrcpynW(pInfo->achName, m_achName, MAX_FILTER_NAME);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    // The graph holds the filter; a reference back would keep both alive for ever.
    m_pGraph = pGraph;
    if (pGraph && pName)
        lstrcpynW(m_achName, pName, MAX_FILTER_NAME);
    else
        m_achName[0] = L'\0';
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR * /*pVendorInfo*/)
{
    return E_NOTIMPL;
}

// IAMovieSetup

HRESULT STDMETHODCALLTYPE CBaseFilter::Register()
{
    // Filters of this module register through the module's object table; a filter that offers
    // no setup data of its own has nothing to do here.
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister()
{
    return GetSetupData() ? E_NOTIMPL : S_FALSE;
}

// CBaseFilter

void CBaseFilter::DeactivatePins(int cPins)
{
    for (int i = 0; i < cPins; i++)
    {
        CBasePin *pPin = GetPin(i);
        if (pPin && pPin->IsConnected())
            pPin->Inactive();
    }
}

HRESULT CBaseFilter::ReconnectPin(IPin *pPin, const AM_MEDIA_TYPE *pmt)
{
    // This reference lasts until the method returns, so the graph object outlives the call even if
    // the filter leaves the graph meanwhile.
    const ComPtr<IFilterGraph> pGraph = GraphReference();
    if (!pGraph)
        return VFW_E_NOT_IN_GRAPH;
    if (pmt)
    {
        ComPtr<IFilterGraph2> pGraph2;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void **>(pGraph2.GetAddressOf()))))
            return pGraph2->ReconnectEx(pPin, pmt);
    }
    return pGraph->Reconnect(pPin);
}

HRESULT CBaseFilter::ConnectPins(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt)
{
    const ComPtr<IFilterGraph> pGraph = GraphReference();
    if (!pGraph)
        return VFW_E_NOT_IN_GRAPH;
    return pGraph->ConnectDirect(pOutput, pInput, pmt);
}

ComPtr<IFilterGraph> CBaseFilter::GraphReference() const
{
    // Only for calls an application thread makes into the filter: the graph is alive while it
    // holds the filter and the application holds the graph.
    CAutoLock lock(m_pLock);
    return ComPtr<IFilterGraph>(m_pGraph);
}
