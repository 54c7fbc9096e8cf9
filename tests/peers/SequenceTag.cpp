/*
 * Makes a frame's bytes a pure function of its index, so the reader checks a buffer by recomputing
 * every byte.
 */
#include "SequenceTag.h"

#include <cstring>

namespace
{
const LONG kHeader = 8;
}

BYTE SequenceByte(LONG index, LONG offset)
{
    DWORD x = DWORD(index) * 2654435761u + DWORD(offset) * 40503u;
    return BYTE((x >> 24) ^ (x >> 11) ^ DWORD(offset));
}

void WriteSequenceTag(BYTE *data, LONG cb, LONG index)
{
    LONG i = 0;
    if (cb >= kHeader)
    {
        DWORD tag = DWORD(index);
        DWORD inverse = ~tag;
        memcpy(data, &tag, 4);
        memcpy(data + 4, &inverse, 4);
        i = kHeader;
    }
    // Buffers under 8 bytes get no header, just pattern from offset 0, and read back as -1.
    for (; i < cb; ++i)
        data[i] = SequenceByte(index, i);
}

LONG ReadSequenceTag(const BYTE *data, LONG cb)
{
    if (data == nullptr || cb < kHeader)
        return -1;
    DWORD tag = 0, inverse = 0;
    memcpy(&tag, data, 4);
    memcpy(&inverse, data + 4, 4);
    // Negative indices are refused, which keeps -1 unambiguous.
    if (tag != ~inverse || LONG(tag) < 0)
        return -1;
    LONG index = LONG(tag);
    for (LONG i = kHeader; i < cb; ++i)
    {
        if (data[i] != SequenceByte(index, i))
            return -1;
    }
    return index;
}
