// Sequence tags: frame contents that say which frame they are. WriteSequenceTag fills a buffer
// with frame `index`'s bytes (the index, its complement, then a pattern of index and offset
// that differs in every byte position), so a test can tell which frame arrived and whether it
// arrived whole: ReadSequenceTag answers the index of an intact frame, or -1 for anything
// torn, shifted or foreign.
//
//   WriteSequenceTag(data, cb, 17);
//   EXPECT_EQ(17, ReadSequenceTag(data, cb));
//
// For frames that go through a pixel conversion, test code compares against the conversion of
// the bytes SequenceByte gives for candidate indices.
#ifndef QRX_SEQUENCE_TAG_H
#define QRX_SEQUENCE_TAG_H

#include "PeerPlatform.h"

BYTE SequenceByte(LONG index, LONG offset);
void WriteSequenceTag(BYTE *data, LONG cb, LONG index);
LONG ReadSequenceTag(const BYTE *data, LONG cb);

#endif // QRX_SEQUENCE_TAG_H
