#include "SnapshotForcedFormat.h"



namespace
{
const char FORMAT_SELECTION_CAPTION[] = "Format Selection";
const char UPSTREAM_REFUSAL[] = "Upstream filter cannot provide this type";
const char OWN_REFUSAL[] = "This filter cannot accept this type";
const char DOWNSTREAM_REFUSAL[] = "Downstream filter cannot accept this type";

// Refuses the type, with the warning unless the application turned it off.
HRESULT Refuse(const char *pRefusalText, bool bWarn)
{
    if (bWarn)
        MessageBoxA(nullptr, pRefusalText, FORMAT_SELECTION_CAPTION, MB_ICONEXCLAMATION | MB_OK);
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Only S_OK from the neighbour accepts; anything else refuses, with the warning unless the
// application turned it off.
HRESULT AskNeighbour(IPin *pPeer, const AM_MEDIA_TYPE *pmt, const char *pRefusalText, bool bWarn)
{
    if (!pPeer || pPeer->QueryAccept(pmt) == S_OK)
        return S_OK;
    return Refuse(pRefusalText, bWarn);
}

ComPtr<IPin> PeerOf(CBasePin *pPin)
{
    ComPtr<IPin> pPeer;
    if (pPin)
        pPin->ConnectedTo(pPeer.GetAddressOf());
    return pPeer;
}

} // namespace

CSnapshotForcedFormat::CSnapshotForcedFormat(Owner &owner) : m_owner(owner), m_bPending(false)
{
}

HRESULT CSnapshotForcedFormat::Set(const AM_MEDIA_TYPE *pmt)
{
    ComPtr<IPin> pUpstream;
    ComPtr<IPin> pDownstream;
    {
        CAutoLock filterLock(m_owner.ForcedStateLock());
        if (m_owner.ForcedState() == State_Running)
            return E_UNEXPECTED;
        pUpstream = PeerOf(m_owner.ForcedInputPin());
        pDownstream = PeerOf(m_owner.ForcedOutputPin());
    }

    CMediaType mtRequested;
    if (pmt)
    {
        const bool bWarn = m_owner.ForcedWarns();
        HRESULT hr = AskNeighbour(pUpstream.Get(), pmt, UPSTREAM_REFUSAL, bWarn);
        if (FAILED(hr))
            return hr;
        if (!m_owner.ForcedInputTakes(*pmt))
            return Refuse(OWN_REFUSAL, bWarn);
        hr = AskNeighbour(pDownstream.Get(), pmt, DOWNSTREAM_REFUSAL, bWarn);
        if (FAILED(hr))
            return hr;
        // A format block that cannot be duplicated leaves the GUIDs forced without it.
        mtRequested.Set(*pmt);
    }

    CMediaType mtPrevious;
    {
        // The state, the record and what the input carries, seen together: a Run that came while
        // the neighbours were asked finds the record as it was, or this call finds it running.
        CAutoLock filterLock(m_owner.ForcedStateLock());
        if (m_owner.ForcedState() == State_Running)
            return E_UNEXPECTED;
        CAutoLock forcedLock(&m_csForced);
        // Accepted: this call decides afresh what the connection should carry. A refusal above
        // changed nothing, a type still waiting for the Stop included.
        const bool bWasPending = m_bPending;
        m_bPending = false;
        mtPrevious.Set(bWasPending ? m_mtBeforePending : m_mtForced);
        m_mtForced.Set(mtRequested);
        if (!InputCarriesOtherThanRecord())
            return S_OK;
        if (m_owner.ForcedState() != State_Stopped)
        {
            // Our pins refuse to disconnect unless stopped, and Wine's graph would let go of
            // the upstream side only: the type takes effect at the first call of the control
            // interface after the filter stopped (see ApplyPending).
            m_bPending = true;
            m_mtBeforePending.Set(mtPrevious);
            return S_OK;
        }
    }
    return ReconnectInput(mtPrevious);
}

// Not from Stop itself: Wine's graph refuses a reconnection until every filter of the graph
// stopped, and a thread of our own would have to keep the graph alive (a reference keeps a
// released graph alive for ever) or race its destruction. Failures are not reported by the call
// that happens to apply the type; the record then says again what the connection carries.
void CSnapshotForcedFormat::ApplyPending()
{
    // The state is read first without the filter lock, so that a paused or running filter's
    // getters never wait behind a state change.
    if (!m_bPending || m_owner.ForcedState() != State_Stopped)
        return;
    {
        CAutoLock filterLock(m_owner.ForcedStateLock());
        if (m_owner.ForcedState() != State_Stopped)
            return;
        m_bPending = false;
        CAutoLock forcedLock(&m_csForced);
        if (!InputCarriesOtherThanRecord())
            return;
    }
    ReconnectInput(m_mtBeforePending);
}

HRESULT CSnapshotForcedFormat::CopyRecord(AM_MEDIA_TYPE **ppmt) const
{
    CAutoLock lock(&m_csForced);
    *ppmt = CreateMediaType(&m_mtForced);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

bool CSnapshotForcedFormat::Accepts(const CMediaType &mt) const
{
    CAutoLock lock(&m_csForced);
    return Satisfies(m_mtForced, mt);
}

bool CSnapshotForcedFormat::Satisfies(const CMediaType &mtForced, const CMediaType &mt)
{
    if (mtForced == CMediaType())
        return true;
    if (mtForced.IsPartiallySpecified())
        return mt.MatchesPartial(&mtForced);
    return mt == mtForced;
}

bool CSnapshotForcedFormat::InputCarriesOtherThanRecord() const
{
    // The empty type never equals a connection's type: lifting the constraint renegotiates.
    const CBasePin *pInput = m_owner.ForcedInputPin();
    return pInput && pInput->IsConnected() && pInput->CurrentMediaType() != m_mtForced;
}

void CSnapshotForcedFormat::SetRecord(const CMediaType &mt)
{
    CAutoLock forcedLock(&m_csForced);
    m_mtForced.Set(mt);
}

HRESULT CSnapshotForcedFormat::ReconnectInput(const CMediaType &mtPrevious)
{
    CBasePin *pInput = m_owner.ForcedInputPin();
    CBasePin *pOutput = m_owner.ForcedOutputPin();
    // Both connections as they are now, to put back what a failed reconnection broke.
    ComPtr<IPin> pUpstream;
    ComPtr<IPin> pDownstream;
    CMediaType mtInput;
    CMediaType mtOutput;
    CMediaType mtTarget;
    {
        CAutoLock filterLock(m_owner.ForcedStateLock());
        pUpstream = PeerOf(pInput);
        pDownstream = PeerOf(pOutput);
        mtInput.Set(pInput->CurrentMediaType());
        if (pDownstream)
            mtOutput.Set(pOutput->CurrentMediaType());
        CAutoLock forcedLock(&m_csForced);
        mtTarget.Set(m_mtForced);
    }
    // With the forced type, so that the new connection settles on it; the empty type lets the
    // pins negotiate afresh. Called without our locks: the graph comes back into our pins.
    const HRESULT hr = m_owner.ForcedReconnect(pInput, mtTarget != CMediaType() ? &mtTarget : nullptr);
    if (SUCCEEDED(hr))
        return S_OK;

    // The record goes back to what the old connection was made under, and what the attempt
    // left unconnected is connected again as it was, where the graph still lets us.
    SetRecord(mtPrevious);
    RestoreConnection(pUpstream.Get(), pInput, mtInput, true);
    if (pDownstream)
        RestoreConnection(pOutput, pDownstream.Get(), mtOutput, false);
    // Where the graph got as far as the new type before it failed, the record says so.
    CMediaType mtNow;
    if (pInput->ConnectionTypeCopy(&mtNow) == S_OK && !Satisfies(mtPrevious, mtNow) && Satisfies(mtTarget, mtNow))
        SetRecord(mtTarget);
    return hr;
}

void CSnapshotForcedFormat::RestoreConnection(IPin *pOutputPin, IPin *pInputPin, const CMediaType &mt, bool bInputIsOurs)
{
    if (!pOutputPin || !pInputPin)
        return;
    ComPtr<IPin> pOutputPeer;
    ComPtr<IPin> pInputPeer;
    pOutputPin->ConnectedTo(pOutputPeer.GetAddressOf());
    pInputPin->ConnectedTo(pInputPeer.GetAddressOf());
    const bool bOutputHolds = pOutputPeer.Get() == pInputPin;
    const bool bInputHolds = pInputPeer.Get() == pOutputPin;
    if ((pOutputPeer && !bOutputHolds) || (pInputPeer && !bInputHolds) || (bOutputHolds && bInputHolds))
        return; // intact, or connected elsewhere: not ours to change
    if (bOutputHolds && bInputIsOurs)
    {
        // The graph let go of our side only (the other refused while not stopped): our input
        // takes the connection back as the other side still holds it.
        pInputPin->ReceiveConnection(pOutputPin, &mt);
        return;
    }
    if (bOutputHolds)
        pOutputPin->Disconnect();
    if (bInputHolds)
        pInputPin->Disconnect();
    m_owner.ForcedConnect(pOutputPin, pInputPin, &mt);
}
