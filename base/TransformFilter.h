// TransformFilter.h - CTransformFilter: one input pin "In", one output pin "Out"; each sample
// received on the input is transformed and delivered on the output's streaming path.
//
// Two locks: the filter lock (state changes, connections, flushing) and the receive lock (the
// streaming path). Stop takes the receive lock after the input pin stopped accepting samples,
// so it waits for a sample in progress; flushing never waits for the receive lock.
#ifndef QRX_BASE_TRANSFORMFILTER_H
#define QRX_BASE_TRANSFORMFILTER_H

#include "BaseFilter.h"
#include "MediaType.h"

class CTransformInputPin;
class CTransformOutputPin;

class CTransformFilter : public CBaseFilter
{
public:
    CTransformFilter(const TCHAR *pName, IUnknown *pUnk, REFCLSID clsid);
    // Destroys the input pin, then the output pin.
    ~CTransformFilter() override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IBaseFilter: "In" is pin 0 and "Out" pin 1; asking for one never creates the other.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin **ppPin) override;

    // CBaseFilter
    int GetPinCount() override { return 2; }
    CBasePin *GetPin(int n) override;

    // CTransformFilter: the derived filter's hooks
    virtual HRESULT Transform(IMediaSample *pIn, IMediaSample *pOut);
    virtual HRESULT CheckInputType(const CMediaType *pmtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType *pmtIn, const CMediaType *pmtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType *pmt) = 0;

    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION /*dir*/, IPin * /*pPin*/) { return S_OK; }
    virtual HRESULT BreakConnect(PIN_DIRECTION /*dir*/) { return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION /*dir*/, IPin * /*pReceivePin*/) { return S_OK; }
    virtual HRESULT SetMediaType(PIN_DIRECTION /*dir*/, const CMediaType * /*pmt*/) { return S_OK; }

    // Called by the input pin, on the streaming thread under the receive lock.
    virtual HRESULT Receive(IMediaSample *pSample);
    virtual HRESULT EndOfStream();
    // Called by the input pin under the filter lock.
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // The pin connected to the input, with a reference, or null (the output pin's pass-throughs
    // call it outside every lock of ours, as the upstream may come back into our pins).
    ComPtr<IPin> UpstreamPin();
    // A quality message from downstream, sent on by the input pin (CBaseInputPin::PassNotify);
    // VFW_E_NOT_FOUND before the input pin was made. Outside every lock of ours, as UpstreamPin.
    HRESULT PassQualityUpstream(const Quality &q);

    CTransformInputPin *InputPin() const { return m_pInput; }
    CTransformOutputPin *OutputPin() const { return m_pOutput; }
    CCritSec *ReceiveLock() { return &m_csReceive; }

protected:
    // Makes a pin on first request and keeps it: create(&hr) returns a pin made with
    // new (std::nothrow); null, or a failure left in hr, destroys it and yields null, so a later
    // request tries again. The other pin is never touched: it may have been handed out (pins
    // carry no references of their own) or be connected. Two threads asking at once get the
    // same pin: the slot is read and filled under the pin lock, a leaf lock (the creation calls
    // nothing that locks), so a request never waits behind a state change.
    template <class TPin, class TCreate>
    TPin *PinOnFirstRequest(TPin *&pSlot, TCreate create)
    {
        CAutoLock lock(&m_csPins);
        if (!pSlot)
        {
            HRESULT hr = S_OK;
            TPin *pPin = create(&hr);
            if (!pPin || FAILED(hr))
            {
                delete pPin;
                return nullptr;
            }
            pSlot = pPin;
        }
        return pSlot;
    }

    // A buffer of the output's allocator carrying the input sample's properties.
    HRESULT InitializeOutputSample(IMediaSample *pSample, IMediaSample **ppOutSample);

    CCritSec m_csFilter;
    CCritSec m_csReceive;
    // Guards the making of the pins (PinOnFirstRequest).
    CCritSec m_csPins;
    CTransformInputPin *m_pInput;
    CTransformOutputPin *m_pOutput;
    bool m_bEOSDelivered;
};

#endif // QRX_BASE_TRANSFORMFILTER_H
