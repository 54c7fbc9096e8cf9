// ISnapshotControl, but for GetSnapshot (the snapshot hand-off).
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"
#include "SnapshotOutputPin.h"

namespace
{
const char FORMAT_SELECTION_CAPTION[] = "Format Selection";

// Only S_OK from the neighbour accepts; anything else refuses, with the warning unless the
// application turned it off.
HRESULT AskNeighbour(IPin *pPeer, const AM_MEDIA_TYPE *pmt, const char *pRefusalText, bool bWarn)
{
    if (!pPeer || pPeer->QueryAccept(pmt) == S_OK)
        return S_OK;
    if (bWarn)
        MessageBoxA(nullptr, pRefusalText, FORMAT_SELECTION_CAPTION, MB_ICONEXCLAMATION | MB_OK);
    return VFW_E_TYPE_NOT_ACCEPTED;
}

ComPtr<IPin> PeerOf(CBasePin *pPin)
{
    ComPtr<IPin> pPeer;
    if (pPin)
        pPin->ConnectedTo(pPeer.GetAddressOf());
    return pPeer;
}
} // namespace

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormat(const AM_MEDIA_TYPE *pmt)
{
    CAutoLock lock(&m_csControl);
    if (m_State == State_Running)
        return E_UNEXPECTED;

    if (!pmt)
    {
        CAutoLock forcedLock(&m_csForced);
        m_mtForced.InitMediaType();
    }
    else
    {
        const bool bWarn = InterlockedCompareExchange(&m_bFormatWarning, 0, 0) != 0;
        HRESULT hr = AskNeighbour(PeerOf(m_pInput).Get(), pmt, "Upstream filter cannot provide this type", bWarn);
        if (FAILED(hr))
            return hr;
        hr = AskNeighbour(PeerOf(m_pOutput).Get(), pmt, "Downstream filter cannot accept this type", bWarn);
        if (FAILED(hr))
            return hr;
        // A format block that cannot be duplicated leaves the GUIDs forced without it.
        CAutoLock forcedLock(&m_csForced);
        m_mtForced.Set(*pmt);
    }

    // Our pins refuse to disconnect unless stopped: asked while paused, Wine's graph would only
    // let go of the upstream side (it ignores the refusal), so the request waits for a stop.
    if (!m_pInput || !m_pInput->IsConnected() || m_State != State_Stopped)
        return S_OK;
    CMediaType mtConnected;
    if (m_pInput->ConnectionMediaType(&mtConnected) != S_OK || mtConnected == m_mtForced)
        return S_OK;
    // With the forced type, so that the new connection settles on it; the empty type lets the
    // pins negotiate afresh. The result is not ours to report.
    ReconnectPin(m_pInput, ForcesAType() ? &m_mtForced : nullptr);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    *ppmt = &m_mtForced;
    return S_OK;
}

// IForcedFormat

HRESULT STDMETHODCALLTYPE CSnapshotFilter::CopyFormat(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    // The same lock SetFormat replaces the record under: the copy is never of a half-replaced type.
    CAutoLock lock(&m_csControl);
    return CopyMediaType(pmt, &m_mtForced);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetUpstreamPin(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    *ppPin = PeerOf(m_pInput).Detach();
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

// CSnapshotFilter

bool CSnapshotFilter::AcceptsForConnection(const CMediaType &mt)
{
    CAutoLock lock(&m_csForced);
    if (!ForcesAType())
        return true;
    if (m_mtForced.IsPartiallySpecified())
        return mt.MatchesPartial(&m_mtForced);
    return mt == m_mtForced;
}

bool CSnapshotFilter::ForcesAType() const
{
    return m_mtForced != CMediaType();
}
