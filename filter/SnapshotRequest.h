// SnapshotRequest.h - CSnapshotRequest, the request unit: one reading of a SNAPSHOT_REQUEST for
// every call that takes one (GetImage, GetRawFrame, BeginImage) and for the frame callback, and
// what a request makes of a frame: the image's plan, the colour mode of its conversion, the
// header and the frame facts. ISnapshotControl2 and ISnapshotPush answer alike because both go
// through here.
#ifndef QRX_FILTER_SNAPSHOTREQUEST_H
#define QRX_FILTER_SNAPSHOTREQUEST_H

#include "JpegFrameDecoder.h"
#include "Rgb24Converter.h"
#include "SnapshotFrameFacts.h"
#include "SnapshotImage.h"
#include "YuvColourMode.h"

#include "../include/qrxsnap.h"

// The wait of GetSnapshot, and of a request that asks for the default.
const DWORD SNAPSHOT_DEFAULT_WAIT_MS = 2500;

class CSnapshotRequest
{
public:
    // The defaults of a null record: BGR24, bottom-up, packed rows, the default wait, the
    // filter-wide colour mode, no warm-up.
    CSnapshotRequest();

    // Reads the caller's record (null: the defaults). The whole record, or one that ends before
    // the colour field (it takes the filter-wide mode); E_INVALIDARG, with nothing changed, for
    // any other size or a value out of range.
    HRESULT Read(const SNAPSHOT_REQUEST *pRequest);
    // The frame callback's options as a request: its layout, the filter-wide colour mode, no wait.
    HRESULT ReadCallbackOptions(const SNAPSHOT_CALLBACK_OPTIONS *pOptions);

    const SnapshotImageLayout &Layout() const
    {
        return m_layout;
    }
    DWORD TimeoutMs() const
    {
        return m_dwTimeoutMs;
    }
    DWORD SkipFrames() const
    {
        return m_dwSkipFrames;
    }
    bool NotBefore() const
    {
        return m_bNotBefore;
    }
    REFERENCE_TIME NotBeforeTime() const
    {
        return m_rtNotBefore;
    }
    bool AfterStop() const
    {
        return m_bAfterStop;
    }
    // Frames must pass (a count, or a start time) before one answers.
    bool WarmsUp() const
    {
        return m_dwSkipFrames > 0 || m_bNotBefore;
    }

    // A value SetColourMode takes: a mode 1..7, either alone or with SNAPSHOT_COLOUR_AUTO, or
    // SNAPSHOT_COLOUR_AUTO alone.
    static bool IsColourModeValue(DWORD dwMode);
    // The mode a frame with these facts converts in, for this request, with dwFilterMode the
    // filter-wide value (SetColourMode's; 0: as specified). Auto reads the frame's own type.
    YuvColourMode ColourModeFor(DWORD dwFilterMode, const SnapshotFrameFacts &facts) const;
    static YuvColourMode ResolveColourMode(DWORD dwMode, DWORD dwFilterMode, const SnapshotFrameFacts &facts);

    // The image this request gets from a frame in this layout and geometry: S_OK,
    // SNAPSHOT_E_NO_IMAGE or SNAPSHOT_E_RECT_OUTSIDE. An MJPG frame's image is that of its
    // decoded picture, an RGB24 frame of the same geometry.
    HRESULT Plan(InputFormatCode code, const VideoHeaderFields &fields, SnapshotImagePlan *pPlan) const;
    // Writes the planned image of the frame of cbData bytes at pData: S_OK,
    // SNAPSHOT_E_SHORT_FRAME, E_OUTOFMEMORY; then *pHeader and, when pInfo is not null, the frame
    // facts. An MJPG frame is decoded first, with the caller's decoder (its thread's own):
    // SNAPSHOT_E_BAD_FRAME when it cannot be.
    static HRESULT WriteImage(const CRgb24Converter &converter, CJpegFrameDecoder *pDecoder,
                              const SnapshotImagePlan &plan, const SnapshotFrameFacts &facts, const BYTE *pData,
                              DWORD cbData, BYTE *pBuffer, DWORD cbBuffer, BITMAPINFOHEADER *pHeader,
                              SNAPSHOT_FRAME_INFO *pInfo);
    // Decodes the MJPG frame of cbData bytes at pData, whose type has these fields, into
    // pDecoder's picture: S_OK, SNAPSHOT_E_BAD_FRAME, E_OUTOFMEMORY, or the platform's failure.
    static HRESULT DecodeFrame(CJpegFrameDecoder *pDecoder, const VideoHeaderFields &fields, const BYTE *pData,
                               DWORD cbData);

    static BITMAPINFOHEADER HeaderOf(const SnapshotImagePlan &plan);
    // The facts of a frame of cbFrame bytes. rcSource: the part of the bitmap an image shows
    // (pPlan), or for a raw frame the target rectangle with its zero edges made the whole.
    static void FillInfo(const SnapshotFrameFacts &facts, DWORD cbFrame, const SnapshotImagePlan *pPlan,
                         SNAPSHOT_FRAME_INFO *pInfo);

private:
    SnapshotImageLayout m_layout;
    DWORD m_dwTimeoutMs; // the default resolved
    DWORD m_dwSkipFrames;
    bool m_bNotBefore;
    REFERENCE_TIME m_rtNotBefore;
    bool m_bAfterStop;
    DWORD m_dwColourMode; // SNAPSHOT_COLOUR_*, 0 for the filter-wide mode
};

#endif // QRX_FILTER_SNAPSHOTREQUEST_H
