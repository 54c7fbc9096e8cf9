// ColourInfo.h - the colour information a stream's format block carries, and the colour mode
// that "auto" resolves to.
//
// A VIDEOINFOHEADER2 block may carry it in dwControlFlags (offset 64): when AMCONTROL_COLORINFO_PRESENT
// (0x80) is set, the upper 24 bits hold bits 8..31 of the platform's extended format word
// (DXVA_ExtendedFormat, DXVA2_ExtendedFormat): the chroma siting in bits 8..11, the nominal range in
// bits 12..14 and the transfer matrix in bits 15..17, the rest above. VIDEOINFOHEADER blocks carry
// none. Platform-free: the block is read as bytes, never past cbFormat.
//
// "Auto" takes each part the stream gives and the rest from the fallback mode (the application's):
//  - matrix: 1 (BT.709), 2 (BT.601), 4 and 5 (BT.2020 for 10 and 12 bits, Media Foundation's
//    values in the same field) name one; 0 (unknown), 3 (SMPTE 240M) and the rest do not;
//  - range: 1 (0-255) is full, 2 (16-235) limited; 0 (unknown), 3 (48-208) and the rest do not.
// "As specified" counts as BT.601 in full range when the stream gives one part only, and stays
// itself when the stream gives neither (no information, an unusable block, another block kind).
#ifndef QRX_VIDEO_COLOURINFO_H
#define QRX_VIDEO_COLOURINFO_H

#include "VideoFormat.h"
#include "YuvColourMode.h"

#include <cstdint>

const uint32_t AMCONTROL_COLORINFO_PRESENT_FLAG = 0x80;
const uint32_t CONTROL_FLAGS_OFFSET = 64; // in VIDEOINFOHEADER2

struct StreamColourInfo
{
    bool bPresent;          // the block carries colour information
    uint32_t nNominalRange; // the extended format's 3-bit fields, 0 when absent
    uint32_t nTransferMatrix;
};

// Absent (all zero) for a null or short block or a VIDEOINFOHEADER layout.
StreamColourInfo ReadStreamColourInfo(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat);

// The parts the information names; NONE where it names none.
YuvMatrix StreamMatrix(const StreamColourInfo &info);
YuvRange StreamRange(const StreamColourInfo &info);

// The mode "auto" resolves to, by the rule above. A fallback outside the modes counts as "as
// specified".
YuvColourMode ResolveAutoColourMode(const StreamColourInfo &info, YuvColourMode fallback);
YuvColourMode ResolveAutoColourMode(VideoInfoLayout layout, const uint8_t *pbFormat, uint32_t cbFormat,
                                    YuvColourMode fallback);
// "Auto" for a frame of a layout: HDYC is BT.709 in limited range by its definition, whatever its
// block says or the fallback is; every other layout by the rule above.
YuvColourMode ResolveAutoColourMode(InputFormatCode code, const StreamColourInfo &info, YuvColourMode fallback);

#endif // QRX_VIDEO_COLOURINFO_H
