// SnapshotFrameFacts.h - what a frame was, as the hand-off notes it when the frame passes: the
// sample's times and flags, its number in the run of the stream, and the type it arrived in.
// Every interface that answers with a frame reports these facts, so they are kept in one place.
#ifndef QRX_FILTER_SNAPSHOTFRAMEFACTS_H
#define QRX_FILTER_SNAPSHOTFRAMEFACTS_H

#include "ColourInfo.h"
#include "VideoFormat.h"

#include "../include/qrxsnap.h"

struct SnapshotFrameFacts
{
    DWORD dwFlags; // SNAPSHOT_FRAME_*
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    LONGLONG llMediaStart;
    LONGLONG llMediaStop;
    ULONGLONG ullNumber;
    InputFormatCode code;
    VideoHeaderFields fields;
    LONG nTypeSerial;        // which type put in use the frame arrived in
    StreamColourInfo colour; // what that type's block says of the colours
    GUID subtype;            // that type's subtype
};

#endif // QRX_FILTER_SNAPSHOTFRAMEFACTS_H
