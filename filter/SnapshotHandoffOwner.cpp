/*
 * Puts the hand-off's two questions to the filter afresh at each call, keeping no copy of the
 * answers.
 */
#include "SnapshotHandoffOwner.h"

#include "TransformInputPin.h"

CSnapshotHandoffOwner::CSnapshotHandoffOwner(const CTransformFilter &filter) : m_filter(filter)
{
}

// CSnapshotHandoff::Owner

FILTER_STATE CSnapshotHandoffOwner::HandoffState() const
{
    return m_filter.State();
}

bool CSnapshotHandoffOwner::HandoffInputConnected() const
{
    const CBasePin *pInput = m_filter.InputPin();
    // Having no input pin counts as not connected.
    return pInput && pInput->IsConnected();
}
