// SnapshotSavedType.h - CSnapshotSavedType, the forced type as the filter's IPersistStream
// stream holds it: one record of persist/SavedFormat.h read whole from a stream and checked
// before anything is applied, and a type's record written or sized. The record's containers
// allocate by throwing; nothing here lets an exception out: a failed allocation is E_OUTOFMEMORY.
#ifndef QRX_FILTER_SNAPSHOTSAVEDTYPE_H
#define QRX_FILTER_SNAPSHOTSAVEDTYPE_H

#include "MediaType.h"
#include "SavedFormat.h"

class CSnapshotSavedType
{
public:
    CSnapshotSavedType();
    CSnapshotSavedType(const CSnapshotSavedType &) = delete;
    CSnapshotSavedType &operator=(const CSnapshotSavedType &) = delete;

    // Reads one record from pStm: S_OK; a cut stream HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), a
    // record that is not ours or is malformed HRESULT_FROM_WIN32(ERROR_INVALID_DATA), a later
    // version HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE), the stream's own failure, E_OUTOFMEMORY.
    HRESULT Read(IStream *pStm);
    // The type read, as SetFormat takes it: null for the empty type (any type). Its block stays
    // valid while this object lives.
    const AM_MEDIA_TYPE *TypeToForce() const;

    // Writes mt's record to pStm: S_OK; STG_E_CANTSAVE, nothing written, for a block longer than
    // a record holds (64 KiB); STG_E_MEDIUMFULL for a short write; the stream's own failure;
    // E_OUTOFMEMORY.
    static HRESULT Write(IStream *pStm, const CMediaType &mt);
    // The exact size Write would write; STG_E_CANTSAVE as for Write.
    static HRESULT SizeOf(const CMediaType &mt, ULARGE_INTEGER *pcbSize);

private:
    // Read's and Write's bodies, which may throw std::bad_alloc.
    HRESULT ReadRecord(IStream *pStm);
    static HRESULT WriteRecord(IStream *pStm, const CMediaType &mt);

    SavedMediaType m_saved;
    AM_MEDIA_TYPE m_mt;
    bool m_bAnyType;
};

#endif // QRX_FILTER_SNAPSHOTSAVEDTYPE_H
