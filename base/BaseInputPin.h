// BaseInputPin.h - CBaseInputPin: an input pin with the local memory transport (IMemInputPin).
//
// Receive-side checks: stopped filter VFW_E_WRONG_STATE, flushing S_FALSE, after a runtime error
// VFW_E_RUNTIME_ERROR. The allocator is the one the upstream pin notified; until then
// GetAllocator offers one of our own.
//
// Quality messages travel upstream, so the pin takes none itself (Notify answers S_OK and does
// nothing, as the system's input pins do); SetSink names where PassNotify, the filter's way of
// sending a message on, delivers instead of the upstream pin.
#ifndef QRX_BASE_BASEINPUTPIN_H
#define QRX_BASE_BASEINPUTPIN_H

#include "BasePin.h"

#include <atomic>

class CBaseInputPin : public CBasePin, public IMemInputPin, public IQualityControl
{
public:
    CBaseInputPin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPin
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **pSamples, long nSamples, long *nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    // The sink is kept without a reference (it is usually the filter that holds this one's
    // graph); null returns to the upstream pin.
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

    // CBasePin
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // CBaseInputPin
    // S_OK when a sample may be processed now, else the code Receive answers with.
    virtual HRESULT CheckStreaming();
    bool IsFlushing() const { return m_bFlushing; }
    bool IsReadOnly() const { return m_bReadOnly; }
    // The allocator in use, without a reference; null before one was offered or notified.
    IMemAllocator *PeekAllocator() const { return m_pAllocator.Get(); }
    // Sends q on with the filter as its sender: to the sink named with SetSink, else to the
    // connected upstream pin's IQualityControl. VFW_E_NOT_FOUND when there is neither (also
    // while unconnected), else the receiver's answer. Takes only the sink and connection locks,
    // neither across the call.
    HRESULT PassNotify(const Quality &q);

protected:
    ComPtr<IMemAllocator> m_pAllocator;
    bool m_bReadOnly;
    std::atomic<bool> m_bFlushing;
    std::atomic<bool> m_bRunTimeError;

private:
    // Guards m_pQualitySink: a leaf lock, not held across the call the message makes.
    CCritSec m_csSink;
    IQualityControl *m_pQualitySink;
};

#endif // QRX_BASE_BASEINPUTPIN_H
