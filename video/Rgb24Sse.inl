// Rgb24Sse.inl - the 128-bit row kernels, included by Rgb24Sse2.cpp and Rgb24Ssse3.cpp, each
// compiled for its own instruction set. With QRX_RGB24_SSSE3 the byte shuffle packs the pixels;
// without it, plain SSE2 shifts and masks do, with 8-byte stores that run 2 bytes ahead (so a
// block is taken only while a pixel of the row follows it, which the caller rewrites).
// Everything here has internal linkage: the two inclusions must never be merged by the linker.
//
// The row walks are written once, against a colour policy: how luma and chroma are taken from
// the bytes of a layout, the chroma terms and the pixels. AsSpecified is the original tables'
// arithmetic, Full<M> and Limited<M> those of YuvColourMode.h with mode M's constants.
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

// Each 32-bit lane shifted right by 8, its low half to both words.
inline __m128i MiddleHalves(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 2, 1, 2, 5, 6, 5, 6, 9, 10, 9, 10, 13, 14, 13, 14));
#else
    return HighHalves(_mm_slli_epi32(v, 8));
#endif
}

// k x each chroma byte of 16-bit lanes, from the high byte (YUY2's Y, U / Y, V words) or from
// the low byte (zero-extended chroma). SSSE3 has a multiply-add of bytes for it.
template <int k> inline __m128i TimesHighBytes(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_maddubs_epi16(v, _mm_set1_epi16(int16_t(k << 8)));
#else
    // A power of two is a shift and a mask.
    return k == 2   ? _mm_and_si128(_mm_srli_epi16(v, 7), _mm_set1_epi16(0x01FE))
           : k == 4 ? _mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x03FC))
                    : _mm_mullo_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(k));
#endif
}
template <int k> inline __m128i TimesLowBytes(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return _mm_maddubs_epi16(v, _mm_set1_epi16(k));
#else
    return k == 2 ? _mm_add_epi16(v, v) : k == 4 ? _mm_slli_epi16(v, 2) : _mm_mullo_epi16(v, _mm_set1_epi16(k));
#endif
}
// The same with luma in the high bytes (UYVY's U, Y / V, Y words).
template <int k> inline __m128i TimesLowBytesUnder(__m128i v)
{
#if defined(QRX_RGB24_SSSE3)
    return TimesLowBytes<k>(v); // the multiplier's high byte is zero
#else
    return TimesLowBytes<k>(_mm_and_si128(v, _mm_set1_epi16(0x00FF)));
#endif
}

// Eight pixels of blue, green and red words, packed with unsigned saturation and stored as 24
// bytes (SSE2: 26, the last two the next pixel's).
inline void Store8(__m128i bw, __m128i gw, __m128i rw, uint8_t *pDst)
{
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

// The chroma terms of eight pixels, each word the term of its pixel.
struct Terms
{
    __m128i b, g, r;
};

// Luma as it is, chroma terms in 16.16: luma as words Y0..Y7, k x the chroma as word pairs U, V
// for each two pixels, the steps and start values of the tables. The original tables (k = 7) and
// the full-range modes (k = 4). "Pairs" are YUY2's Y, U / Y, V words, "swapped pairs" UYVY's.
template <int k, int16_t cbToB, int16_t cbToG, int16_t crToG, int16_t crToR, int32_t bStart, int32_t gStart,
          int32_t rStart>
struct WholeLuma
{
    static __m128i LumaOfPairs(__m128i v)
    {
        return _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    }
    static __m128i ChromaOfPairs(__m128i v)
    {
        return TimesHighBytes<k>(v);
    }
    static __m128i LumaOfSwappedPairs(__m128i v)
    {
        return _mm_srli_epi16(v, 8);
    }
    static __m128i ChromaOfSwappedPairs(__m128i v)
    {
        return TimesLowBytesUnder<k>(v);
    }
    static __m128i LumaLo(__m128i y)
    {
        return _mm_unpacklo_epi8(y, _mm_setzero_si128());
    }
    static __m128i LumaHi(__m128i y)
    {
        return _mm_unpackhi_epi8(y, _mm_setzero_si128());
    }
    static __m128i Chroma(__m128i uvw)
    {
        return TimesLowBytes<k>(uvw);
    }

    static Terms ChromaTerms(__m128i uvk)
    {
        return {HighHalves(_mm_add_epi32(_mm_madd_epi16(uvk, PairWords(cbToB, 0)), _mm_set1_epi32(bStart))),
                HighHalves(_mm_add_epi32(_mm_madd_epi16(uvk, PairWords(cbToG, crToG)), _mm_set1_epi32(gStart))),
                HighHalves(_mm_add_epi32(_mm_madd_epi16(uvk, PairWords(0, crToR)), _mm_set1_epi32(rStart)))};
    }
    static void Pixels8(__m128i yw, const Terms &t, uint8_t *pDst)
    {
        Store8(_mm_add_epi16(yw, t.b), _mm_add_epi16(yw, t.g), _mm_add_epi16(yw, t.r), pDst);
    }
};

using AsSpecified = WholeLuma<7, CB_TO_B, CB_TO_G, CR_TO_G, CR_TO_R, B_START, G_START, R_START>;
template <int M>
using Full = WholeLuma<4, YUV_MATRIX_CONSTANTS[M].nCbToB, YUV_MATRIX_CONSTANTS[M].nCbToG,
                       YUV_MATRIX_CONSTANTS[M].nCrToG, YUV_MATRIX_CONSTANTS[M].nCrToR, YUV_MATRIX_CONSTANTS[M].nBStart,
                       YUV_MATRIX_CONSTANTS[M].nGStart, YUV_MATRIX_CONSTANTS[M].nRStart>;

// A limited-range mode: luma as words Y0..Y7 times 256, 2 x the chroma as word pairs.
template <int M> struct Limited
{
    static constexpr YuvMatrixConstants K = YUV_MATRIX_CONSTANTS[M];

    static __m128i LumaOfPairs(__m128i v)
    {
        return _mm_slli_epi16(v, 8);
    }
    static __m128i ChromaOfPairs(__m128i v)
    {
        return TimesHighBytes<2>(v);
    }
    static __m128i LumaOfSwappedPairs(__m128i v)
    {
        return _mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF00)));
    }
    static __m128i ChromaOfSwappedPairs(__m128i v)
    {
        return TimesLowBytesUnder<2>(v);
    }
    static __m128i LumaLo(__m128i y)
    {
        return _mm_unpacklo_epi8(_mm_setzero_si128(), y);
    }
    static __m128i LumaHi(__m128i y)
    {
        return _mm_unpackhi_epi8(_mm_setzero_si128(), y);
    }
    static __m128i Chroma(__m128i uvw)
    {
        return TimesLowBytes<2>(uvw);
    }

    static Terms ChromaTerms(__m128i uv2)
    {
        return {
            MiddleHalves(_mm_add_epi32(_mm_madd_epi16(uv2, PairWords(K.nCbToB, 0)), _mm_set1_epi32(K.nBStart))),
            MiddleHalves(_mm_add_epi32(_mm_madd_epi16(uv2, PairWords(K.nCbToG, K.nCrToG)), _mm_set1_epi32(K.nGStart))),
            MiddleHalves(_mm_add_epi32(_mm_madd_epi16(uv2, PairWords(0, K.nCrToR)), _mm_set1_epi32(K.nRStart)))};
    }
    static void Pixels8(__m128i y256, const Terms &t, uint8_t *pDst)
    {
        const __m128i l = _mm_mulhi_epu16(y256, _mm_set1_epi16(int16_t(K.nLumaGain)));
        Store8(_mm_srai_epi16(_mm_adds_epi16(l, t.b), 6), _mm_srai_epi16(_mm_adds_epi16(l, t.g), 6),
               _mm_srai_epi16(_mm_adds_epi16(l, t.r), 6), pDst);
    }
};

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

// YUY2 (bSwapped false) and UYVY (true) rows.
template <class C, bool bSwapped> uint32_t PackedRow(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    uint32_t x = 0;
    for (; x + 8 + TRAILING_PIXELS <= nPixels; x += 8)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pSrc + size_t(x) * 2));
        if (bSwapped)
            C::Pixels8(C::LumaOfSwappedPairs(v), C::ChromaTerms(C::ChromaOfSwappedPairs(v)), pDst + size_t(x) * 3);
        else
            C::Pixels8(C::LumaOfPairs(v), C::ChromaTerms(C::ChromaOfPairs(v)), pDst + size_t(x) * 3);
    }
    return x;
}

// Where a 4:2:0 row's chroma is: two planes (YV12, I420) or one plane of U, V pairs (NV12), read
// in place. Each gives the chroma of 16 pixels from pixel x (of 8 for Pairs8, in the low half) as
// U, V bytes.
struct PlanarChroma
{
    const uint8_t *pU, *pV;
    __m128i Pairs16(uint32_t x) const
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pU + x / 2)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pV + x / 2)));
    }
    __m128i Pairs8(uint32_t x) const
    {
        return _mm_unpacklo_epi8(Load32(pU + x / 2), Load32(pV + x / 2));
    }
};
struct PairedChroma
{
    const uint8_t *pUV;
    __m128i Pairs16(uint32_t x) const
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pUV + x));
    }
    __m128i Pairs8(uint32_t x) const
    {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pUV + x));
    }
};

// One row of a 4:2:0 layout (a row at a time, as in Rgb24Avx2.cpp, which says why).
template <class C, class Chroma>
uint32_t Row420(const Chroma &chroma, const uint8_t *pY, uint8_t *pDst, uint32_t nPixels)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 + TRAILING_PIXELS <= nPixels; x += 16)
    {
        const __m128i uv = chroma.Pairs16(x);
        const Terms lo = C::ChromaTerms(C::Chroma(_mm_unpacklo_epi8(uv, zero)));
        const Terms hi = C::ChromaTerms(C::Chroma(_mm_unpackhi_epi8(uv, zero)));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x));
        C::Pixels8(C::LumaLo(y), lo, pDst + size_t(x) * 3);
        C::Pixels8(C::LumaHi(y), hi, pDst + size_t(x) * 3 + 24);
    }
    if (x + 8 + TRAILING_PIXELS <= nPixels)
    {
        const Terms lo = C::ChromaTerms(C::Chroma(_mm_unpacklo_epi8(chroma.Pairs8(x), zero)));
        C::Pixels8(C::LumaLo(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pY + x))), lo, pDst + size_t(x) * 3);
        x += 8;
    }
    return x;
}

template <class C>
uint32_t Yv12Row(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    return Row420<C>(PlanarChroma{pU, pV}, pY, pDst, nPixels);
}

template <class C> uint32_t Nv12Row(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels)
{
    return Row420<C>(PairedChroma{pUV}, pY, pDst, nPixels);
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

template <class C> constexpr Rgb24RowKernels KernelsOf()
{
    return Rgb24RowKernels{
        PackedRow<C, false>, PackedRow<C, true>, Yv12Row<C>, Nv12Row<C>, YvyuToYuy2, nullptr, nullptr, nullptr, nullptr, nullptr};
}

const Rgb24RowKernels MODE_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    KernelsOf<AsSpecified>(),
    KernelsOf<Limited<YUV_COLOUR_BT601_LIMITED>>(),
    KernelsOf<Full<YUV_COLOUR_BT601_FULL>>(),
    KernelsOf<Limited<YUV_COLOUR_BT709_LIMITED>>(),
    KernelsOf<Full<YUV_COLOUR_BT709_FULL>>(),
    KernelsOf<Limited<YUV_COLOUR_BT2020_LIMITED>>(),
    KernelsOf<Full<YUV_COLOUR_BT2020_FULL>>(),
};

const Rgb24RowKernels &KERNELS = MODE_KERNELS[YUV_COLOUR_AS_SPECIFIED];

const Rgb24RowKernels *ModeKernels(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &MODE_KERNELS[mode] : nullptr;
}
} // namespace
