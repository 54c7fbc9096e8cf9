// SnapshotOutputPin.h - CSnapshotOutputPin, the filter's pin "Output" (identifier "Out").
#ifndef QRX_FILTER_SNAPSHOTOUTPUTPIN_H
#define QRX_FILTER_SNAPSHOTOUTPUTPIN_H

#include "TransInPlaceOutputPin.h"

class CSnapshotFilter;

class CSnapshotOutputPin : public CTransInPlaceOutputPin
{
public:
    CSnapshotOutputPin(CSnapshotFilter *pFilter, HRESULT *phr, LPCWSTR pName);

    // CBasePin
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT CompleteConnect(IPin *pReceivePin) override;

    // CBaseOutputPin
    HRESULT DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc) override;
};

#endif // QRX_FILTER_SNAPSHOTOUTPUTPIN_H
