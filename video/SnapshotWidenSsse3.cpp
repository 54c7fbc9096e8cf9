// The BGR24 to BGRA32 widening of the extended snapshot's image step, four pixels a shuffle.
// Compiled for SSSE3 and called only after the CPU check.
#include "SnapshotWiden.h"

#include <tmmintrin.h>

uint32_t WidenBgr24ToBgra32Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
    uint32_t x = 0;
    // Sixteen pixels from three loads: each group of four starts 12 bytes after the last.
    for (; x + 16 <= nPixels; x += 16)
    {
        const __m128i *pIn = reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 3);
        const __m128i a = _mm_loadu_si128(pIn);
        const __m128i b = _mm_loadu_si128(pIn + 1);
        const __m128i c = _mm_loadu_si128(pIn + 2);
        __m128i *pOut = reinterpret_cast<__m128i *>(pDst + size_t(x) * 4);
        _mm_storeu_si128(pOut, _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
        _mm_storeu_si128(pOut + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), alpha));
        _mm_storeu_si128(pOut + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), alpha));
        _mm_storeu_si128(pOut + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), alpha));
    }
    // Then four at a time: each step reads 16 bytes for the 12 it uses, so it stops while 16
    // bytes of pixels remain.
    for (; x + 6 <= nPixels; x += 4)
    {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst + size_t(x) * 4),
                         _mm_or_si128(_mm_shuffle_epi8(bgr, spread), alpha));
    }
    return x;
}
