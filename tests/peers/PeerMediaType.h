// PeerMediaType - the test peers' own owning holder for AM_MEDIA_TYPE, and the free helpers the
// peers use to copy and free records handed across COM. Deliberately independent of the module's
// base layer: a fault shared by both would hide itself in tests.
//
//   PeerMediaType t = PeerVideoType(MEDIASUBTYPE_YUY2, 720, 480);      // VIDEOINFOHEADER
//   PeerMediaType t2 = PeerVideoType(MEDIASUBTYPE_RGB24, 29, -7, true); // VIDEOINFOHEADER2, top-down
//   t.SetUnknown(&counting);             // pUnk with a reference held by the record
//   pin->QueryAccept(&t.Get());
//   AM_MEDIA_TYPE *p = PeerCreateMediaType(t.Get());   // CoTaskMem copy, as enumerators hand out
//   PeerDeleteMediaType(p);
#ifndef QRX_PEER_MEDIA_TYPE_H
#define QRX_PEER_MEDIA_TYPE_H

#include "PeerPlatform.h"

// Deep copy (format block on CoTaskMem, pUnk AddRef'd). E_OUTOFMEMORY leaves *pDst empty.
HRESULT PeerCopyMediaType(AM_MEDIA_TYPE *pDst, const AM_MEDIA_TYPE &src);
// Frees the format block and releases pUnk; the record itself stays.
void PeerFreeMediaType(AM_MEDIA_TYPE &mt);
// A CoTaskMem record with a deep copy; null on failure.
AM_MEDIA_TYPE *PeerCreateMediaType(const AM_MEDIA_TYPE &src);
// Frees a CoTaskMem record and what it owns; null is allowed.
void PeerDeleteMediaType(AM_MEDIA_TYPE *pmt);
// Type GUIDs, sample size flags and format bytes equal.
bool PeerSameMediaType(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b);

class PeerMediaType
{
public:
    PeerMediaType();
    explicit PeerMediaType(const AM_MEDIA_TYPE &mt);
    PeerMediaType(const PeerMediaType &other);
    PeerMediaType &operator=(const PeerMediaType &other);
    ~PeerMediaType();

    const AM_MEDIA_TYPE &Get() const { return m_mt; }
    AM_MEDIA_TYPE &Get() { return m_mt; }
    const AM_MEDIA_TYPE *Ptr() const { return &m_mt; }

    // Replaces the format block with a copy of the given bytes (null/0 gives no block).
    void SetFormat(const GUID &formattype, const void *pb, ULONG cb);
    void SetUnknown(IUnknown *pUnk);

    // The VIDEOINFOHEADER / VIDEOINFOHEADER2 header inside the block, or null when the block
    // is too small for the header its format type names.
    VIDEOINFOHEADER *VideoInfo();
    VIDEOINFOHEADER2 *VideoInfo2();
    // The bitmap header of either layout, or null.
    BITMAPINFOHEADER *Bitmap();

private:
    AM_MEDIA_TYPE m_mt;
};

// A video type with a well-formed header: subtype RGB24, RGB32, YUY2, YV12, NV12 (others get 16 bits
// per pixel), height negative for top-down RGB. biSizeImage and lSampleSize are the frame size.
PeerMediaType PeerVideoType(const GUID &subtype, LONG width, LONG height, bool videoInfo2 = false);
// Bytes of one frame of the subtype at the given size (RGB rows padded to 4 bytes).
LONG PeerFrameSize(const GUID &subtype, LONG width, LONG height);

#endif // QRX_PEER_MEDIA_TYPE_H
