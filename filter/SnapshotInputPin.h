// SnapshotInputPin.h - CSnapshotInputPin, the filter's pin "Input" (identifier "In").
#ifndef QRX_FILTER_SNAPSHOTINPUTPIN_H
#define QRX_FILTER_SNAPSHOTINPUTPIN_H

#include "TransInPlaceInputPin.h"

class CSnapshotFilter;

class CSnapshotInputPin : public CTransInPlaceInputPin
{
public:
    CSnapshotInputPin(CSnapshotFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    // IPin
    // While a type is forced, a connection with any other type is refused.
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;

    // IMemInputPin
    // Downstream's requirements, with one buffer more (at least three): a pool that size lets
    // the filter keep the most recent frame without copying it.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    // A sample held from the allocator used before goes back to it.
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    // The connection's type is the one frames arrive in: the filter's input record follows it.
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;

    // CSnapshotInputPin
    // Visible width and height of the current connection: |biWidth| x |biHeight|, narrowed by a
    // target rectangle whose right or bottom edge is not 0. E_FAIL, with the out-values
    // untouched, when unconnected or the connection's block is no valid video-info block.
    HRESULT GetConnectionSize(LONG *pWidth, LONG *pHeight);

private:
    CSnapshotFilter *const m_pSnapshotFilter;
};

#endif // QRX_FILTER_SNAPSHOTINPUTPIN_H
