/*
 * Copies, compares, frees and builds media type records, whose format block and pUnk reference are
 * owned by the record. PeerCopyMediaType and PeerFreeMediaType handle the contents;
 * PeerCreateMediaType and PeerDeleteMediaType add a heap-allocated record around them.
 * PeerMediaType wraps the first pair so that copies and destruction keep ownership straight.
 * PeerVideoType uses it to assemble a complete video type, with its image size from PeerFrameSize.
 */
#include "PeerMediaType.h"

#include <cstring>

HRESULT PeerCopyMediaType(AM_MEDIA_TYPE *pDst, const AM_MEDIA_TYPE &src)
{
    *pDst = src;
    // The plain assignment also copied the source's format pointer; it is dropped here so that the
    // two records never share a block. Whatever pDst held before is overwritten, not freed, so it
    // must own nothing on entry.
    pDst->pbFormat = nullptr;
    pDst->cbFormat = 0;
    if (src.cbFormat != 0 && src.pbFormat != nullptr)
    {
        pDst->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(src.cbFormat));
        if (pDst->pbFormat == nullptr)
        {
            // No reference has been taken yet, so a pointer left here would make a later free
            // release one that belongs to the source.
            pDst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(pDst->pbFormat, src.pbFormat, src.cbFormat);
        pDst->cbFormat = src.cbFormat;
    }
    if (pDst->pUnk != nullptr)
        pDst->pUnk->AddRef();
    return S_OK;
}

void PeerFreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.pbFormat != nullptr)
        CoTaskMemFree(mt.pbFormat);
    // Clearing the fields makes a second call on the same record harmless.
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

AM_MEDIA_TYPE *PeerCreateMediaType(const AM_MEDIA_TYPE &src)
{
    auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr)
        return nullptr;
    if (FAILED(PeerCopyMediaType(pmt, src)))
    {
        // Freeing the record alone is enough, because a failed copy leaves it owning nothing.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void PeerDeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    if (pmt == nullptr)
        return;
    PeerFreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Compares the three GUIDs and the format bytes only; sample size, the fixed-size and compression
// flags and pUnk do not count.
bool PeerSameMediaType(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype)
        return false;
    if (a.cbFormat != b.cbFormat)
        return false;
    if (a.cbFormat == 0)
        return true;
    // Reached when both records claim the same nonzero length: they match if both blocks are
    // missing, not if only one is.
    if (a.pbFormat == nullptr || b.pbFormat == nullptr)
        return a.pbFormat == b.pbFormat;
    return memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

PeerMediaType::PeerMediaType() : m_mt{}
{
    m_mt.bFixedSizeSamples = TRUE;
    m_mt.lSampleSize = 1;
}

PeerMediaType::PeerMediaType(const AM_MEDIA_TYPE &mt) : m_mt{}
{
    PeerCopyMediaType(&m_mt, mt);
}

PeerMediaType::PeerMediaType(const PeerMediaType &other) : m_mt{}
{
    PeerCopyMediaType(&m_mt, other.m_mt);
}

PeerMediaType &PeerMediaType::operator=(const PeerMediaType &other)
{
    if (this == &other)
        return *this;
    // The copy is made before the old contents are freed, then its ownership moves to m_mt by
    // plain assignment, so the local must not be freed.
    AM_MEDIA_TYPE copy{};
    PeerCopyMediaType(&copy, other.m_mt);
    PeerFreeMediaType(m_mt);
    m_mt = copy;
    return *this;
}

PeerMediaType::~PeerMediaType()
{
    PeerFreeMediaType(m_mt);
}

void PeerMediaType::SetFormat(const GUID &formattype, const void *pb, ULONG cb)
{
    // The old block goes before pb is read, so pb must not point into this object's current
    // format.
    if (m_mt.pbFormat != nullptr)
        CoTaskMemFree(m_mt.pbFormat);
    m_mt.pbFormat = nullptr;
    m_mt.cbFormat = 0;
    m_mt.formattype = formattype;
    if (cb == 0)
        return;
    m_mt.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(cb));
    if (m_mt.pbFormat == nullptr)
        return;
    // A null pb gives a zero-filled block of cb bytes for the caller to fill in.
    if (pb != nullptr)
        memcpy(m_mt.pbFormat, pb, cb);
    else
        memset(m_mt.pbFormat, 0, cb);
    // Set only once the block exists, so a failed allocation leaves an empty format with the new
    // format type.
    m_mt.cbFormat = cb;
}

void PeerMediaType::SetUnknown(IUnknown *pUnk)
{
    // Taking the new reference first keeps the object alive when the same pointer is set again.
    if (pUnk != nullptr)
        pUnk->AddRef();
    if (m_mt.pUnk != nullptr)
        m_mt.pUnk->Release();
    m_mt.pUnk = pUnk;
}

VIDEOINFOHEADER *PeerMediaType::VideoInfo()
{
    // The length check keeps every header field inside the block. The returned pointer refers to
    // the owned block and dies with the next SetFormat or assignment.
    if (m_mt.formattype != FORMAT_VideoInfo || m_mt.pbFormat == nullptr ||
        m_mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER *>(m_mt.pbFormat);
}

VIDEOINFOHEADER2 *PeerMediaType::VideoInfo2()
{
    if (m_mt.formattype != FORMAT_VideoInfo2 || m_mt.pbFormat == nullptr ||
        m_mt.cbFormat < sizeof(VIDEOINFOHEADER2))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER2 *>(m_mt.pbFormat);
}

BITMAPINFOHEADER *PeerMediaType::Bitmap()
{
    if (VIDEOINFOHEADER *vih = VideoInfo())
        return &vih->bmiHeader;
    if (VIDEOINFOHEADER2 *vih2 = VideoInfo2())
        return &vih2->bmiHeader;
    return nullptr;
}

namespace
{
struct SubtypeInfo
{
    WORD bitCount;
    DWORD compression;
};

SubtypeInfo InfoFor(const GUID &subtype)
{
    if (subtype == MEDIASUBTYPE_RGB24)
        return {24, BI_RGB};
    if (subtype == MEDIASUBTYPE_RGB32)
        return {32, BI_RGB};
    // For these subtypes the first GUID field is the FOURCC code itself, so it serves as the
    // compression value.
    if (subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_NV12)
        return {12, subtype.Data1};
    if (subtype == MEDIASUBTYPE_YUY2)
        return {16, MAKEFOURCC('Y', 'U', 'Y', '2')};
    return {16, subtype.Data1};
}
} // namespace

LONG PeerFrameSize(const GUID &subtype, LONG width, LONG height)
{
    // Widened before negating, so that even the lowest LONG has a positive counterpart.
    LONGLONG w = width < 0 ? -LONGLONG(width) : width;
    LONGLONG h = height < 0 ? -LONGLONG(height) : height;
    LONGLONG size;
    if (subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32)
        size = ((w * InfoFor(subtype).bitCount + 31) / 32) * 4 * h;
    else if (subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_NV12)
        size = w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
    else
        size = ((w + 1) / 2) * 4 * h;
    return size > 0x7fffffff ? 0x7fffffff : LONG(size);
}

PeerMediaType PeerVideoType(const GUID &subtype, LONG width, LONG height, bool videoInfo2)
{
    PeerMediaType t;
    AM_MEDIA_TYPE &mt = t.Get();
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    LONG frame = PeerFrameSize(subtype, width, height);
    mt.lSampleSize = ULONG(frame);

    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    // The sign is kept here, while the frame size and aspect ratio use absolute values, so a
    // height of -480 gives the same size as 480.
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = InfoFor(subtype).bitCount;
    bmi.biCompression = InfoFor(subtype).compression;
    bmi.biSizeImage = DWORD(frame);

    if (videoInfo2)
    {
        VIDEOINFOHEADER2 vih2{};
        vih2.AvgTimePerFrame = 333333;
        vih2.dwPictAspectRatioX = DWORD(width < 0 ? -width : width);
        vih2.dwPictAspectRatioY = DWORD(height < 0 ? -height : height);
        vih2.bmiHeader = bmi;
        t.SetFormat(FORMAT_VideoInfo2, &vih2, sizeof(vih2));
    }
    else
    {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = 333333;
        vih.bmiHeader = bmi;
        t.SetFormat(FORMAT_VideoInfo, &vih, sizeof(vih));
    }
    return t;
}
