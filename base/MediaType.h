// MediaType.h - CMediaType, an AM_MEDIA_TYPE that owns its format block and its pUnk
// reference, and the free functions for records handed out across COM.
//
// Format blocks live in COM task memory, so a record can be handed to (or taken from) another
// module and freed there with DeleteMediaType / FreeMediaType.
#ifndef QRX_BASE_MEDIATYPE_H
#define QRX_BASE_MEDIATYPE_H

#include "../host/HostFramework.h"

class CMediaType : public AM_MEDIA_TYPE
{
public:
    // The empty type: all three GUIDs GUID_NULL, fixed-size samples, sample size 1, no block.
    CMediaType();
    // Deep copy; when the format block cannot be duplicated the copy keeps the GUIDs and has no
    // block, and *phr (if given) becomes E_OUTOFMEMORY.
    explicit CMediaType(const AM_MEDIA_TYPE &mt, HRESULT *phr = nullptr);
    CMediaType(const CMediaType &mt);
    CMediaType &operator=(const CMediaType &mt);
    CMediaType &operator=(const AM_MEDIA_TYPE &mt);
    ~CMediaType();

    // Equal when major type, subtype, format type, format length and (for a non-empty block)
    // the format bytes are equal; no other field counts.
    bool operator==(const CMediaType &mt) const;
    bool operator!=(const CMediaType &mt) const { return !(*this == mt); }

    // Deep copy with the same failure rule as the constructor; S_OK or E_OUTOFMEMORY.
    HRESULT Set(const AM_MEDIA_TYPE &mt);
    // Back to the empty type, freeing the block and releasing pUnk.
    void InitMediaType();

    bool IsValid() const { return majortype != GUID_NULL; }
    const GUID *Type() const { return &majortype; }
    const GUID *Subtype() const { return &subtype; }
    const GUID *FormatType() const { return &formattype; }
    BYTE *Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }

    void SetType(const GUID *pType) { majortype = *pType; }
    void SetSubtype(const GUID *pSubtype) { subtype = *pSubtype; }
    void SetFormatType(const GUID *pFormatType) { formattype = *pFormatType; }
    void SetSampleSize(ULONG cb) { lSampleSize = cb; bFixedSizeSamples = cb != 0; }
    void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }

    // Replaces the format block with a copy of cb bytes; false (and no block) when out of memory.
    bool SetFormat(const BYTE *pb, ULONG cb);
    // Replaces the format block with cb uninitialised bytes; null when out of memory.
    BYTE *AllocFormatBuffer(ULONG cb);
    void ResetFormatBuffer();

    // A GUID_NULL major type, subtype or (with no block) format type acts as a wildcard.
    bool IsPartiallySpecified() const;
    // True when this type fits the partial type: each specified field of it is equal here.
    bool MatchesPartial(const CMediaType *pPartial) const;
};

// Frees the format block and releases pUnk; the record itself stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt);
// Frees a record from CreateMediaType (or handed out by another object), block included.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt);
// A task-memory deep copy; null when out of memory.
AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc);
// Deep copy into a record that holds nothing; E_OUTOFMEMORY leaves it without a block.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pDest, const AM_MEDIA_TYPE *pSrc);

#endif // QRX_BASE_MEDIATYPE_H
