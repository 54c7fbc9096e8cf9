// The AVX2 row kernels: 16 pixels a step, each 128-bit lane doing what the SSSE3 kernel does.
//
// Windows: the stack there is only 4-byte (32-bit) or 16-byte (64-bit) aligned, and GCC for
// mingw targets may spill a 256-bit value to a slot it assumes 32-byte aligned (GCC bug 54412).
// The build assembles this file with aligned vector moves encoded as unaligned ones, and the
// Windows tests check both the object code and a run from a misaligned stack.
#include "Rgb24Kernels.h"

#include <immintrin.h>

namespace
{
using namespace rgb24k;

inline __m256i PairWords(int16_t lo, int16_t hi)
{
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(hi)) << 16 | uint16_t(lo)));
}

inline __m256i HighHalves(__m256i v)
{
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2,
                                                   3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
}

// 7 x each chroma byte of 16-bit lanes: from the high byte (YUY2's Y, U / Y, V words) or from
// the low byte (zero-extended chroma). One multiply-add of bytes does it.
inline __m256i SevenTimesHighBytes(__m256i v)
{
    return _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0700));
}
inline __m256i SevenTimesLowBytes(__m256i v)
{
    return _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0007));
}

// Sixteen pixels: luma words Y0..Y15 and 7 x the chroma as word pairs U, V, pixels 0..7 in the
// low lane and 8..15 in the high lane; 48 bytes out.
inline void Convert16(__m256i yw, __m256i uv7, uint8_t *pDst)
{
    const __m256i b =
        _mm256_add_epi32(_mm256_madd_epi16(uv7, PairWords(CB_TO_B, 0)), _mm256_set1_epi32(B_START));
    const __m256i g =
        _mm256_add_epi32(_mm256_madd_epi16(uv7, PairWords(CB_TO_G, CR_TO_G)), _mm256_set1_epi32(G_START));
    const __m256i r =
        _mm256_add_epi32(_mm256_madd_epi16(uv7, PairWords(0, CR_TO_R)), _mm256_set1_epi32(R_START));
    const __m256i bg = _mm256_packus_epi16(_mm256_add_epi16(yw, HighHalves(b)), _mm256_add_epi16(yw, HighHalves(g)));
    const __m256i rw = _mm256_add_epi16(yw, HighHalves(r));
    const __m256i rr = _mm256_packus_epi16(rw, rw);
    const __m256i out0 = _mm256_or_si256(
        _mm256_shuffle_epi8(bg, _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8, -1, 1,
                                                 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0,
                                                 -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
    const __m256i out1 = _mm256_or_si256(
        _mm256_shuffle_epi8(bg, _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1,
                                                 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5,
                                                 -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst), _mm256_castsi256_si128(out0));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 16), _mm256_castsi256_si128(out1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst + 24), _mm256_extracti128_si256(out0, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 40), _mm256_extracti128_si256(out1, 1));
}

uint32_t Yuy2Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m256i lumaMask = _mm256_set1_epi16(0x00FF);
    uint32_t x = 0;
    for (; x + 16 <= nPixels; x += 16)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pSrc + size_t(x) * 2));
        Convert16(_mm256_and_si256(v, lumaMask), SevenTimesHighBytes(v), pDst + size_t(x) * 3);
    }
    return x;
}

uint32_t Yv12Row(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pU + x / 2));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pV + x / 2));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x + 16));
        Convert16(_mm256_cvtepu8_epi16(y0), SevenTimesLowBytes(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u, v))), pDst + size_t(x) * 3);
        Convert16(_mm256_cvtepu8_epi16(y1), SevenTimesLowBytes(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(u, v))), pDst + size_t(x) * 3 + 48);
    }
    if (x + 16 <= nPixels)
    {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pU + x / 2));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pV + x / 2));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x));
        Convert16(_mm256_cvtepu8_epi16(y), SevenTimesLowBytes(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u, v))), pDst + size_t(x) * 3);
        x += 16;
    }
    return x;
}

// U Y0 V Y1 -> Y0 U Y1 V: the bytes of every 16-bit word swapped.
uint32_t UyvyToYuy2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes)
{
    uint32_t i = 0;
    for (; i + 32 <= nBytes; i += 32)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pSrc + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pDst + i),
                            _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8)));
    }
    return i;
}

// Y0 V Y1 U -> Y0 U Y1 V: the odd bytes of every 32-bit word swapped.
uint32_t YvyuToYuy2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes)
{
    const __m256i order = _mm256_setr_epi8(0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 0, 3, 2, 1, 4, 7, 6, 5,
                                           8, 11, 10, 9, 12, 15, 14, 13);
    uint32_t i = 0;
    for (; i + 32 <= nBytes; i += 32)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pSrc + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pDst + i), _mm256_shuffle_epi8(v, order));
    }
    return i;
}

uint32_t SplitPairs(const uint8_t *pUV, uint8_t *pU, uint8_t *pV, uint32_t nPairs)
{
    const __m256i low = _mm256_set1_epi16(0x00FF);
    uint32_t i = 0;
    for (; i + 32 <= nPairs; i += 32)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pUV + size_t(i) * 2));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pUV + size_t(i) * 2 + 32));
        // The in-lane pack interleaves the 64-bit quarters: 0, 2, 1, 3 puts them back in order.
        const __m256i u = _mm256_packus_epi16(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        const __m256i v = _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pU + i), _mm256_permute4x64_epi64(u, 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pV + i), _mm256_permute4x64_epi64(v, 0xD8));
    }
    return i;
}

const Rgb24RowKernels KERNELS = {Yuy2Row, Yv12Row, UyvyToYuy2, YvyuToYuy2, SplitPairs};
} // namespace

const Rgb24RowKernels *GetRgb24KernelsAvx2()
{
    return &KERNELS;
}
