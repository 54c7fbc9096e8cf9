// SnapshotForcedFormat.h - CSnapshotForcedFormat, the forced input type (SetFormat's record) and
// putting it on the input connection: the record as applications and the page see it, where the
// connection paths read it, a paused SetFormat's type waiting for the Stop, and the type as last
// saved or loaded.
//
// What keeps it safe:
//  - Application calls change the record under the filter's control lock (the caller holds it
//    for every method here but Accepts and CopyRecord); connection paths, which hold the
//    filter lock, read it under the forced lock, a leaf, so they never wait for the control lock.
//  - SetFormat reads the state and the peers under the filter lock, lets it go to ask the
//    neighbours and show a box, and takes it again to check the state and write the record
//    together: a Run that came in between makes it return E_UNEXPECTED with nothing changed. A
//    refusal changes nothing, a type still waiting for the Stop included.
//  - The graph is asked to reconnect with no lock of ours but the control lock: it comes back
//    into our pins.
#ifndef QRX_FILTER_SNAPSHOTFORCEDFORMAT_H
#define QRX_FILTER_SNAPSHOTFORCEDFORMAT_H

#include "BasePin.h"
#include "CritSec.h"
#include "MediaType.h"

class CSnapshotForcedFormat
{
public:
    // What the record needs of the filter it belongs to.
    class Owner
    {
    public:
        // The filter lock, and under it the state.
        virtual CCritSec *ForcedStateLock() = 0;
        virtual FILTER_STATE ForcedState() const = 0;
        virtual CBasePin *ForcedInputPin() const = 0;
        virtual CBasePin *ForcedOutputPin() const = 0;
        // Whether the filter's own input could connect with the type (partial: what it names).
        virtual bool ForcedInputTakes(const AM_MEDIA_TYPE &mt) = 0;
        // Whether the warning box is shown for a refusal.
        virtual bool ForcedWarns() const = 0;
        // The graph's services: reconnect our input, connect two pins.
        virtual HRESULT ForcedReconnect(IPin *pPin, const AM_MEDIA_TYPE *pmt) = 0;
        virtual HRESULT ForcedConnect(IPin *pOutput, IPin *pInput, const AM_MEDIA_TYPE *pmt) = 0;

    protected:
        ~Owner() = default;
    };

    explicit CSnapshotForcedFormat(Owner &owner);
    CSnapshotForcedFormat(const CSnapshotForcedFormat &) = delete;
    CSnapshotForcedFormat &operator=(const CSnapshotForcedFormat &) = delete;

    // ISnapshotControl::SetFormat (pmt null: any type).
    HRESULT Set(const AM_MEDIA_TYPE *pmt);
    // Once stopped, puts a type that a paused Set recorded on the connection.
    void ApplyPending();
    // The record itself (GetFormat lends it); the empty type allows any.
    const CMediaType &Record() const
    {
        return m_mtForced;
    }
    // A copy of the record under the forced lock: never of a half-replaced type.
    HRESULT CopyRecord(AM_MEDIA_TYPE **ppmt) const;
    // While a type is forced the input connects only with it (a partially specified forced type
    // matches the types that fill in its blanks); the empty type lifts the constraint.
    bool Accepts(const CMediaType &mt) const;
    // Whether a connection with mt meets the forced type mtForced, by the same rule.
    static bool Satisfies(const CMediaType &mtForced, const CMediaType &mt);

    // IPersistStream's view: the record differs from the one last saved or loaded; the record
    // was saved (or loaded).
    bool IsDirty() const
    {
        return m_mtForced != m_mtPersisted;
    }
    void MarkPersisted()
    {
        m_mtPersisted = m_mtForced;
    }

private:
    // Connected with a type other than the record (under the filter lock and m_csForced).
    bool InputCarriesOtherThanRecord() const;
    // Asks the graph to put the record on the input connection. A failure puts mtPrevious back
    // as the record and reconnects what the attempt broke.
    HRESULT ReconnectInput(const CMediaType &mtPrevious);
    // Connects the two pins again with mt if the attempt left them apart (bInputIsOurs: the
    // input pin is this filter's, which may take back a connection the other side still holds).
    void RestoreConnection(IPin *pOutputPin, IPin *pInputPin, const CMediaType &mt, bool bInputIsOurs);
    void SetRecord(const CMediaType &mt);

    Owner &m_owner;
    CMediaType m_mtForced;
    // Guards m_mtForced where connections read it and where Set writes it.
    mutable CCritSec m_csForced;
    // A paused Set recorded a type the connection does not carry yet, and the record it replaced
    // (put back if the type cannot be put on the connection).
    bool m_bPending;
    CMediaType m_mtBeforePending;
    // The record as last saved or loaded.
    CMediaType m_mtPersisted;
};

#endif // QRX_FILTER_SNAPSHOTFORCEDFORMAT_H
