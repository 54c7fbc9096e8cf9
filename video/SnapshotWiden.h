// SnapshotWiden.h - the vector widening of BGR24 rows to BGRA32 (alpha 255) for the image step.
#ifndef QRX_VIDEO_SNAPSHOTWIDEN_H
#define QRX_VIDEO_SNAPSHOTWIDEN_H

#include <cstdint>

// Widens the leading pixels of a row in whole blocks and returns how many; the caller widens the
// rest. Reads no byte past 3 x nPixels at pSrc, writes none past 4 x nPixels at pDst.
uint32_t WidenBgr24ToBgra32Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);

#endif // QRX_VIDEO_SNAPSHOTWIDEN_H
