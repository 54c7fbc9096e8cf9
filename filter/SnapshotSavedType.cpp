/*
 * Moves a media type between a stream and memory as one record. Reading takes the fixed header
 * first to learn the block's length, then the rest, and decodes the whole before any member
 * changes, so a failed Read keeps the type read earlier. Writing builds the complete record in
 * memory and hands it to the stream in one call. Write and SizeOf share the same limit test and
 * must agree on the length.
 */
#include "SnapshotSavedType.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace
{
const HRESULT HR_CUT_STREAM = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
const HRESULT HR_NOT_OUR_RECORD = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT HR_LATER_VERSION = HRESULT_FROM_WIN32(ERROR_UNSUPPORTED_TYPE);
// A forced type whose block is longer than the record holds: Save and GetSizeMax alike.
const HRESULT HR_CANNOT_SAVE = STG_E_CANTSAVE;

// A null block fits whatever cbFormat says, because ToSaved then stores an empty one.
bool FitsTheRecord(const AM_MEDIA_TYPE &mt)
{
    return !mt.pbFormat || mt.cbFormat <= SAVED_FORMAT_MAX_BLOCK;
}

// Copies the raw bytes, which relies on QrxGuid and GUID having the same size and layout.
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
        // A stream may succeed with fewer bytes than asked: 60 of 100 leads to another call for
        // 40. Zero bytes would loop forever, and a count above cb would wrap the unsigned
        // remainder.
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
    // Any non-zero BOOL is stored as 1.
    saved.bFixedSizeSamples = mt.bFixedSizeSamples ? 1 : 0;
    saved.bTemporalCompression = mt.bTemporalCompression ? 1 : 0;
    saved.lSampleSize = mt.lSampleSize;
    saved.formattype = ToPortable(mt.formattype);
    if (mt.pbFormat && mt.cbFormat)
        saved.format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
    return saved;
}
} // namespace

CSnapshotSavedType::CSnapshotSavedType() : m_mt{}, m_bAnyType(true)
{
}

HRESULT CSnapshotSavedType::Read(IStream *pStm)
{
    try
    {
        return ReadRecord(pStm);
    }
    catch (const std::bad_alloc &)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CSnapshotSavedType::ReadRecord(IStream *pStm)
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
    // The header bytes stay at the front because DecodeSavedFormat takes the record in one piece.
    // With a block length of 0 the second read asks the stream for nothing.
    std::vector<BYTE> record(header, header + sizeof(header));
    record.resize(SavedFormatSize(cbFormat));
    hr = ReadExactly(pStm, record.data() + sizeof(header), cbFormat);
    if (FAILED(hr))
        return hr;
    hr = FromResult(DecodeSavedFormat(record.data(), record.size(), &saved, nullptr));
    if (FAILED(hr))
        return hr;

    m_saved = std::move(saved);
    m_mt = AM_MEDIA_TYPE{};
    m_mt.majortype = FromPortable(m_saved.majortype);
    m_mt.subtype = FromPortable(m_saved.subtype);
    m_mt.bFixedSizeSamples = m_saved.bFixedSizeSamples;
    m_mt.bTemporalCompression = m_saved.bTemporalCompression;
    m_mt.lSampleSize = m_saved.lSampleSize;
    m_mt.formattype = FromPortable(m_saved.formattype);
    m_mt.cbFormat = ULONG(m_saved.format.size());
    // The block is borrowed from m_saved, so it must not be freed through m_mt, and the pointer is
    // taken only after the move. A copied object would point into the original's block, hence the
    // deleted copy operations.
    m_mt.pbFormat = m_saved.format.empty() ? nullptr : m_saved.format.data();
    // A record equal to a default-constructed CMediaType counts as no forced type.
    m_bAnyType = CMediaType(m_mt) == CMediaType();
    return S_OK;
}

const AM_MEDIA_TYPE *CSnapshotSavedType::TypeToForce() const
{
    // Null as well before the first successful Read, since the constructor sets m_bAnyType.
    return m_bAnyType ? nullptr : &m_mt;
}

HRESULT CSnapshotSavedType::Write(IStream *pStm, const CMediaType &mt)
{
    try
    {
        return WriteRecord(pStm, mt);
    }
    catch (const std::bad_alloc &)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CSnapshotSavedType::WriteRecord(IStream *pStm, const CMediaType &mt)
{
    // Tested before ToSaved, so an oversized block is never copied.
    if (!FitsTheRecord(mt))
        return HR_CANNOT_SAVE;
    std::vector<uint8_t> record;
    if (!EncodeSavedFormat(ToSaved(mt), &record))
        return HR_CANNOT_SAVE;
    ULONG cbWritten = 0;
    const HRESULT hr = pStm->Write(record.data(), ULONG(record.size()), &cbWritten);
    if (FAILED(hr))
        return hr;
    // Success alone does not prove that everything was stored, so the count is compared too.
    if (cbWritten != record.size())
        return STG_E_MEDIUMFULL;
    return S_OK;
}

HRESULT CSnapshotSavedType::SizeOf(const CMediaType &mt, ULARGE_INTEGER *pcbSize)
{
    if (!FitsTheRecord(mt))
        return HR_CANNOT_SAVE;
    // Follows ToSaved: without a block the length counts as 0, even if cbFormat says otherwise.
    pcbSize->QuadPart = SavedFormatSize(mt.pbFormat ? mt.cbFormat : 0);
    return S_OK;
}
