// ISnapshotControl, but for GetSnapshot (the snapshot hand-off).
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormat(const AM_MEDIA_TYPE * /*pmt*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    *ppmt = &m_mtForced;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetUpstreamPin(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    *ppPin = nullptr;
    if (m_pInput)
        m_pInput->ConnectedTo(ppPin);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFilterState(FILTER_STATE *pState)
{
    if (!pState)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    *pState = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetVideoSize(LONG *pWidth, LONG *pHeight)
{
    CSnapshotInputPin *pInput = SnapshotInputPin();
    if (!pInput || !pWidth || !pHeight)
        return E_FAIL;
    return pInput->GetConnectionSize(pWidth, pHeight);
}
