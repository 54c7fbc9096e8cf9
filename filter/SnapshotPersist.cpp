// IPersistStream: graph editors save a graph with each filter's stream, and the filter's is its
// forced media type. The record's reading and writing is platform-free (persist/SavedFormat.h);
// here it meets the stream and the filter.
#include "SnapshotFilter.h"

#include "SavedFormat.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{
const HRESULT HR_CUT_STREAM = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
const HRESULT HR_NOT_OUR_RECORD = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT HR_LATER_VERSION = HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE);
// A forced type whose block is longer than the record holds: Save and GetSizeMax alike.
const HRESULT HR_CANNOT_SAVE = STG_E_CANTSAVE;

bool FitsTheRecord(const AM_MEDIA_TYPE &mt)
{
    return !mt.pbFormat || mt.cbFormat <= SAVED_FORMAT_MAX_BLOCK;
}

QrxGuid ToPortable(const GUID &g)
{
    QrxGuid q;
    std::memcpy(&q, &g, sizeof(q));
    return q;
}

GUID FromPortable(const QrxGuid &q)
{
    GUID g;
    std::memcpy(&g, &q, sizeof(g));
    return g;
}

HRESULT FromResult(SavedFormatResult result)
{
    switch (result)
    {
    case SavedFormatResult::Ok:
        return S_OK;
    case SavedFormatResult::Truncated:
        return HR_CUT_STREAM;
    case SavedFormatResult::UnknownVersion:
        return HR_LATER_VERSION;
    default:
        return HR_NOT_OUR_RECORD;
    }
}

// Reads exactly cb bytes; a stream that ends first is a cut stream.
HRESULT ReadExactly(IStream *pStm, BYTE *pData, ULONG cb)
{
    while (cb > 0)
    {
        ULONG cbRead = 0;
        const HRESULT hr = pStm->Read(pData, cb, &cbRead);
        if (FAILED(hr))
            return hr;
        if (cbRead == 0 || cbRead > cb)
            return HR_CUT_STREAM;
        pData += cbRead;
        cb -= cbRead;
    }
    return S_OK;
}

SavedMediaType ToSaved(const AM_MEDIA_TYPE &mt)
{
    SavedMediaType saved;
    saved.majortype = ToPortable(mt.majortype);
    saved.subtype = ToPortable(mt.subtype);
    saved.bFixedSizeSamples = mt.bFixedSizeSamples ? 1 : 0;
    saved.bTemporalCompression = mt.bTemporalCompression ? 1 : 0;
    saved.lSampleSize = mt.lSampleSize;
    saved.formattype = ToPortable(mt.formattype);
    if (mt.pbFormat && mt.cbFormat)
        saved.format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
    return saved;
}
} // namespace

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
    // The record's containers allocate by throwing: a failure is out of memory, with nothing
    // changed (the type is applied after everything was read).
    try
    {
        return LoadRecord(pStm);
    }
    catch (const std::bad_alloc &)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CSnapshotFilter::LoadRecord(IStream *pStm)
{
    BYTE header[SAVED_FORMAT_HEADER_SIZE];
    HRESULT hr = ReadExactly(pStm, header, sizeof(header));
    if (FAILED(hr))
        return hr;
    SavedMediaType saved;
    uint32_t cbFormat = 0;
    hr = FromResult(DecodeSavedFormatHeader(header, sizeof(header), &saved, &cbFormat));
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> record(header, header + sizeof(header));
    record.resize(SavedFormatSize(cbFormat));
    hr = ReadExactly(pStm, record.data() + sizeof(header), cbFormat);
    if (FAILED(hr))
        return hr;
    hr = FromResult(DecodeSavedFormat(record.data(), record.size(), &saved, nullptr));
    if (FAILED(hr))
        return hr;

    AM_MEDIA_TYPE mt{};
    mt.majortype = FromPortable(saved.majortype);
    mt.subtype = FromPortable(saved.subtype);
    mt.bFixedSizeSamples = saved.bFixedSizeSamples;
    mt.bTemporalCompression = saved.bTemporalCompression;
    mt.lSampleSize = saved.lSampleSize;
    mt.formattype = FromPortable(saved.formattype);
    mt.cbFormat = ULONG(saved.format.size());
    mt.pbFormat = saved.format.empty() ? nullptr : saved.format.data();

    CAutoLock lock(&m_csControl);
    const bool bAnyType = CMediaType(mt) == CMediaType();
    hr = SetFormat(bAnyType ? nullptr : &mt);
    if (FAILED(hr))
        return hr;
    m_forced.MarkPersisted();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Save(IStream *pStm, BOOL fClearDirty)
{
    if (!pStm)
        return E_POINTER;
    try
    {
        return SaveRecord(pStm, fClearDirty);
    }
    catch (const std::bad_alloc &)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CSnapshotFilter::SaveRecord(IStream *pStm, BOOL fClearDirty)
{
    CAutoLock lock(&m_csControl);
    if (!FitsTheRecord(m_forced.Record()))
        return HR_CANNOT_SAVE;
    std::vector<uint8_t> record;
    if (!EncodeSavedFormat(ToSaved(m_forced.Record()), &record))
        return HR_CANNOT_SAVE;
    ULONG cbWritten = 0;
    const HRESULT hr = pStm->Write(record.data(), ULONG(record.size()), &cbWritten);
    if (FAILED(hr))
        return hr;
    if (cbWritten != record.size())
        return STG_E_MEDIUMFULL;
    if (fClearDirty)
        m_forced.MarkPersisted();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetSizeMax(ULARGE_INTEGER *pcbSize)
{
    if (!pcbSize)
        return E_POINTER;
    CAutoLock lock(&m_csControl);
    if (!FitsTheRecord(m_forced.Record()))
        return HR_CANNOT_SAVE;
    pcbSize->QuadPart = SavedFormatSize(m_forced.Record().pbFormat ? m_forced.Record().cbFormat : 0);
    return S_OK;
}
