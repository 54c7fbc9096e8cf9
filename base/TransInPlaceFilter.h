// TransInPlaceFilter.h - CTransInPlaceFilter: a transform that works on the sample it received
// and delivers that same sample, so both connections share one allocator where they can.
//
// Allocator rules:
//  - the input offers the allocator the output pin uses downstream when the output is
//    connected (else the downstream pin's, else one of its own);
//  - the output notifies downstream with the upstream's allocator when it can, read-only when
//    the upstream said so or when the filter keeps samples past Receive (DownstreamReadOnly);
//  - with bModifiesData, a read-only upstream allocator is never handed downstream: the output
//    then uses an allocator of its own (the downstream pin's, or a new one) and every sample is
//    copied, data and properties, into one of its buffers before Transform sees it.
// Types: the output's type is the input's. When one pin completes a connection while the other
// is connected with another type, the graph is asked to reconnect the other pin with this type.
#ifndef QRX_BASE_TRANSINPLACEFILTER_H
#define QRX_BASE_TRANSINPLACEFILTER_H

#include "TransformFilter.h"

class CTransInPlaceInputPin;
class CTransInPlaceOutputPin;

class CTransInPlaceFilter : public CTransformFilter
{
public:
    CTransInPlaceFilter(const TCHAR *pName, IUnknown *pUnk, REFCLSID clsid, HRESULT *phr, bool bModifiesData);

    // CBaseFilter
    CBasePin *GetPin(int n) override;

    // CTransformFilter
    HRESULT CheckTransform(const CMediaType *pmtIn, const CMediaType *pmtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin *pReceivePin) override;
    HRESULT Receive(IMediaSample *pSample) override;

    // CTransInPlaceFilter: the in-place hook. S_OK delivers the sample, S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample *pSample) = 0;
    // The read-only flag the output passes downstream with the upstream's allocator. A filter
    // that keeps samples after Receive says true for an allocator it would keep them from, so
    // that nobody downstream writes into a frame it still reads. Called under the filter lock.
    virtual bool DownstreamReadOnly(IMemAllocator * /*pAllocator*/, bool bUpstreamReadOnly)
    {
        return bUpstreamReadOnly;
    }

    bool ModifiesData() const
    {
        return m_bModifiesData;
    }
    bool UsingDifferentAllocators() const;
    CTransInPlaceInputPin *InPlaceInputPin() const;
    CTransInPlaceOutputPin *InPlaceOutputPin() const;

protected:
    // A buffer of the output's allocator holding a copy of pSource, data and properties.
    HRESULT Copy(IMediaSample *pSource, IMediaSample **ppCopy);

private:
    using CTransformFilter::Transform;

    const bool m_bModifiesData;
    // Set while this filter's own reconnection request runs, so that the nested completion of
    // the reconnected pin cannot start another one.
    bool m_bReconnecting;
};

#endif // QRX_BASE_TRANSINPLACEFILTER_H
