// BaseOutputPin.h - CBaseOutputPin: an output pin delivering through the downstream pin's
// IMemInputPin, with an allocator agreed at connection, committed on Pause and decommitted on Stop.
#ifndef QRX_BASE_BASEOUTPUTPIN_H
#define QRX_BASE_BASEOUTPUTPIN_H

#include "BasePin.h"

class CBaseOutputPin : public CBasePin
{
public:
    CBaseOutputPin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // IPin: flushing and end of stream arrive at input pins only.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // CBasePin
    HRESULT CheckConnect(IPin *pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // CBaseOutputPin
    // Agrees an allocator with the downstream pin: the one it offers, else one of our own; the
    // chosen one is notified to the downstream pin (never read-only) and sized by DecideBufferSize.
    virtual HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator **ppAlloc);

    HRESULT GetDeliveryBuffer(IMediaSample **ppSample, REFERENCE_TIME *pStart, REFERENCE_TIME *pStop, DWORD dwFlags);
    HRESULT Deliver(IMediaSample *pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // The allocator the downstream pin was notified with, without a reference; null if none.
    IMemAllocator *PeekAllocator() const { return m_pAllocator.Get(); }
    IMemInputPin *PeekInputPin() const { return m_pInputPin.Get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;
    ComPtr<IMemInputPin> m_pInputPin;
};

#endif // QRX_BASE_BASEOUTPUTPIN_H
