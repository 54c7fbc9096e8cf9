// SnapshotWiden.h - the vector pixel moves of the image step: BGR24 rows widened to BGRA32
// (alpha 255), RGB32 rows narrowed to BGR24 (the conversion's RGB32 rows too) or given their
// alpha, and the prefetch of a coming frame row.
#ifndef QRX_VIDEO_SNAPSHOTWIDEN_H
#define QRX_VIDEO_SNAPSHOTWIDEN_H

#include <cstddef>
#include <cstdint>

// Widens the leading pixels of a row in whole blocks and returns how many; the caller widens the
// rest. Reads no byte past 3 x nPixels at pSrc, writes none past 4 x nPixels at pDst.
uint32_t WidenBgr24ToBgra32Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
// The same with eight pixels a shuffle; compiled for AVX2.
uint32_t WidenBgr24ToBgra32Avx2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);

// Narrows the leading pixels of an RGB32 row to BGR24 (the fourth byte of each dropped) in whole
// blocks and returns how many. Reads no byte past 4 x nPixels, writes none past 3 x nPixels.
uint32_t NarrowBgra32ToBgr24Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);
// Copies the leading pixels of an RGB32 row with their fourth byte set to 255, in whole blocks,
// and returns how many. Reads and writes no byte past 4 x nPixels.
uint32_t CopyOpaqueBgra32Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels);

// Asks for the cache lines of cb bytes at p. Compiled for SSE, where 32-bit builds have the
// instruction; __builtin_prefetch emits nothing there.
void PrefetchBytesSse(const uint8_t *p, size_t cb);

#endif // QRX_VIDEO_SNAPSHOTWIDEN_H
