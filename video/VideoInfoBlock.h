// VideoInfoBlock.h - the header fields of a media type's format block, when the block is a
// video-info block of either kind.
#ifndef QRX_VIDEO_VIDEOINFOBLOCK_H
#define QRX_VIDEO_VIDEOINFOBLOCK_H

#include "SubtypeLayout.h"
#include "VideoFormat.h"
#include <strmif.h>
#include <uuids.h>
#include <windows.h>

#include <cstring>

// False when the format type is neither video-info layout.
inline bool VideoInfoLayoutOf(const AM_MEDIA_TYPE &mt, VideoInfoLayout *pLayout)
{
    if (mt.formattype == FORMAT_VideoInfo)
        *pLayout = VIDEO_INFO_LAYOUT;
    else if (mt.formattype == FORMAT_VideoInfo2)
        *pLayout = VIDEO_INFO2_LAYOUT;
    else
        return false;
    return true;
}

// False when the format type is neither video-info layout, or the block is missing or shorter
// than its header.
inline bool ReadVideoInfoFields(const AM_MEDIA_TYPE &mt, VideoHeaderFields *pFields)
{
    VideoInfoLayout layout;
    if (!VideoInfoLayoutOf(mt, &layout))
        return false;
    return ReadVideoHeaderFields(layout, mt.pbFormat, mt.cbFormat, pFields);
}

// The layout of a media type by its subtype and bitmap header (LayoutFromSubtype), or
// INPUT_FORMAT_NONE, also for a block that is not a video-info block of either kind.
inline InputFormatCode LayoutOfMediaType(const AM_MEDIA_TYPE &mt)
{
    static_assert(sizeof(GUID) == sizeof(SubtypeGuid), "a GUID is its four fields");
    VideoInfoLayout layout;
    BitmapCodingFields coding;
    if (!VideoInfoLayoutOf(mt, &layout) || !ReadBitmapCodingFields(layout, mt.pbFormat, mt.cbFormat, &coding))
        return INPUT_FORMAT_NONE;
    SubtypeGuid subtype;
    std::memcpy(&subtype, &mt.subtype, sizeof(subtype));
    return LayoutFromSubtype(subtype, coding);
}

#endif // QRX_VIDEO_VIDEOINFOBLOCK_H
