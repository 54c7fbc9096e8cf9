// An independent, pixel-by-pixel reading of the snapshot image rules, for checking what
// GetSnapshot returns: full-range BT.601 in 16.16 fixed point with the chroma zero point at
// 127.5 (closed forms, no tables), YUY2 and YV12 flipped, RGB rows kept in their order. Only for
// geometries whose rows need no padding rules beyond RGB's 4-byte pitch (even width and height).
#ifndef QRX_SNAPSHOT_REFERENCE_H
#define QRX_SNAPSHOT_REFERENCE_H

#include "PeerMediaType.h"

#include <vector>

// The snapshot image of one frame of the subtype (row length = width), width x height x 3 bytes.
std::vector<BYTE> ReferenceImage(const GUID &subtype, LONG width, LONG height, const BYTE *frame);

// The snapshot image of a YUY2 frame whose rows are rowLength pixels (2 x rowLength bytes) of
// which the first width are visible; for an odd row length the last pixel of a full-width row
// takes its V from the first byte pair after the row.
std::vector<BYTE> ReferenceYuy2Image(LONG rowLength, LONG width, LONG height, const BYTE *frame);

// Frame `index` of a sequence: WriteSequenceTag over a whole frame of the subtype.
std::vector<BYTE> TaggedFrame(const GUID &subtype, LONG width, LONG height, LONG index);

// The index in [first, last] whose tagged frame converts to exactly this image, or -1.
LONG IdentifyImage(const std::vector<BYTE> &image, const GUID &subtype, LONG width, LONG height, LONG first,
                   LONG last);

#endif // QRX_SNAPSHOT_REFERENCE_H
