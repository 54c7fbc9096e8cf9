// Input format tracking: which types the filter takes, and the record of the type in use.
#include "SnapshotFilter.h"
#include "VideoInfoBlock.h"

namespace
{
// The hook's tests, in their order: format type, then subtype. A block that is missing or
// shorter than its header, and a geometry that is not valid video, are refused as well.
HRESULT ExamineInputType(const AM_MEDIA_TYPE &mt, InputFormatCode *pCode, FrameGeometry *pGeometry)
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
    else
        return E_FAIL;

    if (!InputGeometryFromHeader(fields, code, pGeometry))
        return E_INVALIDARG;
    *pCode = code;
    return S_OK;
}
} // namespace

// CTransformFilter

HRESULT CSnapshotFilter::CheckInputType(const CMediaType *pmt)
{
    if (!pmt)
        return E_POINTER;
    InputFormatCode code;
    FrameGeometry geometry;
    return ExamineInputType(*pmt, &code, &geometry);
}

// CSnapshotFilter

void CSnapshotFilter::UseInputType(const CMediaType *pmt)
{
    InputFormatCode code;
    FrameGeometry geometry;
    if (!pmt || ExamineInputType(*pmt, &code, &geometry) != S_OK)
    {
        code = INPUT_FORMAT_NONE;
        geometry = FrameGeometry{1, 1, 1};
    }
    SetInputRecord(code, geometry);
    RecordInputType(code == INPUT_FORMAT_NONE ? nullptr : pmt);
    if (!m_pPush)
        return;
    VideoHeaderFields fields;
    const bool bFields = code != INPUT_FORMAT_NONE && ReadVideoInfoFields(*pmt, &fields);
    CAutoLock lock(&m_csFrame);
    m_pPush->UseType(code, bFields ? &fields : nullptr, bFields ? pmt->subtype : GUID_NULL);
}
