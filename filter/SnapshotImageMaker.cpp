/*
 * Plans the image a snapshot will give and converts captured frames into it. PlanConnection works
 * from the connected type; WriteSnapshot and WriteImage work from a captured frame, and refuse one
 * whose image size no longer matches what the caller was told. Both choose a converter by colour
 * mode and frame facts, and share one decoder that holds the last decoded picture, so calls that
 * write images must not overlap.
 */
#include "SnapshotImageMaker.h"

#include "VideoInfoBlock.h"

namespace
{
InputFormatCode CodeOfSubtype(const GUID &subtype)
{
    if (subtype == MEDIASUBTYPE_YUY2)
        return INPUT_FORMAT_YUY2;
    if (subtype == MEDIASUBTYPE_YV12)
        return INPUT_FORMAT_YV12;
    if (subtype == MEDIASUBTYPE_RGB24)
        return INPUT_FORMAT_RGB24;
    if (subtype == MEDIASUBTYPE_RGB32)
        return INPUT_FORMAT_RGB32;
    return INPUT_FORMAT_NONE;
}
} // namespace

CSnapshotImageMaker::CSnapshotImageMaker() : m_converters(m_asSpecified), m_dwColourMode(0)
{
}

void CSnapshotImageMaker::SetColourMode(DWORD dwMode)
{
    // The swap is atomic, so the mode may change while a frame is being converted; that frame
    // keeps the converter it already picked.
    InterlockedExchange(&m_dwColourMode, LONG(dwMode));
}

DWORD CSnapshotImageMaker::ColourMode() const
{
    // An atomic read: it stores 0 only where 0 already is, so the value never changes. The cast is
    // there because the call wants a non-const pointer.
    return DWORD(InterlockedCompareExchange(const_cast<volatile LONG *>(&m_dwColourMode), 0, 0));
}

HRESULT CSnapshotImageMaker::PlanConnection(const CBasePin *pInput, const CSnapshotRequest &request,
                                            SnapshotImagePlan *pPlan)
{
    CMediaType mt;
    if (!pInput || pInput->ConnectionTypeCopy(&mt) != S_OK)
        return VFW_E_NOT_CONNECTED;
    VideoHeaderFields fields;
    if (!ReadVideoInfoFields(mt, &fields))
        return SNAPSHOT_E_NO_IMAGE;
    // The four by their subtype alone, as the negotiation takes them; an opted-in layout by its
    // bitmap header too.
    InputFormatCode code = CodeOfSubtype(mt.subtype);
    // A YUY2 subtype, for example, has its code by now and its header is not looked at for a
    // layout. A code that is still INPUT_FORMAT_NONE goes on to Plan, whose result is the answer.
    if (code == INPUT_FORMAT_NONE)
        code = LayoutOfMediaType(mt);
    return request.Plan(code, fields, pPlan);
}

HRESULT CSnapshotImageMaker::WriteSnapshot(const CSnapshotHandoff::CapturedFrame &frame, LONG nWidth, LONG nHeight,
                                           BYTE *pBuffer, LONG cbImage)
{
    // A frame of another size than the connection cannot fill the image the caller was told of.
    const CSnapshotHandoff::SnapshotLayout &layout = frame.layout;
    if (layout.geometry.nWidth != nWidth || layout.geometry.nHeight != nHeight)
        return E_FAIL;
    const CRgb24Converter *pConverter = m_converters.ConverterFor(
        CSnapshotRequest::ResolveColourMode(SNAPSHOT_COLOUR_FILTER, ColourMode(), frame.facts));
    if (!pConverter)
        return E_FAIL;
    // A compressed frame is decoded here, on the caller's thread, into a bottom-up RGB24 picture.
    InputFormatCode code = layout.code;
    const BYTE *pImageSource = frame.pData;
    uint32_t cbImageSource = uint32_t(frame.cbData);
    if (code == INPUT_FORMAT_MJPG)
    {
        if (FAILED(CSnapshotRequest::DecodeFrame(&m_decoder, frame.facts.fields, frame.pData, DWORD(frame.cbData))))
            return E_FAIL;
        // Code, source and size change together, or the converter would read RGB24 against the
        // compressed byte count. The stride is still the layout's, so it has to fit the decoded
        // picture.
        code = INPUT_FORMAT_RGB24;
        pImageSource = m_decoder.Picture();
        cbImageSource = m_decoder.PictureBytes();
    }
    if (!pConverter->ConvertFrameToRgb24(code, layout.geometry.nStride, nWidth, nHeight, pImageSource, cbImageSource,
                                         pBuffer, uint32_t(cbImage)))
        return E_FAIL;
    return S_OK;
}

HRESULT CSnapshotImageMaker::WriteImage(const CSnapshotRequest &request, const SnapshotImagePlan &plan,
                                        const CSnapshotHandoff::CapturedFrame &frame, BYTE *pBuffer, DWORD cbBuffer,
                                        BITMAPINFOHEADER *pHeader, SNAPSHOT_FRAME_INFO *pInfo)
{
    // A frame whose image is not the one planned cannot fill it.
    const SnapshotFrameFacts &facts = frame.facts;
    SnapshotImagePlan framePlan;
    // Only the sizes are compared: a frame of another subtype passes if it too plans to, say,
    // 640x480. It is then written by framePlan, which fits its own type, not by the caller's plan.
    if (FAILED(request.Plan(facts.code, facts.fields, &framePlan)) || framePlan.nWidth != plan.nWidth ||
        framePlan.nHeight != plan.nHeight)
        return SNAPSHOT_E_FORMAT_CHANGED;
    const CRgb24Converter *pConverter = m_converters.ConverterFor(request.ColourModeFor(ColourMode(), facts));
    if (!pConverter)
        return E_OUTOFMEMORY;
    return CSnapshotRequest::WriteImage(*pConverter, &m_decoder, framePlan, facts, frame.pData, DWORD(frame.cbData),
                                        pBuffer, cbBuffer, pHeader, pInfo);
}
