// SnapshotHandoffOwner.h - CSnapshotHandoffOwner, what the snapshot hand-off reads of the filter
// it belongs to: the filter's state as it is now, and whether its input is connected. Both are
// plain reads the hand-off makes under its frame lock; neither takes a lock.
#ifndef QRX_FILTER_SNAPSHOTHANDOFFOWNER_H
#define QRX_FILTER_SNAPSHOTHANDOFFOWNER_H

#include "SnapshotHandoff.h"
#include "TransformFilter.h"

class CSnapshotHandoffOwner final : public CSnapshotHandoff::Owner
{
public:
    // filter: the filter the hand-off belongs to; it must outlive this object.
    explicit CSnapshotHandoffOwner(const CTransformFilter &filter);
    CSnapshotHandoffOwner(const CSnapshotHandoffOwner &) = delete;
    CSnapshotHandoffOwner &operator=(const CSnapshotHandoffOwner &) = delete;

    // CSnapshotHandoff::Owner
    FILTER_STATE HandoffState() const override;
    bool HandoffInputConnected() const override;

private:
    const CTransformFilter &m_filter;
};

#endif // QRX_FILTER_SNAPSHOTHANDOFFOWNER_H
