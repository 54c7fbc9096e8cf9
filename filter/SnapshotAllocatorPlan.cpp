#include "SnapshotAllocatorPlan.h"

#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"

#include <algorithm>

CSnapshotAllocatorPlan::CSnapshotAllocatorPlan(const CTransInPlaceFilter &filter) : m_filter(filter)
{
}

ALLOCATOR_PROPERTIES CSnapshotAllocatorPlan::Requirements() const
{
    ALLOCATOR_PROPERTIES props = {};
    CTransInPlaceOutputPin *pOutput = m_filter.InPlaceOutputPin();
    IMemInputPin *pPin = pOutput ? pOutput->PeekInputPin() : nullptr;
    if (!pPin || FAILED(pPin->GetAllocatorRequirements(&props)))
        props = ALLOCATOR_PROPERTIES{};
    // At least one buffer downstream works on and one the source fills, and the one we keep.
    props.cBuffers = std::max<LONG>(props.cBuffers, 2) + 1;
    props.cbAlign = std::max<LONG>(props.cbAlign, 1);
    return props;
}

LONG CSnapshotAllocatorPlan::BuffersToHoldOne() const
{
    return Requirements().cBuffers;
}

bool CSnapshotAllocatorPlan::DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly) const
{
    return bUpstreamReadOnly || WouldHoldFrom(pAllocator);
}

IMemAllocator *CSnapshotAllocatorPlan::HoldAllocator() const
{
    // Samples are held only from the allocator both connections share, and only when
    // downstream was told it is read-only; the count decides at the first frame.
    if (!m_filter.UsingDifferentAllocators() && m_filter.InPlaceOutputPin()->SharesReadOnly())
        return m_filter.InPlaceInputPin()->PeekAllocator();
    return nullptr;
}

bool CSnapshotAllocatorPlan::PushMayHold() const
{
    // A due frame stays with the worker by reference only where the hand-off may hold one, and
    // only with one buffer more than the hand-off's own hold needs: the worker's is a second held
    // sample.
    IMemAllocator *pAllocator = HoldAllocator();
    ALLOCATOR_PROPERTIES actual{};
    return pAllocator && SUCCEEDED(pAllocator->GetProperties(&actual)) && actual.cBuffers >= BuffersToHoldOne() + 1;
}

bool CSnapshotAllocatorPlan::WouldHoldFrom(IMemAllocator *pAllocator) const
{
    ALLOCATOR_PROPERTIES actual = {};
    return pAllocator && SUCCEEDED(pAllocator->GetProperties(&actual)) && actual.cBuffers >= BuffersToHoldOne();
}
