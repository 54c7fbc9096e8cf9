// SnapshotAllocatorPlan.h - CSnapshotAllocatorPlan, what the filter asks of the allocators and
// makes of them: how many buffers the input asks an upstream allocator for, whether samples
// from an allocator would be held (and so are announced read-only downstream), and which
// allocator the hand-off and the push engine may hold samples from when streaming starts.
//
// It keeps no state: each answer reads the pins' allocators and asks downstream for its
// requirements as they stand, under no lock of the hand-off or the push engine.
#ifndef QRX_FILTER_SNAPSHOTALLOCATORPLAN_H
#define QRX_FILTER_SNAPSHOTALLOCATORPLAN_H

#include "TransInPlaceFilter.h"

class CSnapshotAllocatorPlan
{
public:
    // filter: the filter whose pins' allocators this plans for; it must outlive the plan.
    explicit CSnapshotAllocatorPlan(const CTransInPlaceFilter &filter);
    CSnapshotAllocatorPlan(const CSnapshotAllocatorPlan &) = delete;
    CSnapshotAllocatorPlan &operator=(const CSnapshotAllocatorPlan &) = delete;

    // What the input asks of an upstream allocator: downstream's requirements, with a buffer
    // for downstream to work on, one for the source to fill and one for the filter to keep.
    // Under the filter lock.
    ALLOCATOR_PROPERTIES Requirements() const;
    // Buffers a pool needs before one of them may be held (Requirements' count).
    LONG BuffersToHoldOne() const;
    // True, beside the upstream's read-only flag, for an allocator whose samples would be held.
    bool DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly) const;

    // Streaming starts. The allocator the hand-off may hold samples from: the one both
    // connections share, when downstream was told it is read-only; null otherwise.
    IMemAllocator *HoldAllocator() const;
    // Whether due frames may stay with the push worker by reference: where the hand-off may hold
    // one, and only with one buffer more than the hand-off's own hold needs.
    bool PushMayHold() const;

private:
    // Whether samples from pAllocator would be held: its count as it stands has a buffer to spare.
    bool WouldHoldFrom(IMemAllocator *pAllocator) const;

    const CTransInPlaceFilter &m_filter;
};

#endif // QRX_FILTER_SNAPSHOTALLOCATORPLAN_H
