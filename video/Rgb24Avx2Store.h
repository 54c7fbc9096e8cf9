// Rgb24Avx2Store.h - the BGR24 store of 32 pixels shared by the AVX2 row kernels. Included only
// by files compiled for AVX2; internal to each, so that no copy built for a wider instruction set
// can stand in for another file's.
#ifndef QRX_VIDEO_RGB24AVX2STORE_H
#define QRX_VIDEO_RGB24AVX2STORE_H

#include <immintrin.h>

#include <cstdint>

namespace
{
// Blue, green and red words of sixteen pixels.
struct Colours
{
    __m256i b, g, r;
};

// Thirty-two pixels as BGR24, 96 bytes at p: lo holds pixels 0-7 and 16-23 (a lane each), hi
// pixels 8-15 and 24-31. Packing the two halves together before the shuffles takes 7 byte
// shuffles, 3 packs and 2 lane permutes for the 96 bytes, where two Store16 take 8, 4 and 2 (the
// shuffle ports bound these kernels); the same saturating packs, so the same bytes.
inline void Store32(const Colours &lo, const Colours &hi, uint8_t *p)
{
    const __m256i bg0 = _mm256_packus_epi16(lo.b, lo.g); // B0-7, G0-7 of each lane's 16 pixels
    const __m256i rr = _mm256_packus_epi16(lo.r, hi.r);  // R0-7, R8-15
    const __m256i bg1 = _mm256_packus_epi16(hi.b, hi.g); // B8-15, G8-15
    const __m256i c0 = _mm256_or_si256(
        _mm256_shuffle_epi8(bg0, _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8, -1, 1,
                                                  9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0,
                                                 -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
    const __m256i c1 = _mm256_or_si256(
        _mm256_or_si256(
            _mm256_shuffle_epi8(bg0, _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13,
                                                      -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
            _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, -1, 5,
                                                     -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1))),
        _mm256_shuffle_epi8(bg1, _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 8, -1, 1, 9, -1, 2, 10, -1, -1, -1,
                                                  -1, -1, -1, -1, -1, 0, 8, -1, 1, 9, -1, 2, 10)));
    const __m256i c2 = _mm256_or_si256(
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, 10, -1,
                                                 -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15)),
        _mm256_shuffle_epi8(bg1, _mm256_setr_epi8(-1, 3, 11, -1, 4, 12, -1, 5, 13, -1, 6, 14, -1, 7, 15, -1, -1, 3, 11,
                                                  -1, 4, 12, -1, 5, 13, -1, 6, 14, -1, 7, 15, -1)));
    // Each lane now holds 48 bytes in order: the low lanes bytes 0-47, the high lanes 48-95.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_permute2x128_si256(c0, c1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_blend_epi32(c2, c0, 0xF0));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 64), _mm256_permute2x128_si256(c1, c2, 0x31));
}

} // namespace

#endif // QRX_VIDEO_RGB24AVX2STORE_H
