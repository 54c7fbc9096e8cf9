/*
 * Turns a caller's request record into checked settings and applies them to frames. Read and
 * ReadCallbackOptions check a record in a local copy and assign the members only after the last
 * check, so a refused record leaves the object as it was. Plan then works out the image from a
 * frame's type and geometry, and WriteImage fills the caller's buffer by that plan, which must
 * therefore describe the same frame. MJPG takes a detour in both: it is planned as RGB24 and
 * decoded before it is written. WriteImage and its helpers are static and take all they need as
 * arguments.
 */
#include "SnapshotRequest.h"
#include "MediaType.h"

#include <cstring>

namespace
{
// The low byte carries the fixed mode; higher bits are dropped before the mode is looked up.
const DWORD FIXED_MODE_MASK = 0xFF;

// The interface's fixed modes are the video library's plus one, so that 0 can mean "the
// filter's".
YuvColourMode FixedModeOf(DWORD dwMode)
{
    // Zero is tested first because the value is unsigned and 0 - 1 would wrap. An interface value
    // of 3 becomes library mode 2.
    const DWORD dwFixed = dwMode & FIXED_MODE_MASK;
    return dwFixed == 0 ? YUV_COLOUR_AS_SPECIFIED : YuvColourMode(dwFixed - 1);
}

// Serves both kinds of record, so the callback's flags are tested with the same SNAPSHOT_REQ_ bits
// as a request's. On false *pLayout is untouched.
bool ReadLayout(DWORD dwPixelFormat, DWORD dwFlags, SnapshotImageLayout *pLayout)
{
    if (dwPixelFormat == SNAPSHOT_PIXEL_BGR24)
        pLayout->nPixelFormat = SNAPSHOT_IMAGE_BGR24;
    else if (dwPixelFormat == SNAPSHOT_PIXEL_BGRA32)
        pLayout->nPixelFormat = SNAPSHOT_IMAGE_BGRA32;
    else
        return false;
    pLayout->bTopDown = (dwFlags & SNAPSHOT_REQ_TOP_DOWN) != 0;
    pLayout->bDibRows = (dwFlags & SNAPSHOT_REQ_DIB_ROWS) != 0;
    return true;
}

// GUID_NULL means the code has no subtype here, as for MJPG; FillInfo then takes the subtype from
// the frame's facts.
GUID SubtypeOfCode(InputFormatCode code)
{
    switch (code)
    {
    case INPUT_FORMAT_YUY2:
        return MEDIASUBTYPE_YUY2;
    case INPUT_FORMAT_YV12:
        return MEDIASUBTYPE_YV12;
    case INPUT_FORMAT_RGB24:
        return MEDIASUBTYPE_RGB24;
    case INPUT_FORMAT_RGB32:
        return MEDIASUBTYPE_RGB32;
    default:
        return GUID_NULL;
    }
}

// The part of the bitmap the fields' target rectangle names, an edge of 0 meaning the whole.
RECT SourceRect(const VideoHeaderFields &fields)
{
    // A negative bitmap height marks top-down rows, so the row count is its magnitude: -480 gives
    // 480.
    const LONG nRows = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    RECT rc;
    // Each axis is decided by its far edge alone: with a right edge of 0 the left edge is ignored
    // too. An all-zero target on a 640 by -480 bitmap gives 0, 0, 640, 480.
    rc.left = fields.nTargetRight ? fields.nTargetLeft : 0;
    rc.right = fields.nTargetRight ? fields.nTargetRight : fields.nBitmapWidth;
    rc.top = fields.nTargetBottom ? fields.nTargetTop : 0;
    rc.bottom = fields.nTargetBottom ? fields.nTargetBottom : nRows;
    return rc;
}
} // namespace

CSnapshotRequest::CSnapshotRequest()
    : m_layout{SNAPSHOT_IMAGE_BGR24, false, false}, m_dwTimeoutMs(SNAPSHOT_DEFAULT_WAIT_MS), m_dwSkipFrames(0),
      m_bNotBefore(false), m_rtNotBefore(0), m_bAfterStop(false), m_dwColourMode(SNAPSHOT_COLOUR_FILTER)
{
}

HRESULT CSnapshotRequest::Read(const SNAPSHOT_REQUEST *pRequest)
{
    // The defaults go in first, so whatever a shorter record does not cover keeps a value that
    // passes the checks below.
    SNAPSHOT_REQUEST request = {sizeof(SNAPSHOT_REQUEST),
                                SNAPSHOT_PIXEL_BGR24,
                                0,
                                SNAPSHOT_TIMEOUT_DEFAULT,
                                0,
                                0,
                                0,
                                SNAPSHOT_COLOUR_FILTER,
                                0};
    if (pRequest)
    {
        // The size is checked before the record is read, so a shorter record is never read past.
        if (pRequest->cbSize != sizeof(SNAPSHOT_REQUEST) && pRequest->cbSize != SNAPSHOT_REQUEST_SIZE_NO_COLOUR)
            return E_INVALIDARG;
        memcpy(&request, pRequest, pRequest->cbSize);
    }
    // Unknown flags and non-zero reserved fields are refused, so a caller never has a bit silently
    // ignored.
    if (request.dwReserved != 0 || request.dwReserved2 != 0 || (request.dwFlags & ~DWORD(SNAPSHOT_REQ_ALL_FLAGS)) != 0)
        return E_INVALIDARG;
    // The filter-wide value needs its own test because IsColourModeValue refuses it.
    if (request.dwColourMode != SNAPSHOT_COLOUR_FILTER && !IsColourModeValue(request.dwColourMode))
        return E_INVALIDARG;
    SnapshotImageLayout layout;
    if (!ReadLayout(request.dwPixelFormat, request.dwFlags, &layout))
        return E_INVALIDARG;
    // The default marker is resolved to 2500 ms before the range check, so it is never measured
    // against the maximum.
    DWORD dwTimeout = request.dwTimeoutMs;
    if (dwTimeout == SNAPSHOT_TIMEOUT_DEFAULT)
        dwTimeout = SNAPSHOT_DEFAULT_WAIT_MS;
    else if (dwTimeout > SNAPSHOT_TIMEOUT_MAX)
        return E_INVALIDARG;
    const bool bSkip = (request.dwFlags & SNAPSHOT_REQ_SKIP_FRAMES) != 0;
    const bool bNotBefore = (request.dwFlags & SNAPSHOT_REQ_NOT_BEFORE) != 0;
    // The skip flag with a count of 0 contradicts itself and is refused.
    if (bSkip && request.dwSkipFrames == 0)
        return E_INVALIDARG;
    // A warm-up needs frames to come: "now" cannot wait for them.
    if (dwTimeout == 0 && (bSkip || bNotBefore))
        return E_INVALIDARG;

    m_layout = layout;
    m_dwTimeoutMs = dwTimeout;
    // A count or start time without its flag is dropped, not refused. A count of 5 without the
    // skip flag is stored as 0, which matters because WarmsUp looks at the count and not at the
    // flag.
    m_dwSkipFrames = bSkip ? request.dwSkipFrames : 0;
    m_bNotBefore = bNotBefore;
    m_rtNotBefore = bNotBefore ? request.rtNotBefore : 0;
    m_bAfterStop = (request.dwFlags & SNAPSHOT_REQ_AFTER_STOP) != 0;
    m_dwColourMode = request.dwColourMode;
    return S_OK;
}

HRESULT CSnapshotRequest::ReadCallbackOptions(const SNAPSHOT_CALLBACK_OPTIONS *pOptions)
{
    SNAPSHOT_CALLBACK_OPTIONS options{sizeof(SNAPSHOT_CALLBACK_OPTIONS), SNAPSHOT_PIXEL_BGR24, 0, 1, 0, 0};
    if (pOptions && pOptions->cbSize != sizeof(SNAPSHOT_CALLBACK_OPTIONS))
        return E_INVALIDARG;
    if (pOptions)
        options = *pOptions;
    SnapshotImageLayout layout;
    if (options.dwReserved != 0 || (options.dwFlags & ~DWORD(SNAPSHOT_CB_ALL_FLAGS)) != 0 ||
        !ReadLayout(options.dwPixelFormat, options.dwFlags, &layout))
        return E_INVALIDARG;
    *this = CSnapshotRequest();
    // The reset above clears whatever an earlier Read left, so only the layout and the wait differ
    // from the defaults.
    m_layout = layout;
    m_dwTimeoutMs = 0;
    return S_OK;
}

bool CSnapshotRequest::IsColourModeValue(DWORD dwMode)
{
    // Values are the library's plus one, so the count itself is still valid: with seven modes, 7
    // names the last one and 8 is refused.
    const DWORD dwFixed = dwMode & ~DWORD(SNAPSHOT_COLOUR_AUTO);
    if (dwFixed > DWORD(YUV_COLOUR_MODE_COUNT))
        return false;
    // Zero passes only when the auto flag is set; a bare 0 means the filter's mode and is not a
    // mode in itself.
    return dwFixed != 0 || dwMode == SNAPSHOT_COLOUR_AUTO;
}

YuvColourMode CSnapshotRequest::ColourModeFor(DWORD dwFilterMode, const SnapshotFrameFacts &facts) const
{
    return ResolveColourMode(m_dwColourMode, dwFilterMode, facts);
}

YuvColourMode CSnapshotRequest::ResolveColourMode(DWORD dwMode, DWORD dwFilterMode, const SnapshotFrameFacts &facts)
{
    // The replacement comes before the auto test, so an auto flag in the filter-wide value takes
    // effect as well. A filter value of 0 ends as YUV_COLOUR_AS_SPECIFIED.
    if (dwMode == SNAPSHOT_COLOUR_FILTER)
        dwMode = dwFilterMode;
    YuvColourMode mode = FixedModeOf(dwMode);
    // The frame's own type decides, not the connection's now: a type a sample carried may differ.
    if (dwMode & SNAPSHOT_COLOUR_AUTO)
        mode = ResolveAutoColourMode(facts.code, facts.colour, mode);
    return mode;
}

HRESULT CSnapshotRequest::Plan(InputFormatCode code, const VideoHeaderFields &fields, SnapshotImagePlan *pPlan) const
{
    const bool bCompressed = code == INPUT_FORMAT_MJPG;
    // The fields and the code are swapped together: the plan must describe the decoded picture,
    // since that is what WriteImage hands to the writer.
    const VideoHeaderFields planned = bCompressed ? CJpegFrameDecoder::PictureFields(fields) : fields;
    switch (PlanSnapshotImage(bCompressed ? INPUT_FORMAT_RGB24 : code, planned, m_layout, pPlan))
    {
    case SNAPSHOT_PLAN_OK:
        return S_OK;
    case SNAPSHOT_PLAN_RECT_OUTSIDE:
        return SNAPSHOT_E_RECT_OUTSIDE;
    default:
        return SNAPSHOT_E_NO_IMAGE;
    }
}

HRESULT CSnapshotRequest::DecodeFrame(CJpegFrameDecoder *pDecoder, const VideoHeaderFields &fields, const BYTE *pData,
                                      DWORD cbData)
{
    // Only MJPG frames reach this from WriteImage, so a null decoder is no obstacle for the other
    // formats.
    if (!pDecoder)
        return E_UNEXPECTED;
    // The decoder is given a positive row count whichever way the type says the rows run.
    const int32_t nHeight = fields.nBitmapHeight < 0 ? -fields.nBitmapHeight : fields.nBitmapHeight;
    switch (pDecoder->Decode(pData, cbData, fields.nBitmapWidth, nHeight))
    {
    case JPEG_DECODE_OK:
        return S_OK;
    case JPEG_DECODE_BAD_FRAME:
        return SNAPSHOT_E_BAD_FRAME;
    case JPEG_DECODE_NO_MEMORY:
        return E_OUTOFMEMORY;
    default:
        // A failed decode must not return a success code, or WriteImage would go on to use the
        // picture. E_FAIL stands in when LastError holds no failure.
        return FAILED(pDecoder->LastError()) ? pDecoder->LastError() : E_FAIL;
    }
}

HRESULT CSnapshotRequest::WriteImage(const CRgb24Converter &converter, CJpegFrameDecoder *pDecoder,
                                     const SnapshotImagePlan &plan, const SnapshotFrameFacts &facts, const BYTE *pData,
                                     DWORD cbData, BYTE *pBuffer, DWORD cbBuffer, BITMAPINFOHEADER *pHeader,
                                     SNAPSHOT_FRAME_INFO *pInfo)
{
    // The picture of a compressed frame is what the plan lays out; the facts stay the frame's.
    const BYTE *pImageSource = pData;
    DWORD cbImageSource = cbData;
    if (facts.code == INPUT_FORMAT_MJPG)
    {
        const HRESULT hr = DecodeFrame(pDecoder, facts.fields, pData, cbData);
        if (FAILED(hr))
            return hr;
        // The picture lives in the decoder, so no other frame may be decoded with it until the
        // image is written.
        pImageSource = pDecoder->Picture();
        cbImageSource = pDecoder->PictureBytes();
    }
    // The header and the frame facts are filled only after this succeeds; on failure the caller's
    // *pHeader and *pInfo stay as they were.
    switch (WriteSnapshotImage(converter, plan, pImageSource, cbImageSource, pBuffer, cbBuffer))
    {
    case SNAPSHOT_WRITE_OK:
        break;
    case SNAPSHOT_WRITE_NO_MEMORY:
        return E_OUTOFMEMORY;
    case SNAPSHOT_WRITE_SHORT_FRAME:
        return SNAPSHOT_E_SHORT_FRAME;
    default:
        return E_UNEXPECTED;
    }
    *pHeader = HeaderOf(plan);
    // The size passed is the delivered frame's, not cbImageSource, so for MJPG it is the
    // compressed length.
    if (pInfo)
        FillInfo(facts, cbData, &plan, pInfo);
    return S_OK;
}

BITMAPINFOHEADER CSnapshotRequest::HeaderOf(const SnapshotImagePlan &plan)
{
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = plan.nWidth;
    // A DIB header shows row order by the sign of its height: 240 for bottom-up rows, -240 for
    // top-down.
    bih.biHeight = plan.layout.bTopDown ? -plan.nHeight : plan.nHeight;
    bih.biPlanes = 1;
    bih.biBitCount = plan.layout.nPixelFormat == SNAPSHOT_IMAGE_BGRA32 ? 32 : 24;
    bih.biCompression = BI_RGB;
    bih.biSizeImage = plan.cbImage;
    return bih;
}

void CSnapshotRequest::FillInfo(const SnapshotFrameFacts &facts, DWORD cbFrame, const SnapshotImagePlan *pPlan,
                                SNAPSHOT_FRAME_INFO *pInfo)
{
    pInfo->cbSize = sizeof(SNAPSHOT_FRAME_INFO);
    pInfo->dwFlags = facts.dwFlags;
    pInfo->rtStart = facts.rtStart;
    pInfo->rtStop = facts.rtStop;
    pInfo->llMediaStart = facts.llMediaStart;
    pInfo->llMediaStop = facts.llMediaStop;
    pInfo->ullFrameNumber = facts.ullNumber;
    pInfo->subtypeInput = SubtypeOfCode(facts.code);
    // A format without a subtype in SubtypeOfCode reports the one the frame carried; with
    // INPUT_FORMAT_NONE it stays GUID_NULL.
    if (pInfo->subtypeInput == GUID_NULL && facts.code != INPUT_FORMAT_NONE)
        pInfo->subtypeInput = facts.subtype;
    pInfo->lInputWidth = facts.fields.nBitmapWidth;
    // The height keeps its sign here, unlike in SourceRect, so the caller can still tell the
    // input's row order.
    pInfo->lInputHeight = facts.fields.nBitmapHeight;
    // Right and bottom are exclusive: left 8 and width 320 give right 328.
    if (pPlan)
        pInfo->rcSource = {pPlan->nLeft, pPlan->nTop, pPlan->nLeft + pPlan->nWidth, pPlan->nTop + pPlan->nHeight};
    else
        pInfo->rcSource = SourceRect(facts.fields);
    pInfo->cbFrame = cbFrame;
    pInfo->dwReserved = 0;
}
