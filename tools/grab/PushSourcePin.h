// PushSourcePin.h - the output pin of the built-in source: offers the producer's frame types
// and, while the filter is paused or running, pushes frames downstream on a thread of its own.
#ifndef QRX_TOOLS_PUSHSOURCEPIN_H
#define QRX_TOOLS_PUSHSOURCEPIN_H

#include "CritSec.h"
#include "FrameProducer.h"
#include "MediaType.h"

#include <memory>
#include <thread>
#include <vector>

class CPushSourceFilter;

class CPushSourcePin : public IPin
{
public:
    // pFilter owns the pin and its lock; the producer must outlive the pin.
    CPushSourcePin(CPushSourceFilter *pFilter, CCritSec *pLock, CFrameProducer *pProducer, int32_t nFramesPerSecond,
                   int64_t nFrameLimit);
    ~CPushSourcePin();
    CPushSourcePin(const CPushSourcePin &) = delete;
    CPushSourcePin &operator=(const CPushSourcePin &) = delete;

    // Called by the filter under its lock: commit the allocator and start pushing (stopped to
    // paused), or stop pushing and decommit (back to stopped).
    HRESULT Active();
    void Inactive();
    bool IsConnected() const { return m_pConnected != nullptr; }

    // IUnknown: forwarded to the filter.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **ppPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    // Index into m_pTypes of the type that fits pmt (a partial type matches its set fields), or
    // -1.
    int FindType(const AM_MEDIA_TYPE &mt) const;
    HRESULT AttemptConnection(IPin *pReceivePin, const CMediaType &mt, const FrameFormat &fmt);
    HRESULT DecideAllocator(IMemInputPin *pInput, uint32_t cbFrame, ComPtr<IMemAllocator> *ppAllocator);
    void ClearConnection();
    void PushFrames();

    CPushSourceFilter *const m_pFilter;
    CCritSec *const m_pLock;
    CFrameProducer *const m_pProducer;
    const int32_t m_nFramesPerSecond;
    const int64_t m_nFrameLimit;
    std::vector<FrameFormat> m_formats;
    std::shared_ptr<std::vector<CMediaType>> m_pTypes;

    // The connection; changed only while the filter is stopped, so the pushing thread reads it
    // without a lock.
    ComPtr<IPin> m_pConnected;
    ComPtr<IMemInputPin> m_pInput;
    ComPtr<IMemAllocator> m_pAllocator;
    CMediaType m_mt;
    FrameFormat m_format = {INPUT_FORMAT_NONE, 0, 0};
    uint32_t m_cbFrame = 0;

    HANDLE m_hStop = nullptr; // manual-reset: set while the thread must end
    std::thread m_thread;
};

#endif // QRX_TOOLS_PUSHSOURCEPIN_H
