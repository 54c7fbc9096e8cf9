// SnapshotImageMaker.h - CSnapshotImageMaker, what turns a captured frame into the image a
// snapshot call asked for: the connection's image plan, the "as specified" converter and the
// converters of the other colour modes, the filter-wide colour mode, and the JPEG decoder of
// GetSnapshot and GetImage with its picture.
//
// It takes no lock of its own. The converters and the decoder belong to the owner's control
// lock, which every caller of WriteSnapshot and WriteImage holds for the whole call; the colour
// mode is read and written atomically; PlanConnection touches no state of this object.
#ifndef QRX_FILTER_SNAPSHOTIMAGEMAKER_H
#define QRX_FILTER_SNAPSHOTIMAGEMAKER_H

#include "BasePin.h"
#include "JpegFrameDecoder.h"
#include "Rgb24Converter.h"
#include "Rgb24ConverterSet.h"
#include "SnapshotHandoff.h"
#include "SnapshotImage.h"
#include "SnapshotRequest.h"

#include "../include/qrxsnap.h"

class CSnapshotImageMaker
{
public:
    CSnapshotImageMaker();
    CSnapshotImageMaker(const CSnapshotImageMaker &) = delete;
    CSnapshotImageMaker &operator=(const CSnapshotImageMaker &) = delete;

    // SetColourMode's value (0 until an application sets one), read by the next conversion.
    void SetColourMode(DWORD dwMode);
    DWORD ColourMode() const;

    // The image a request gets from the input connection's type; the result names why there is
    // none (VFW_E_NOT_CONNECTED for a null or unconnected pin). Takes the pin's connection lock
    // only, so a size query never waits behind a Stop or a snapshot's wait.
    static HRESULT PlanConnection(const CBasePin *pInput, const CSnapshotRequest &request, SnapshotImagePlan *pPlan);

    // Under the control lock. GetSnapshot's image of a captured frame: nWidth x nHeight in BGR24,
    // bottom-up, packed rows, in the filter-wide colour mode once one was set (the original tables
    // until then); E_FAIL when the frame is of another size or cannot be converted.
    HRESULT WriteSnapshot(const CSnapshotHandoff::CapturedFrame &frame, LONG nWidth, LONG nHeight, BYTE *pBuffer,
                          LONG cbImage);
    // Under the control lock. GetImage's image of a captured frame, as planned for the connection:
    // SNAPSHOT_E_FORMAT_CHANGED when the frame's image is not that plan's, E_OUTOFMEMORY, or what
    // the request unit's writing gives.
    HRESULT WriteImage(const CSnapshotRequest &request, const SnapshotImagePlan &plan,
                       const CSnapshotHandoff::CapturedFrame &frame, BYTE *pBuffer, DWORD cbBuffer,
                       BITMAPINFOHEADER *pHeader, SNAPSHOT_FRAME_INFO *pInfo);

private:
    // The colour tables of "as specified", built at construction; the set serves the other modes.
    CRgb24Converter m_asSpecified;
    CRgb24ConverterSet m_converters;
    LONG m_dwColourMode;
    CJpegFrameDecoder m_decoder;
};

#endif // QRX_FILTER_SNAPSHOTIMAGEMAKER_H
