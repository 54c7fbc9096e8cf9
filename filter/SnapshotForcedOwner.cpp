/*
 * Answers the forced-format record's questions by passing them to the filter, so the record never
 * touches CSnapshotFilter itself. The lock, state and pins are fetched afresh at each call, and
 * nothing is cached. The only state kept here is the warning flag, which is interlocked and so
 * needs no lock.
 */
#include "SnapshotForcedOwner.h"

#include "SnapshotFilter.h"
#include "TransformInputPin.h"
#include "TransformOutputPin.h"

namespace
{
bool IsVideoLayout(const GUID &subtype)
{
    return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_RGB24 ||
           subtype == MEDIASUBTYPE_RGB32;
}
} // namespace

CSnapshotForcedOwner::CSnapshotForcedOwner(CSnapshotFilter &filter) : m_filter(filter), m_bWarns(1)
{
}

void CSnapshotForcedOwner::SetWarns(bool bShow)
{
    InterlockedExchange(&m_bWarns, bShow ? 1 : 0);
}

// CSnapshotForcedFormat::Owner

CCritSec *CSnapshotForcedOwner::ForcedStateLock()
{
    return m_filter.FilterLock();
}

FILTER_STATE CSnapshotForcedOwner::ForcedState() const
{
    return m_filter.State();
}

CBasePin *CSnapshotForcedOwner::ForcedInputPin() const
{
    return m_filter.InputPin();
}

CBasePin *CSnapshotForcedOwner::ForcedOutputPin() const
{
    return m_filter.OutputPin();
}

bool CSnapshotForcedOwner::ForcedInputTakes(const AM_MEDIA_TYPE &mt)
{
    HRESULT hr = S_OK;
    const CMediaType mtCopy(mt, &hr);
    // A copy that fails counts as a refusal, so Set returns VFW_E_TYPE_NOT_ACCEPTED, not the
    // copy's error.
    if (FAILED(hr))
        return false;
    if (!mtCopy.IsPartiallySpecified())
        return m_filter.CheckInputType(&mtCopy) == S_OK;
    // A partial type forces only what it names; what it names must be what the input takes.
    if (mtCopy.majortype != GUID_NULL && mtCopy.majortype != MEDIATYPE_Video)
        return false;
    // A null subtype names nothing and passes; a partial type naming YV12 passes too.
    return mtCopy.subtype == GUID_NULL || IsVideoLayout(mtCopy.subtype);
}

bool CSnapshotForcedOwner::ForcedWarns() const
{
    // Exchanging 0 for 0 never changes the flag: this is an atomic read, and the cast only
    // satisfies the call's signature.
    return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_bWarns), 0, 0) != 0;
}

HRESULT CSnapshotForcedOwner::ForcedReconnect(IPin *pPin, const AM_MEDIA_TYPE *pmt)
{
    return m_filter.ReconnectPin(pPin, pmt);
}

HRESULT CSnapshotForcedOwner::ForcedConnect(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt)
{
    return m_filter.ConnectPins(pOutput, pInput, pmt);
}
