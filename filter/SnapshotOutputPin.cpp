/*
 * This pin leaves type checks, completing a connection and choosing an allocator to its base
 * class, and adds one test of its own: before the base attempts a connection, the filter is asked
 * whether it accepts the proposed type.
 */
#include "SnapshotOutputPin.h"

#include "SnapshotFilter.h"

CSnapshotOutputPin::CSnapshotOutputPin(CSnapshotFilter *pFilter, HRESULT *phr, LPCWSTR pName)
    : CTransInPlaceOutputPin(TEXT("Snapshot output pin"), pFilter, phr, pName), m_pSnapshotFilter(pFilter)
{
}

// CBasePin

HRESULT CSnapshotOutputPin::CheckMediaType(const CMediaType *pmt)
{
    return CTransInPlaceOutputPin::CheckMediaType(pmt);
}

HRESULT CSnapshotOutputPin::AttemptConnection(IPin *pReceivePin, const CMediaType *pmt)
{
    // Asked before the base call, so a refused type goes no further from here.
    if (!m_pSnapshotFilter->AcceptsForConnection(*pmt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return CTransInPlaceOutputPin::AttemptConnection(pReceivePin, pmt);
}

HRESULT CSnapshotOutputPin::CompleteConnect(IPin *pReceivePin)
{
    return CTransInPlaceOutputPin::CompleteConnect(pReceivePin);
}

// CBaseOutputPin

HRESULT CSnapshotOutputPin::DecideAllocator(IMemInputPin *pPin, IMemAllocator **ppAlloc)
{
    return CTransInPlaceOutputPin::DecideAllocator(pPin, ppAlloc);
}
