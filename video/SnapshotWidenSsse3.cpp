// The BGR24 to BGRA32 widening and the RGB32 narrowing and alpha of the extended snapshot's
// image step, four pixels a shuffle. Compiled for SSSE3 and called only after the CPU check.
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

uint32_t NarrowBgra32ToBgr24Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t x = 0;
    // Sixteen pixels to three whole stores: each group of four gives 12 bytes, joined by shifts.
    for (; x + 16 <= nPixels; x += 16)
    {
        const __m128i *pIn = reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 4);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(pIn), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(pIn + 1), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(pIn + 2), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(pIn + 3), pack);
        __m128i *pOut = reinterpret_cast<__m128i *>(pDst + size_t(x) * 3);
        _mm_storeu_si128(pOut, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(pOut + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(pOut + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    return x;
}

uint32_t CopyOpaqueBgra32Ssse3(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i alpha = _mm_set1_epi32(int32_t(0xff000000u));
    uint32_t x = 0;
    for (; x + 16 <= nPixels; x += 16)
    {
        const __m128i *pIn = reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 4);
        __m128i *pOut = reinterpret_cast<__m128i *>(pDst + size_t(x) * 4);
        _mm_storeu_si128(pOut, _mm_or_si128(_mm_loadu_si128(pIn), alpha));
        _mm_storeu_si128(pOut + 1, _mm_or_si128(_mm_loadu_si128(pIn + 1), alpha));
        _mm_storeu_si128(pOut + 2, _mm_or_si128(_mm_loadu_si128(pIn + 2), alpha));
        _mm_storeu_si128(pOut + 3, _mm_or_si128(_mm_loadu_si128(pIn + 3), alpha));
    }
    for (; x + 4 <= nPixels; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst + size_t(x) * 4),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 4)), alpha));
    return x;
}

void PrefetchBytesSse(const uint8_t *p, size_t cb)
{
    for (size_t off = 0; off < cb; off += 64)
        _mm_prefetch(reinterpret_cast<const char *>(p + off), _MM_HINT_T0);
}
