/*
 * Translates between a FrameFormat and a DirectShow media type in both directions. The table
 * kLayouts ties each layout code to its subtype, bit count and compression: building a type looks
 * a row up by code, reading one back looks it up by subtype. A frame rate is first turned into a
 * time per frame, so that one function fills in the format block for both builders. TimePerFrame
 * needs no table and reads any type with a video-info block.
 */
#include "SourceMediaType.h"

#include "FramePacking.h"
#include "VideoInfoBlock.h"

namespace
{
// The platform headers name neither of these.
const GUID kSubtypeI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const GUID kSubtypeY800 = {0x30303859, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// A FOURCC subtype holds the code in its first field and the same fixed tail in the rest.
// MAKEFOURCC puts the first character in the lowest byte, and case counts: v210 has a small v.
#define QRX_FOURCC_SUBTYPE(a, b, c, d) {MAKEFOURCC(a, b, c, d), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}
const GUID kSubtypeP010 = QRX_FOURCC_SUBTYPE('P', '0', '1', '0');
const GUID kSubtypeP210 = QRX_FOURCC_SUBTYPE('P', '2', '1', '0');
const GUID kSubtypeY210 = QRX_FOURCC_SUBTYPE('Y', '2', '1', '0');
const GUID kSubtypeV210 = QRX_FOURCC_SUBTYPE('v', '2', '1', '0');
const GUID kSubtypeAyuv = QRX_FOURCC_SUBTYPE('A', 'Y', 'U', 'V');
const GUID kSubtypeHdyc = QRX_FOURCC_SUBTYPE('H', 'D', 'Y', 'C');

struct LayoutType
{
    InputFormatCode code;
    const GUID *pSubtype;
    WORD nBitCount;
    DWORD dwCompression;
};

// Codes and subtypes must stay unique, since each serves as a key. Compression and bit count
// cannot tell rows apart: RGB32 and ARGB32 are both 32-bit BI_RGB and differ in subtype alone. The
// bit count only fills biBitCount; frame sizes come from FrameBytes.
const LayoutType kLayouts[] = {
    {INPUT_FORMAT_RGB24, &MEDIASUBTYPE_RGB24, 24, BI_RGB},
    {INPUT_FORMAT_RGB32, &MEDIASUBTYPE_RGB32, 32, BI_RGB},
    {INPUT_FORMAT_YUY2, &MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {INPUT_FORMAT_YV12, &MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {INPUT_FORMAT_NV12, &MEDIASUBTYPE_NV12, 12, MAKEFOURCC('N', 'V', '1', '2')},
    {INPUT_FORMAT_I420, &kSubtypeI420, 12, MAKEFOURCC('I', '4', '2', '0')},
    {INPUT_FORMAT_UYVY, &MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
    {INPUT_FORMAT_YVYU, &MEDIASUBTYPE_YVYU, 16, MAKEFOURCC('Y', 'V', 'Y', 'U')},
    {INPUT_FORMAT_Y800, &kSubtypeY800, 8, MAKEFOURCC('Y', '8', '0', '0')},
    {INPUT_FORMAT_RGB565, &MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS},
    {INPUT_FORMAT_RGB555, &MEDIASUBTYPE_RGB555, 16, BI_RGB},
    {INPUT_FORMAT_ARGB32, &MEDIASUBTYPE_ARGB32, 32, BI_RGB},
    {INPUT_FORMAT_P010, &kSubtypeP010, 24, MAKEFOURCC('P', '0', '1', '0')},
    {INPUT_FORMAT_P210, &kSubtypeP210, 32, MAKEFOURCC('P', '2', '1', '0')},
    {INPUT_FORMAT_Y210, &kSubtypeY210, 32, MAKEFOURCC('Y', '2', '1', '0')},
    {INPUT_FORMAT_V210, &kSubtypeV210, 20, MAKEFOURCC('v', '2', '1', '0')},
    {INPUT_FORMAT_AYUV, &kSubtypeAyuv, 32, MAKEFOURCC('A', 'Y', 'U', 'V')},
    {INPUT_FORMAT_HDYC, &kSubtypeHdyc, 16, MAKEFOURCC('H', 'D', 'Y', 'C')},
    {INPUT_FORMAT_MJPG, &MEDIASUBTYPE_MJPG, 24, MAKEFOURCC('M', 'J', 'P', 'G')},
};

// RGB565's colour masks follow the bitmap header.
const DWORD kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

const LayoutType *FindLayout(InputFormatCode code)
{
    for (const LayoutType &l : kLayouts)
    {
        if (l.code == code)
            return &l;
    }
    return nullptr;
}
} // namespace

bool BuildSourceMediaType(const FrameFormat &fmt, int32_t nFramesPerSecond, CMediaType *pmt, uint32_t cbSample)
{
    // The rate is tested first, so the division never sees zero. It cuts to whole 100 ns units: 30
    // fps gives 333333. A rate above 10000000 would give 0, which the callee refuses.
    return nFramesPerSecond > 0 && BuildSourceMediaTypeAt(fmt, 10000000 / nFramesPerSecond, pmt, cbSample);
}

bool BuildSourceMediaTypeAt(const FrameFormat &fmt, int64_t rtInterval, CMediaType *pmt, uint32_t cbSample)
{
    const LayoutType *pLayout = FindLayout(fmt.code);
    const bool bCompressed = fmt.code == INPUT_FORMAT_MJPG;
    // cbSample counts for MJPG alone, where no size follows from the dimensions; leaving it at its
    // default of 0 makes the build fail there.
    const uint32_t cbFrame = bCompressed ? cbSample : FrameBytes(fmt);
    // These tests come before pmt is touched, so a refused format leaves the caller's type as it
    // was.
    if (!pLayout || cbFrame == 0 || rtInterval <= 0)
        return false;
    pmt->InitMediaType();
    const bool bMasks = pLayout->dwCompression == BI_BITFIELDS;
    // The masks need 12 bytes beyond the 88 of the header. They can simply follow it because
    // bmiHeader is its last member.
    const ULONG cbFormat = sizeof(VIDEOINFOHEADER) + (bMasks ? sizeof(kRgb565Masks) : 0);
    BYTE *pbFormat = pmt->AllocFormatBuffer(cbFormat);
    if (!pbFormat)
        return false;
    // Fields not set below stay zero, among them the source and target rectangles; empty ones
    // stand for the whole picture.
    ZeroMemory(pbFormat, cbFormat);
    if (bMasks)
        CopyMemory(pbFormat + sizeof(VIDEOINFOHEADER), kRgb565Masks, sizeof(kRgb565Masks));
    VIDEOINFOHEADER *pvi = reinterpret_cast<VIDEOINFOHEADER *>(pbFormat);
    // The product needs 64 bits: a 640x480 RGB24 frame has 921600 bytes, and at 333333 units a
    // frame the result is 221184221 bits a second.
    pvi->dwBitRate = static_cast<DWORD>(uint64_t(cbFrame) * 8 * 10000000 / uint64_t(rtInterval));
    pvi->AvgTimePerFrame = rtInterval;
    pvi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvi->bmiHeader.biWidth = fmt.nWidth;
    pvi->bmiHeader.biHeight = fmt.nHeight;
    pvi->bmiHeader.biPlanes = 1;
    pvi->bmiHeader.biBitCount = pLayout->nBitCount;
    pvi->bmiHeader.biCompression = pLayout->dwCompression;
    pvi->bmiHeader.biSizeImage = cbFrame;
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(pLayout->pSubtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    // Size 0 marks samples of varying length. No layout here depends on earlier frames, MJPG
    // included, hence no temporal compression.
    pmt->SetSampleSize(bCompressed ? 0 : cbFrame);
    pmt->SetTemporalCompression(FALSE);
    return true;
}

bool ReadFrameFormat(const AM_MEDIA_TYPE &mt, FrameFormat *pFormat, int32_t *pnBitmapHeight)
{
    if (mt.majortype != MEDIATYPE_Video)
        return false;
    const LayoutType *pLayout = nullptr;
    for (const LayoutType &l : kLayouts)
    {
        // Only the subtype decides the layout. MJPG has a row as well, so its types are read like
        // the others.
        if (mt.subtype == *l.pSubtype)
            pLayout = &l;
    }
    if (!pLayout)
        return false;
    VideoHeaderFields fields;
    if (!ReadVideoInfoFields(mt, &fields))
        return false;
    // INT32_MIN has no positive counterpart, so the negation below would overflow. Since pFormat
    // is written only after this test, it is unchanged whenever the result is false.
    if (fields.nBitmapWidth <= 0 || fields.nBitmapHeight == 0 || fields.nBitmapHeight == INT32_MIN)
        return false;
    pFormat->code = pLayout->code;
    pFormat->nWidth = fields.nBitmapWidth;
    // A height of -240 gives nHeight 240, while the optional pnBitmapHeight receives -240 and so
    // keeps the row order.
    pFormat->nHeight = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    if (pnBitmapHeight)
        *pnBitmapHeight = fields.nBitmapHeight;
    return true;
}

int64_t TimePerFrame(const AM_MEDIA_TYPE &mt)
{
    // The block's length is checked before the cast, as the format type alone does not prove that
    // a whole header is there.
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat)->AvgTimePerFrame;
    return 0;
}
