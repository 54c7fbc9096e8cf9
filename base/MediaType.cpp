/*
 * Manages media type records whose format block and pUnk reference belong to the record. The free
 * functions do the real work of freeing and deep copying, and CMediaType builds its constructors,
 * assignments and destructor on them. Every path keeps the length and the block pointer in step,
 * so a record can be freed at any point, even after a failed copy. The comparison methods look
 * only at the GUIDs and the format bytes.
 */
#include "MediaType.h"

#include <cstring>

namespace
{
// Overwrites the pointers without freeing them, so the record must hold nothing yet. Zeroed GUIDs
// equal GUID_NULL.
void SetEmpty(AM_MEDIA_TYPE &mt)
{
    std::memset(&mt, 0, sizeof(mt));
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
}
} // namespace

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.cbFormat != 0 || mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    // Clearing the fields makes a second call on the same record harmless.
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk)
    {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSrc)
{
    *pDest = *pSrc;
    if (pSrc->cbFormat != 0 && pSrc->pbFormat)
    {
        pDest->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pSrc->cbFormat));
        if (!pDest->pbFormat)
        {
            // The shallow copy above brought over the source's length and pUnk. The length is
            // zeroed to match the null block, and pUnk still gets its own reference because
            // freeing this record will release one.
            pDest->cbFormat = 0;
            if (pDest->pUnk)
                pDest->pUnk->AddRef();
            return E_OUTOFMEMORY;
        }
        std::memcpy(pDest->pbFormat, pSrc->pbFormat, pSrc->cbFormat);
    }
    else
    {
        // A length without a block (or a block without a length) cannot be copied faithfully.
        pDest->cbFormat = 0;
        pDest->pbFormat = nullptr;
    }
    if (pDest->pUnk)
        pDest->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc)
{
    auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc)))
    {
        // A failed copy still holds a counted pUnk, so the full delete is needed, not just freeing
        // the record's memory.
        DeleteMediaType(pmt);
        return nullptr;
    }
    return pmt;
}

CMediaType::CMediaType()
{
    SetEmpty(*this);
}

CMediaType::CMediaType(const AM_MEDIA_TYPE &mt, HRESULT *phr)
{
    SetEmpty(*this);
    const HRESULT hr = Set(mt);
    if (phr && FAILED(hr))
        *phr = hr;
}

CMediaType::CMediaType(const CMediaType &mt) : AM_MEDIA_TYPE()
{
    SetEmpty(*this);
    Set(mt);
}

CMediaType &CMediaType::operator=(const CMediaType &mt)
{
    Set(mt);
    return *this;
}

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &mt)
{
    Set(mt);
    return *this;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE &mt)
{
    // Self-assignment must stop here: the next step would free the very block that is to be
    // copied.
    if (&mt == static_cast<AM_MEDIA_TYPE *>(this))
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &mt);
}

void CMediaType::InitMediaType()
{
    FreeMediaType(*this);
    SetEmpty(*this);
}

bool CMediaType::operator==(const CMediaType &mt) const
{
    if (majortype != mt.majortype || subtype != mt.subtype || formattype != mt.formattype)
        return false;
    if (cbFormat != mt.cbFormat)
        return false;
    // Lengths are known to be equal here. A zero length skips memcmp, since the block pointer may
    // then be null.
    return cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0;
}

bool CMediaType::SetFormat(const BYTE *pb, ULONG cb)
{
    // The old block is freed before the copy, so pb must not point into this object's current
    // block.
    BYTE *pNew = AllocFormatBuffer(cb);
    // Null is also the normal answer for a length of zero, which counts as success and leaves no
    // block.
    if (!pNew && cb != 0)
        return false;
    if (cb != 0)
        std::memcpy(pNew, pb, cb);
    return true;
}

BYTE *CMediaType::AllocFormatBuffer(ULONG cb)
{
    ResetFormatBuffer();
    if (cb == 0)
        return nullptr;
    pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(cb));
    // The length is set only once the block exists; after a failed allocation it stays 0 from the
    // reset.
    if (pbFormat)
        cbFormat = cb;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL || (formattype == GUID_NULL && cbFormat == 0);
}

bool CMediaType::MatchesPartial(const CMediaType *pPartial) const
{
    if (pPartial->majortype != GUID_NULL && majortype != pPartial->majortype)
        return false;
    if (pPartial->subtype != GUID_NULL && subtype != pPartial->subtype)
        return false;
    // A wildcard format type skips the block as well, so a format block in the partial type then
    // has no effect.
    if (pPartial->formattype != GUID_NULL)
    {
        if (formattype != pPartial->formattype || cbFormat != pPartial->cbFormat)
            return false;
        if (cbFormat != 0 && std::memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0)
            return false;
    }
    return true;
}
