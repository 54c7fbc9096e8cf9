// VideoInfoBlock.h - the header fields of a media type's format block, when the block is a
// video-info block of either kind.
#ifndef QRX_VIDEO_VIDEOINFOBLOCK_H
#define QRX_VIDEO_VIDEOINFOBLOCK_H

#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include "VideoFormat.h"

// False when the format type is neither video-info layout, or the block is missing or shorter
// than its header.
inline bool ReadVideoInfoFields(const AM_MEDIA_TYPE &mt, VideoHeaderFields *pFields)
{
    VideoInfoLayout layout;
    if (mt.formattype == FORMAT_VideoInfo)
        layout = VIDEO_INFO_LAYOUT;
    else if (mt.formattype == FORMAT_VideoInfo2)
        layout = VIDEO_INFO2_LAYOUT;
    else
        return false;
    return ReadVideoHeaderFields(layout, mt.pbFormat, mt.cbFormat, pFields);
}

#endif // QRX_VIDEO_VIDEOINFOBLOCK_H
