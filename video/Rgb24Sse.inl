// Rgb24Sse.inl - the 128-bit row kernels, included by Rgb24Sse2.cpp and Rgb24Ssse3.cpp, each
// compiled for its own instruction set. With QRX_RGB24_SSSE3 the byte shuffle packs the pixels;
// without it, plain SSE2 shifts and masks do, with 8-byte stores that run 2 bytes ahead (so a
// block is taken only while a pixel of the row follows it, which the caller rewrites).
// Everything here has internal linkage: the two inclusions must never be merged by the linker.
#include "Rgb24Kernels.h"

#include <cstring>

#include <emmintrin.h>
#if defined(QRX_RGB24_SSSE3)
#include <tmmintrin.h>
#endif

namespace
{
using namespace rgb24k;

inline __m128i PairWords(int16_t lo, int16_t hi)
{
    return _mm_set1_epi32(int32_t(uint32_t(uint16_t(hi)) << 16 | uint16_t(lo)));
}

// Each 32-bit lane holds a table sum; its high half, the shifted offset, goes to both words.
inline __m128i HighHalves(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
#else
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xF5), 0xF5);
#endif
}

// 7 x each chroma byte of 16-bit lanes, from the high byte (YUY2's Y, U / Y, V words) or from
// the low byte (zero-extended chroma). SSSE3 has a multiply-add of bytes for it.
inline __m128i SevenTimesHighBytes(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_maddubs_epi16(v, _mm_set1_epi16(0x0700));
#else
    return _mm_mullo_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(7));
#endif
}
inline __m128i SevenTimesLowBytes(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_maddubs_epi16(v, _mm_set1_epi16(0x0007));
#else
    return _mm_mullo_epi16(v, _mm_set1_epi16(7));
#endif
}

// Eight pixels: luma as words Y0..Y7, 7 x the chroma as word pairs U, V for each two pixels.
inline void Convert8(__m128i yw, __m128i uv7, uint8_t *pDst)
{
    const __m128i b = _mm_add_epi32(_mm_madd_epi16(uv7, PairWords(CB_TO_B, 0)), _mm_set1_epi32(B_START));
    const __m128i g = _mm_add_epi32(_mm_madd_epi16(uv7, PairWords(CB_TO_G, CR_TO_G)), _mm_set1_epi32(G_START));
    const __m128i r = _mm_add_epi32(_mm_madd_epi16(uv7, PairWords(0, CR_TO_R)), _mm_set1_epi32(R_START));
    const __m128i bw = _mm_add_epi16(yw, HighHalves(b));
    const __m128i gw = _mm_add_epi16(yw, HighHalves(g));
    const __m128i rw = _mm_add_epi16(yw, HighHalves(r));
#if defined(QRX_RGB24_SSSE3)
    const __m128i bg = _mm_packus_epi16(bw, gw); // B0..B7 G0..G7
    const __m128i rr = _mm_packus_epi16(rw, rw); // R0..R7 R0..R7
    const __m128i out0 =
        _mm_or_si128(_mm_shuffle_epi8(bg, _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
                     _mm_shuffle_epi8(rr, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
    const __m128i out1 =
        _mm_or_si128(_mm_shuffle_epi8(bg, _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(rr, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst), out0);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 16), out1);
#else
    const __m128i zero = _mm_setzero_si128();
    const __m128i br = _mm_packus_epi16(bw, rw); // B0..B7 R0..R7
    const __m128i gg = _mm_packus_epi16(gw, gw);
    const __m128i bgw = _mm_unpacklo_epi8(br, gg);   // B0 G0 B1 G1 ...
    const __m128i r0w = _mm_unpackhi_epi8(br, zero); // R0 0 R1 0 ...
    const __m128i mask0 = _mm_set1_epi64x(0x0000000000FFFFFFll);
    const __m128i mask1 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
    // Two BGR0 pixels in a 64-bit lane become 6 bytes: the second moves down over the zero.
    __m128i q = _mm_unpacklo_epi16(bgw, r0w);
    q = _mm_or_si128(_mm_and_si128(q, mask0), _mm_and_si128(_mm_srli_epi64(q, 8), mask1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst), q);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 6), _mm_unpackhi_epi64(q, q));
    q = _mm_unpackhi_epi16(bgw, r0w);
    q = _mm_or_si128(_mm_and_si128(q, mask0), _mm_and_si128(_mm_srli_epi64(q, 8), mask1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 12), q);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pDst + 18), _mm_unpackhi_epi64(q, q));
#endif
}

#if defined(QRX_RGB24_SSSE3)
const uint32_t TRAILING_PIXELS = 0; // exact stores
#else
const uint32_t TRAILING_PIXELS = 1; // the last store runs 2 bytes into the next pixel
#endif

inline __m128i Load32(const uint8_t *p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return _mm_cvtsi32_si128(v);
}

uint32_t Yuy2Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i lumaMask = _mm_set1_epi16(0x00FF);
    uint32_t x = 0;
    for (; x + 8 + TRAILING_PIXELS <= nPixels; x += 8)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 2));
        Convert8(_mm_and_si128(v, lumaMask), SevenTimesHighBytes(v), pDst + size_t(x) * 3);
    }
    return x;
}

uint32_t Yv12Row(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 + TRAILING_PIXELS <= nPixels; x += 16)
    {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x));
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pU + x / 2)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pV + x / 2)));
        Convert8(_mm_unpacklo_epi8(y, zero), SevenTimesLowBytes(_mm_unpacklo_epi8(uv, zero)), pDst + size_t(x) * 3);
        Convert8(_mm_unpackhi_epi8(y, zero), SevenTimesLowBytes(_mm_unpackhi_epi8(uv, zero)), pDst + size_t(x) * 3 + 24);
    }
    if (x + 8 + TRAILING_PIXELS <= nPixels)
    {
        const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pY + x));
        const __m128i uv = _mm_unpacklo_epi8(Load32(pU + x / 2), Load32(pV + x / 2));
        Convert8(_mm_unpacklo_epi8(y, zero), SevenTimesLowBytes(_mm_unpacklo_epi8(uv, zero)), pDst + size_t(x) * 3);
        x += 8;
    }
    return x;
}

// U Y0 V Y1 -> Y0 U Y1 V: the bytes of every 16-bit word swapped.
uint32_t UyvyToYuy2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes)
{
    uint32_t i = 0;
    for (; i + 16 <= nBytes; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst + i), _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
    }
    return i;
}

// Y0 V Y1 U -> Y0 U Y1 V: the odd bytes of every 32-bit word swapped.
uint32_t YvyuToYuy2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes)
{
    const __m128i luma = _mm_set1_epi16(0x00FF);
    uint32_t i = 0;
    for (; i + 16 <= nBytes; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + i));
        const __m128i chroma = _mm_andnot_si128(luma, v);
        const __m128i swapped = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, 0xB1), 0xB1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pDst + i), _mm_or_si128(_mm_and_si128(v, luma), swapped));
    }
    return i;
}

uint32_t SplitPairs(const uint8_t *pUV, uint8_t *pU, uint8_t *pV, uint32_t nPairs)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    uint32_t i = 0;
    for (; i + 16 <= nPairs; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pUV + size_t(i) * 2));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pUV + size_t(i) * 2 + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pU + i), _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pV + i), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    return i;
}

const Rgb24RowKernels KERNELS = {Yuy2Row, Yv12Row, UyvyToYuy2, YvyuToYuy2, SplitPairs};
} // namespace
