// PushSourceFilter.h - the grab tool's source filter: one output pin that pushes the frames of a
// CFrameProducer (the test pattern or a raw file) at a steady rate.
//
// Plain COM on our unknown; the filter is not registered and has no class factory: the tool
// creates it with Create and adds it to its graph.
#ifndef QRX_TOOLS_PUSHSOURCEFILTER_H
#define QRX_TOOLS_PUSHSOURCEFILTER_H

#include "CritSec.h"
#include "PushSourcePin.h"
#include "Unknown.h"

#include <memory>

// {8E3C2B71-6D45-4F0A-9A2E-5B7C1D0E4F63}: reported by GetClassID; not registered.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabPushSource = {
    0x8e3c2b71, 0x6d45, 0x4f0a, {0x9a, 0x2e, 0x5b, 0x7c, 0x1d, 0x0e, 0x4f, 0x63}};

class CPushSourceFilter : public CUnknown, public IBaseFilter
{
public:
    // nFrameLimit 0: frames for ever; otherwise end of stream after that many frames.
    static HRESULT Create(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond, int64_t nFrameLimit,
                          IBaseFilter **ppFilter);

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID *pClassID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE *State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *pVendorInfo) override;

    FILTER_STATE State() const { return m_state; }
    // The graph the filter has joined; not referenced (the graph holds the filter).
    IFilterGraph *Graph() const { return m_pGraph; }

private:
    CPushSourceFilter(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond, int64_t nFrameLimit);
    ~CPushSourceFilter() override;

    CCritSec m_csFilter;
    std::unique_ptr<CFrameProducer> m_pProducer;
    CPushSourcePin m_pin;
    FILTER_STATE m_state = State_Stopped;
    ComPtr<IReferenceClock> m_pClock;
    IFilterGraph *m_pGraph = nullptr;
    WCHAR m_wszName[MAX_FILTER_NAME] = {};
};

#endif // QRX_TOOLS_PUSHSOURCEFILTER_H
