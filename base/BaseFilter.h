// BaseFilter.h - CBaseFilter: state, clock, graph membership and pin enumeration of a filter.
//
// The derived filter supplies its pins through GetPinCount/GetPin and the lock that guards state
// changes and connections (the pins share it). Pins stay owned by the filter; the base never
// keeps a reference on the graph it joined, as the graph owns the filter.
#ifndef QRX_BASE_BASEFILTER_H
#define QRX_BASE_BASEFILTER_H

#include "CritSec.h"
#include "Unknown.h"

#include <atomic>

class CBasePin;
struct AMOVIESETUP_FILTER;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup
{
public:
    CBaseFilter(const TCHAR *pName, IUnknown *pUnk, CCritSec *pLock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClsID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *pState) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **ppClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

    // IAMovieSetup
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    // CBaseFilter
    virtual int GetPinCount() = 0;
    // The pin at n, or null; adds no reference.
    virtual CBasePin *GetPin(int n) = 0;
    // Registration data for IAMovieSetup; none by default.
    virtual const AMOVIESETUP_FILTER *GetSetupData() { return nullptr; }

    FILTER_STATE State() const { return m_State; }
    bool IsStopped() const { return m_State == State_Stopped; }
    bool IsActive() const { return m_State != State_Stopped; }
    // The graph joined, without a reference; null when not in a graph.
    IFilterGraph *GetFilterGraph() const { return m_pGraph; }
    CCritSec *FilterLock() const { return m_pLock; }

    // Asks the graph to reconnect pPin, with pmt when the graph can take a type (IFilterGraph2),
    // else letting it negotiate. Wine performs this at once, nested on the calling thread; the
    // graph's own answer is returned. Call it without the filter lock: the graph comes back
    // into the pins (the graph pointer is read under the lock, and referenced for the call).
    HRESULT ReconnectPin(IPin *pPin, const AM_MEDIA_TYPE *pmt);
    // Asks the graph to connect two pins directly with pmt (null: any type); the same rules.
    HRESULT ConnectPins(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt);

protected:
    // Inactive on the connected pins among the first cPins (a Pause that failed part way).
    void DeactivatePins(int cPins);

    std::atomic<FILTER_STATE> m_State;
    ComPtr<IReferenceClock> m_pClock;
    REFERENCE_TIME m_tStart;
    CCritSec *const m_pLock;

private:
    // The graph joined, referenced for one call, or null.
    ComPtr<IFilterGraph> GraphReference() const;

    const CLSID m_clsid;
    IFilterGraph *m_pGraph;
    WCHAR m_achName[MAX_FILTER_NAME];
};

#endif // QRX_BASE_BASEFILTER_H
