// IPersistStream: graph editors save a graph with each filter's stream, and the filter's is its
// forced media type. The record's reading and writing is platform-free (persist/SavedFormat.h),
// its meeting with the stream CSnapshotSavedType's; here it meets the filter.
#include "SnapshotFilter.h"

#include "SnapshotSavedType.h"

// IPersist

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetClassID(CLSID *pClsID)
{
    return CTransInPlaceFilter::GetClassID(pClsID);
}

// IPersistStream

HRESULT STDMETHODCALLTYPE CSnapshotFilter::IsDirty()
{
    CAutoLock lock(&m_csControl);
    return m_forced.IsDirty() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Load(IStream *pStm)
{
    if (!pStm)
        return E_POINTER;
    // The record is read and checked whole before anything changes.
    CSnapshotSavedType saved;
    HRESULT hr = saved.Read(pStm);
    if (FAILED(hr))
        return hr;
    CAutoLock lock(&m_csControl);
    hr = SetFormat(saved.TypeToForce());
    if (FAILED(hr))
        return hr;
    m_forced.MarkPersisted();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Save(IStream *pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    const HRESULT hr = CSnapshotSavedType::Write(pStm, m_forced.Record());
    if (FAILED(hr))
        return hr;
    if (fClearDirty)
        m_forced.MarkPersisted();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetSizeMax(ULARGE_INTEGER *pcbSize)
{
    if (!pcbSize)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    return CSnapshotSavedType::SizeOf(m_forced.Record(), pcbSize);
}
