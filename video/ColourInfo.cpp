/*
 * Extracts the colour bits from a stream's format block and settles which YUV mode "auto" means.
 * The overloads form a chain: the one for a format block parses it and the one for a layout code
 * deals with HDYC, and both hand the rest to the overload that merges the stream's parts with the
 * fallback.
 */
#include "ColourInfo.h"

#include <cstring>

StreamColourInfo ReadStreamColourInfo(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat)
{
    StreamColourInfo info = {false, 0, 0};
    if (layout != VIDEO_INFO2_LAYOUT || !pbFormat || cbFormat < VIDEOINFOHEADER2_BYTES)
        return info;
    uint32_t flags;
    // Copied rather than cast, since the block is a byte pointer with no promise of alignment.
    std::memcpy(&flags, pbFormat + CONTROL_FLAGS_OFFSET, sizeof(flags));
    if (!(flags & AMCONTROL_COLORINFO_PRESENT_FLAG))
        return info;
    info.bPresent = true;
    // For example, flags of 0xA080 give range 2 and matrix 1: BT.709 in limited range.
    info.nNominalRange = (flags >> 12) & 7;
    info.nTransferMatrix = (flags >> 15) & 7;
    return info;
}

YuvMatrix StreamMatrix(const StreamColourInfo &info)
{
    if (!info.bPresent)
        return YUV_MATRIX_NONE;
    switch (info.nTransferMatrix)
    {
    case 1:
        return YUV_MATRIX_BT709;
    case 2:
        return YUV_MATRIX_BT601;
    case 4:
    case 5:
        return YUV_MATRIX_BT2020;
    default:
        return YUV_MATRIX_NONE;
    }
}

YuvRange StreamRange(const StreamColourInfo &info)
{
    if (!info.bPresent)
        return YUV_RANGE_NONE;
    switch (info.nNominalRange)
    {
    case 1:
        return YUV_RANGE_FULL;
    case 2:
        return YUV_RANGE_LIMITED;
    default:
        return YUV_RANGE_NONE;
    }
}

YuvColourMode ResolveAutoColourMode(const StreamColourInfo &info, YuvColourMode fallback)
{
    // Replaced first, so that MatrixOfMode and RangeOfMode below are asked only about real modes.
    if (!IsYuvColourMode(fallback))
        fallback = YUV_COLOUR_AS_SPECIFIED;
    YuvMatrix matrix = StreamMatrix(info);
    YuvRange range = StreamRange(info);
    if (matrix == YUV_MATRIX_NONE && range == YUV_RANGE_NONE)
        return fallback;
    // "As specified" has no single matrix and range to borrow, hence the fixed substitutes. A
    // stream that names only BT.709 becomes BT.709 full with that fallback, but takes the range of
    // any other.
    if (matrix == YUV_MATRIX_NONE)
        matrix = fallback == YUV_COLOUR_AS_SPECIFIED ? YUV_MATRIX_BT601 : MatrixOfMode(fallback);
    if (range == YUV_RANGE_NONE)
        range = fallback == YUV_COLOUR_AS_SPECIFIED ? YUV_RANGE_FULL : RangeOfMode(fallback);
    return YuvColourModeOf(matrix, range);
}

YuvColourMode ResolveAutoColourMode(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                                    YuvColourMode fallback)
{
    return ResolveAutoColourMode(ReadStreamColourInfo(layout, pbFormat, cbFormat), fallback);
}

YuvColourMode ResolveAutoColourMode(InputFormatCode code, const StreamColourInfo &info, YuvColourMode fallback)
{
    if (code == INPUT_FORMAT_HDYC)
        return YUV_COLOUR_BT709_LIMITED;
    return ResolveAutoColourMode(info, fallback);
}
