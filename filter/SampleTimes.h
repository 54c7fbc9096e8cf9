// SampleTimes.h - what a sample says of its timing: its time stamps and media times (each pair
// only when set) and its discontinuity, sync-point and preroll flags, as the SNAPSHOT_FRAME_*
// flags of the public header. Read on the streaming thread for every frame that passes, by the
// hand-off and by the push worker alike.
#ifndef QRX_FILTER_SAMPLETIMES_H
#define QRX_FILTER_SAMPLETIMES_H

#include "../include/qrxsnap.h"

#include <strmif.h>

struct SampleTimes
{
    DWORD dwFlags; // SNAPSHOT_FRAME_*
    REFERENCE_TIME rtStart;
    REFERENCE_TIME rtStop;
    LONGLONG llMediaStart;
    LONGLONG llMediaStop;
};

inline SampleTimes SampleTimesOf(IMediaSample *pSample)
{
    SampleTimes t = {};
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    const HRESULT hrTime = pSample->GetTime(&rtStart, &rtStop);
    // S_OK: both times; VFW_S_NO_STOP_TIME: the start time only.
    if (hrTime == S_OK || hrTime == VFW_S_NO_STOP_TIME)
    {
        t.dwFlags |= SNAPSHOT_FRAME_START_SET;
        t.rtStart = rtStart;
        if (hrTime == S_OK)
        {
            t.dwFlags |= SNAPSHOT_FRAME_STOP_SET;
            t.rtStop = rtStop;
        }
    }
    LONGLONG llStart = 0;
    LONGLONG llStop = 0;
    if (pSample->GetMediaTime(&llStart, &llStop) == S_OK)
    {
        t.dwFlags |= SNAPSHOT_FRAME_MEDIA_TIME_SET;
        t.llMediaStart = llStart;
        t.llMediaStop = llStop;
    }
    if (pSample->IsDiscontinuity() == S_OK)
        t.dwFlags |= SNAPSHOT_FRAME_DISCONTINUITY;
    if (pSample->IsSyncPoint() == S_OK)
        t.dwFlags |= SNAPSHOT_FRAME_SYNC_POINT;
    if (pSample->IsPreroll() == S_OK)
        t.dwFlags |= SNAPSHOT_FRAME_PREROLL;
    return t;
}

#endif // QRX_FILTER_SAMPLETIMES_H
