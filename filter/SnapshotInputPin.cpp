/*
 * Passes the input pin's connection events on to the filter and leaves the pin protocol to the
 * base class. A proposed type is screened first, then recorded through UseInputType once the base
 * class has set it. GetSnapshot later reads the connection's size back from here to work out its
 * image size.
 */
#include "SnapshotInputPin.h"

#include "SnapshotFilter.h"
#include "VideoFormat.h"
#include "VideoInfoBlock.h"

CSnapshotInputPin::CSnapshotInputPin(CSnapshotFilter *pFilter, HRESULT *phr, LPCWSTR pName)
    : CTransInPlaceInputPin(TEXT("Snapshot input pin"), pFilter, phr, pName), m_pSnapshotFilter(pFilter)
{
}

// IPin

HRESULT STDMETHODCALLTYPE CSnapshotInputPin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Copying the type allocates its format block; hr reports a failure of that.
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr))
        return hr;
    // A pin that is connected or not stopped skips this test, so the base class chooses the
    // answer.
    if (!IsConnected() && IsStopped() && !m_pSnapshotFilter->AcceptsForConnection(mt))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return CTransInPlaceInputPin::ReceiveConnection(pConnector, pmt);
}

// IMemInputPin

HRESULT STDMETHODCALLTYPE CSnapshotInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pProps = m_pSnapshotFilter->AllocatorRequirements();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    // Runs before the base class is given the new allocator, while the old one is still in place.
    m_pSnapshotFilter->AllocatorChanged();
    return CTransInPlaceInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

// CBasePin

HRESULT CSnapshotInputPin::CheckMediaType(const CMediaType *pmt)
{
    return CTransInPlaceInputPin::CheckMediaType(pmt);
}

HRESULT CSnapshotInputPin::SetMediaType(const CMediaType *pmt)
{
    const HRESULT hr = CTransInPlaceInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    // Only after the base class succeeds: this call drops the most recent frame, which a failed
    // change must not lose.
    m_pSnapshotFilter->UseInputType(pmt);
    return S_OK;
}

HRESULT CSnapshotInputPin::CompleteConnect(IPin *pReceivePin)
{
    return CTransInPlaceInputPin::CompleteConnect(pReceivePin);
}

// CSnapshotInputPin

HRESULT CSnapshotInputPin::GetConnectionSize(LONG *pWidth, LONG *pHeight)
{
    CMediaType mt;
    if (ConnectionMediaType(&mt) != S_OK)
        return E_FAIL;
    VideoHeaderFields fields;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    // GetSnapshot needs three bytes per pixel of this size: 640 x 480 gives 921600.
    if (!ReadVideoInfoFields(mt, &fields) || !VisibleSizeFromHeader(fields, &nWidth, &nHeight))
        return E_FAIL;
    *pWidth = nWidth;
    *pHeight = nHeight;
    return S_OK;
}
