// The BGR24 to BGRA32 widening of the extended snapshot's image step, eight pixels a shuffle.
// The widening is a pass of its own over each working row, so its cost is what the BGRA32
// image adds to the conversion: the wider registers halve its instructions. Compiled for AVX2
// and called only after the CPU check.
#include "SnapshotWiden.h"

#include <immintrin.h>

uint32_t WidenBgr24ToBgra32Avx2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    // Each 128-bit lane takes four pixels: the low one bytes 0-11, the high one bytes 12-23,
    // moved there in whole dwords; the shuffle then spreads each lane's pixels apart.
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                            -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xff000000u));
    uint32_t x = 0;
    // A store that straddles two cache lines costs two: the first few pixels go one by one up to
    // the image's next 32-byte boundary, when the row starts on a pixel's one.
    if ((reinterpret_cast<uintptr_t>(pDst) & 3) == 0)
        for (; x + 1 + 16 + 3 <= nPixels && (reinterpret_cast<uintptr_t>(pDst + size_t(x) * 4) & 31) != 0; ++x)
        {
            pDst[size_t(x) * 4] = pSrc[size_t(x) * 3];
            pDst[size_t(x) * 4 + 1] = pSrc[size_t(x) * 3 + 1];
            pDst[size_t(x) * 4 + 2] = pSrc[size_t(x) * 3 + 2];
            pDst[size_t(x) * 4 + 3] = 0xff;
        }
    // Each step reads 32 bytes for the 24 it uses (twice, 48 for 56): it stops while 32 bytes of
    // pixels remain past the block's start.
    for (; x + 16 + 3 <= nPixels; x += 16)
    {
        const uint8_t *pIn = pSrc + size_t(x) * 3;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pIn));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pIn + 24));
        __m256i *pOut = reinterpret_cast<__m256i *>(pDst + size_t(x) * 4);
        _mm256_storeu_si256(
            pOut, _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(a, gather), spread), alpha));
        _mm256_storeu_si256(
            pOut + 1, _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(b, gather), spread), alpha));
    }
    for (; x + 8 + 3 <= nPixels; x += 8)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pSrc + size_t(x) * 3));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(pDst + size_t(x) * 4),
            _mm256_or_si256(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(a, gather), spread), alpha));
    }
    return x;
}
