// TestSinkPin - the input pin of TestSink (IPin and IMemInputPin). Every call forwards to its
// filter, which keeps the connection, the knobs and the records; references go to the filter.
#ifndef QRX_TEST_SINK_PIN_H
#define QRX_TEST_SINK_PIN_H

#include "PeerPlatform.h"

class TestSink;

// Carries two COM interfaces on one object, so a pointer to one must be converted with
// QueryInterface or static_cast, not reinterpreted. The pin must not outlive the filter, since
// nearly every method dereferences m_filter without a check.
class TestSinkPin : public IPin, public IMemInputPin
{
public:
    // Only stores the pointer and calls nothing on it, so a filter that is still being constructed
    // can be passed. It must not be null.
    explicit TestSinkPin(TestSink *filter) : m_filter(filter) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    // Returns the filter's count, as the pin has none; holding the pin therefore keeps the filter
    // alive.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPin
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **pPin) override;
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

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    STDMETHODIMP Receive(IMediaSample *pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **pSamples, long nSamples, long *nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

private:
    // Not counted: a reference held here would keep the filter's own count from reaching zero.
    TestSink *m_filter;
};

#endif // QRX_TEST_SINK_PIN_H
