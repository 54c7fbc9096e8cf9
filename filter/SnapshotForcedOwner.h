// SnapshotForcedOwner.h - CSnapshotForcedOwner, what the forced-format record needs of the filter
// it belongs to: the filter lock and the state under it, the pins, whether the filter's own input
// could connect with a type, the graph's reconnection, and whether a refusal shows the warning
// box (SetFormatWarning's flag, kept here: the record is its only reader).
#ifndef QRX_FILTER_SNAPSHOTFORCEDOWNER_H
#define QRX_FILTER_SNAPSHOTFORCEDOWNER_H

#include "SnapshotForcedFormat.h"

class CSnapshotFilter;

class CSnapshotForcedOwner final : public CSnapshotForcedFormat::Owner
{
public:
    // filter: the filter the record belongs to; it must outlive this object.
    explicit CSnapshotForcedOwner(CSnapshotFilter &filter);
    CSnapshotForcedOwner(const CSnapshotForcedOwner &) = delete;
    CSnapshotForcedOwner &operator=(const CSnapshotForcedOwner &) = delete;

    // SetFormatWarning's flag, read and written atomically (on until an application turns it off).
    void SetWarns(bool bShow);

    // CSnapshotForcedFormat::Owner
    CCritSec *ForcedStateLock() override;
    FILTER_STATE ForcedState() const override;
    CBasePin *ForcedInputPin() const override;
    CBasePin *ForcedOutputPin() const override;
    bool ForcedInputTakes(const AM_MEDIA_TYPE &mt) override;
    bool ForcedWarns() const override;
    HRESULT ForcedReconnect(IPin *pPin, const AM_MEDIA_TYPE *pmt) override;
    HRESULT ForcedConnect(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt) override;

private:
    CSnapshotFilter &m_filter;
    LONG m_bWarns;
};

#endif // QRX_FILTER_SNAPSHOTFORCEDOWNER_H
