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

protected:
    // CBasePin
    // While a type is forced the output connects only with it: the output carries the input's
    // type, and any other would make the base reconnect the input with a type it must refuse.
    HRESULT AttemptConnection(IPin *pReceivePin, const CMediaType *pmt) override;

private:
    CSnapshotFilter *const m_pSnapshotFilter;
};

#endif // QRX_FILTER_SNAPSHOTOUTPUTPIN_H
