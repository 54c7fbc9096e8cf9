// Input format tracking: which types the filter takes, and the record of the type in use.
#include "SnapshotFilter.h"
#include "SnapshotInputPin.h"
#include "VideoInfoBlock.h"

namespace
{
// The hook's tests, in their order: format type, then subtype. A block that is missing or
// shorter than its header, and a geometry that is not valid video, are refused as well.
// The bit of SetAcceptedLayouts that lets a layout in; 0 for the four and the rest.
DWORD LayoutBit(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_NV12:
        return SNAPSHOT_LAYOUT_NV12;
    case INPUT_FORMAT_I420:
        return SNAPSHOT_LAYOUT_I420;
    case INPUT_FORMAT_UYVY:
        return SNAPSHOT_LAYOUT_UYVY;
    case INPUT_FORMAT_YVYU:
        return SNAPSHOT_LAYOUT_YVYU;
    case INPUT_FORMAT_Y800:
        return SNAPSHOT_LAYOUT_Y800;
    case INPUT_FORMAT_RGB565:
        return SNAPSHOT_LAYOUT_RGB565;
    case INPUT_FORMAT_RGB555:
        return SNAPSHOT_LAYOUT_RGB555;
    case INPUT_FORMAT_ARGB32:
        return SNAPSHOT_LAYOUT_ARGB32;
    case INPUT_FORMAT_P010:
        return SNAPSHOT_LAYOUT_P010;
    case INPUT_FORMAT_P210:
        return SNAPSHOT_LAYOUT_P210;
    case INPUT_FORMAT_Y210:
        return SNAPSHOT_LAYOUT_Y210;
    case INPUT_FORMAT_V210:
        return SNAPSHOT_LAYOUT_V210;
    case INPUT_FORMAT_AYUV:
        return SNAPSHOT_LAYOUT_AYUV;
    case INPUT_FORMAT_HDYC:
        return SNAPSHOT_LAYOUT_HDYC;
    case INPUT_FORMAT_MJPG:
        return SNAPSHOT_LAYOUT_MJPG;
    default:
        return 0;
    }
}

// The four layouts keep their answers whatever is opted in; another subtype is refused as
// before unless its layout's bit is on and its bitmap header is that layout's.
HRESULT ExamineInputType(const AM_MEDIA_TYPE &mt, DWORD dwAccepted, InputFormatCode *pCode, FrameGeometry *pGeometry)
{
    VideoHeaderFields fields;
    if (!ReadVideoInfoFields(mt, &fields))
        return E_INVALIDARG;

    InputFormatCode code;
    if (mt.subtype == MEDIASUBTYPE_YUY2)
        code = INPUT_FORMAT_YUY2;
    else if (mt.subtype == MEDIASUBTYPE_YV12)
        code = INPUT_FORMAT_YV12;
    else if (mt.subtype == MEDIASUBTYPE_RGB24)
        code = INPUT_FORMAT_RGB24;
    else if (mt.subtype == MEDIASUBTYPE_RGB32)
        code = INPUT_FORMAT_RGB32;
    else if (dwAccepted == 0)
        return E_FAIL;
    else
    {
        code = LayoutOfMediaType(mt);
        if ((LayoutBit(code) & dwAccepted) == 0)
            return E_FAIL;
    }

    if (!InputGeometryFromHeader(fields, code, pGeometry))
        return E_INVALIDARG;
    *pCode = code;
    return S_OK;
}

// SetAcceptedLayouts' bits now.
DWORD LayoutsNow(const LONG &dwAccepted)
{
    return DWORD(InterlockedCompareExchange(const_cast<volatile LONG *>(&dwAccepted), 0, 0));
}
} // namespace

// CTransformFilter

HRESULT CSnapshotFilter::CheckInputType(const CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    InputFormatCode code;
    FrameGeometry geometry;
    return ExamineInputType(*pmt, LayoutsNow(m_dwAcceptedLayouts), &code, &geometry);
}

// CSnapshotFilter

void CSnapshotFilter::UseInputType(const CMediaType *pmt)
{
    InputFormatCode code;
    FrameGeometry geometry;
    if (!pmt || ExamineInputType(*pmt, LayoutsNow(m_dwAcceptedLayouts), &code, &geometry) != S_OK)
    {
        code = INPUT_FORMAT_NONE;
        geometry = FrameGeometry{1, 1, 1};
    }
    m_handoff.UseType(code, geometry, code == INPUT_FORMAT_NONE ? nullptr : pmt);
}

// ISnapshotControl2

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetAcceptedLayouts(DWORD dwLayouts)
{
    if ((dwLayouts & ~DWORD(SNAPSHOT_LAYOUT_ALL | SNAPSHOT_LAYOUT_MJPG)) != 0)
        return E_INVALIDARG;
    // Connections are made under the filter lock: none comes between the check and the change,
    // so a connection's type always met the bits in force while it is connected.
    CAutoLock lock(m_pLock);
    if (m_pInput && m_pInput->IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    InterlockedExchange(&m_dwAcceptedLayouts, LONG(dwLayouts));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetAcceptedLayouts(DWORD *pdwLayouts)
{
    if (!pdwLayouts)
        return E_POINTER;
    *pdwLayouts = LayoutsNow(m_dwAcceptedLayouts);
    return S_OK;
}
