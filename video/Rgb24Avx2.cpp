// The AVX2 row kernels: 16 pixels a step, each 128-bit lane doing what the SSSE3 kernel does,
// for every colour mode (the row walks written once against a colour policy, as in
// Rgb24Sse.inl).
//
// Windows: the stack there is only 4-byte (32-bit) or 16-byte (64-bit) aligned, and GCC for
// mingw targets may spill a 256-bit value to a slot it assumes 32-byte aligned (GCC bug 54412).
// The build assembles this file with aligned vector moves encoded as unaligned ones, and the
// Windows tests check both the object code and a run from a misaligned stack.
#include "Rgb24Avx2Store.h"
#include "Rgb24Kernels.h"

#include <immintrin.h>

namespace
{
using namespace rgb24k;

inline __m256i PairWords(int16_t lo, int16_t hi)
{
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(hi)) << 16 | uint16_t(lo)));
}

// Bytes lo and lo + 1 of each 32-bit lane to both of its words.
template <int lo> inline __m256i WordPairs(__m256i v)
{
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(lo, lo + 1, lo, lo + 1, lo + 4, lo + 5, lo + 4, lo + 5, lo + 8,
                                                   lo + 9, lo + 8, lo + 9, lo + 12, lo + 13, lo + 12, lo + 13, lo,
                                                   lo + 1, lo, lo + 1, lo + 4, lo + 5, lo + 4, lo + 5, lo + 8, lo + 9,
                                                   lo + 8, lo + 9, lo + 12, lo + 13, lo + 12, lo + 13));
}

// k x each chroma byte of 16-bit lanes: from the high byte (YUY2's Y, U / Y, V words) or from
// the low byte (zero-extended chroma, or UYVY's U, Y / V, Y words: the multiplier's high byte is
// zero). One multiply-add of bytes does it.
template <int k> inline __m256i TimesHighBytes(__m256i v)
{
    return _mm256_maddubs_epi16(v, _mm256_set1_epi16(int16_t(k << 8)));
}
template <int k> inline __m256i TimesLowBytes(__m256i v)
{
    return _mm256_maddubs_epi16(v, _mm256_set1_epi16(k));
}

// Sixteen pixels of blue, green and red words, packed with unsigned saturation: the low lane's
// eight pixels to 24 bytes at pLo, the high lane's to 24 bytes at pHi; with kBgra, to 32 bytes
// each, every pixel followed by an alpha of 255.
template <bool kBgra> inline void Store16(__m256i bw, __m256i gw, __m256i rw, uint8_t *pLo, uint8_t *pHi);

template <> inline void Store16<true>(__m256i bw, __m256i gw, __m256i rw, uint8_t *pLo, uint8_t *pHi)
{
    // The same saturating packs as the 24-bit store, so the same bytes; then b, g and r, a
    // pairs interleaved in each lane.
    const __m256i pairs = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                                           11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(bw, gw), pairs);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(rw, _mm256_set1_epi16(255)), pairs);
    const __m256i first = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 of each lane
    const __m256i second = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pLo), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pHi), _mm256_permute2x128_si256(first, second, 0x31));
}

template <> inline void Store16<false>(__m256i bw, __m256i gw, __m256i rw, uint8_t *pLo, uint8_t *pHi)
{
    const __m256i bg = _mm256_packus_epi16(bw, gw);
    const __m256i rr = _mm256_packus_epi16(rw, rw);
    const __m256i out0 = _mm256_or_si256(
        _mm256_shuffle_epi8(bg, _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8, -1, 1, 9,
                                                 -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, -1, 0,
                                                 -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
    const __m256i out1 = _mm256_or_si256(
        _mm256_shuffle_epi8(bg, _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, -1,
                                                 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
        _mm256_shuffle_epi8(rr, _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5, -1,
                                                 -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pLo), _mm256_castsi256_si128(out0));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pLo + 16), _mm256_castsi256_si128(out1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pHi), _mm256_extracti128_si256(out0, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pHi + 16), _mm256_extracti128_si256(out1, 1));
}

// The chroma terms of sixteen pixels, each word the term of its pixel.
struct Terms
{
    __m256i b, g, r;
};

// Luma as it is, chroma terms in 16.16: luma words and k x the chroma as word pairs U, V, the
// steps and start values of the tables. The original tables (k = 7) and the full-range modes
// (k = 4). "Pairs" are YUY2's Y, U / Y, V words, "swapped pairs" UYVY's. Luma from the bytes of a lane of a 256-bit
// register (LumaLo: its first 8 bytes, LumaHi: its last 8), or of 16 bytes.
template <int k, int16_t cbToB, int16_t cbToG, int16_t crToG, int16_t crToR, int32_t bStart, int32_t gStart,
          int32_t rStart>
struct WholeLuma
{
    static __m256i LumaOfPairs(__m256i v)
    {
        return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF));
    }
    static __m256i ChromaOfPairs(__m256i v)
    {
        return TimesHighBytes<k>(v);
    }
    static __m256i LumaOfSwappedPairs(__m256i v)
    {
        return _mm256_srli_epi16(v, 8);
    }
    static __m256i ChromaOfSwappedPairs(__m256i v)
    {
        return TimesLowBytes<k>(v);
    }
    static __m256i LumaLo(__m256i y)
    {
        return _mm256_unpacklo_epi8(y, _mm256_setzero_si256());
    }
    static __m256i LumaHi(__m256i y)
    {
        return _mm256_unpackhi_epi8(y, _mm256_setzero_si256());
    }
    static __m256i Luma(__m128i y)
    {
        return _mm256_cvtepu8_epi16(y);
    }
    static __m256i Chroma(__m256i uvw)
    {
        return TimesLowBytes<k>(uvw);
    }

    static Terms ChromaTerms(__m256i uvk)
    {
        return {
            WordPairs<2>(_mm256_add_epi32(_mm256_madd_epi16(uvk, PairWords(cbToB, 0)), _mm256_set1_epi32(bStart))),
            WordPairs<2>(_mm256_add_epi32(_mm256_madd_epi16(uvk, PairWords(cbToG, crToG)), _mm256_set1_epi32(gStart))),
            WordPairs<2>(_mm256_add_epi32(_mm256_madd_epi16(uvk, PairWords(0, crToR)), _mm256_set1_epi32(rStart)))};
    }
    static Colours ColoursOf(__m256i yw, const Terms &t)
    {
        return {_mm256_add_epi16(yw, t.b), _mm256_add_epi16(yw, t.g), _mm256_add_epi16(yw, t.r)};
    }
    template <bool kBgra> static void Pixels16(__m256i yw, const Terms &t, uint8_t *pLo, uint8_t *pHi)
    {
        const Colours c = ColoursOf(yw, t);
        Store16<kBgra>(c.b, c.g, c.r, pLo, pHi);
    }
};

using AsSpecified = WholeLuma<7, CB_TO_B, CB_TO_G, CR_TO_G, CR_TO_R, B_START, G_START, R_START>;
template <int M>
using Full = WholeLuma<4, YUV_MATRIX_CONSTANTS[M].nCbToB, YUV_MATRIX_CONSTANTS[M].nCbToG,
                       YUV_MATRIX_CONSTANTS[M].nCrToG, YUV_MATRIX_CONSTANTS[M].nCrToR, YUV_MATRIX_CONSTANTS[M].nBStart,
                       YUV_MATRIX_CONSTANTS[M].nGStart, YUV_MATRIX_CONSTANTS[M].nRStart>;

// A limited-range mode (YuvColourMode.h): luma words times 256, 2 x the chroma.
template <int M> struct Limited
{
    static constexpr YuvMatrixConstants K = YUV_MATRIX_CONSTANTS[M];

    static __m256i LumaOfPairs(__m256i v)
    {
        return _mm256_slli_epi16(v, 8);
    }
    static __m256i ChromaOfPairs(__m256i v)
    {
        return TimesHighBytes<2>(v);
    }
    static __m256i LumaOfSwappedPairs(__m256i v)
    {
        return _mm256_and_si256(v, _mm256_set1_epi16(int16_t(0xFF00)));
    }
    static __m256i ChromaOfSwappedPairs(__m256i v)
    {
        return TimesLowBytes<2>(v);
    }
    static __m256i LumaLo(__m256i y)
    {
        return _mm256_unpacklo_epi8(_mm256_setzero_si256(), y);
    }
    static __m256i LumaHi(__m256i y)
    {
        return _mm256_unpackhi_epi8(_mm256_setzero_si256(), y);
    }
    static __m256i Luma(__m128i y)
    {
        return _mm256_slli_epi16(_mm256_cvtepu8_epi16(y), 8);
    }
    static __m256i Chroma(__m256i uvw)
    {
        return TimesLowBytes<2>(uvw);
    }

    static Terms ChromaTerms(__m256i uv2)
    {
        return {WordPairs<1>(
                    _mm256_add_epi32(_mm256_madd_epi16(uv2, PairWords(K.nCbToB, 0)), _mm256_set1_epi32(K.nBStart))),
                WordPairs<1>(_mm256_add_epi32(_mm256_madd_epi16(uv2, PairWords(K.nCbToG, K.nCrToG)),
                                              _mm256_set1_epi32(K.nGStart))),
                WordPairs<1>(
                    _mm256_add_epi32(_mm256_madd_epi16(uv2, PairWords(0, K.nCrToR)), _mm256_set1_epi32(K.nRStart)))};
    }
    static Colours ColoursOf(__m256i y256, const Terms &t)
    {
        const __m256i l = _mm256_mulhi_epu16(y256, _mm256_set1_epi16(int16_t(K.nLumaGain)));
        return {_mm256_srai_epi16(_mm256_adds_epi16(l, t.b), 6), _mm256_srai_epi16(_mm256_adds_epi16(l, t.g), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l, t.r), 6)};
    }
    template <bool kBgra> static void Pixels16(__m256i y256, const Terms &t, uint8_t *pLo, uint8_t *pHi)
    {
        const Colours c = ColoursOf(y256, t);
        Store16<kBgra>(c.b, c.g, c.r, pLo, pHi);
    }
};

// YVYU's chroma words (k x V, k x U in each 32-bit lane) in YUY2's order: one byte shuffle in
// place of the repacking pass, and the same words as YUY2's, so the same pixels.
inline __m256i SwapWordsOfPairs(__m256i v)
{
    const __m256i order = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7, 4, 5,
                                           10, 11, 8, 9, 14, 15, 12, 13);
    return _mm256_shuffle_epi8(v, order);
}

// YUY2 (bSwapped false) and UYVY (true) rows, stored as BGR24 or (kBgra) BGRA32; YVYU (bVu, with
// bSwapped false).
template <class C, bool bSwapped, bool kBgra = false, bool bVu = false>
uint32_t PackedRow(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const size_t cbPixel = kBgra ? 4 : 3;
    uint32_t x = 0;
    for (; x + 16 <= nPixels; x += 16)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pSrc + size_t(x) * 2));
        uint8_t *pOut = pDst + size_t(x) * cbPixel;
        if (bVu)
            C::template Pixels16<kBgra>(C::LumaOfPairs(v), C::ChromaTerms(SwapWordsOfPairs(C::ChromaOfPairs(v))),
                                        pOut, pOut + 8 * cbPixel);
        else if (bSwapped)
            C::template Pixels16<kBgra>(C::LumaOfSwappedPairs(v), C::ChromaTerms(C::ChromaOfSwappedPairs(v)), pOut,
                                        pOut + 8 * cbPixel);
        else
            C::template Pixels16<kBgra>(C::LumaOfPairs(v), C::ChromaTerms(C::ChromaOfPairs(v)), pOut,
                                        pOut + 8 * cbPixel);
    }
    return x;
}

// Where a 4:2:0 row's chroma is: two planes (YV12, I420) or one plane of U, V pairs (NV12), read
// in place (NV12's pairs were once split into two buffers first: a pass more over the row).
// Words32 gives the chroma of the 32 pixels from pixel x as U, V word pairs, lane by lane without
// moving bytes across lanes: a for pixels 0..7 and 16..23, b for 8..15 and 24..31. Pairs16 gives
// that of 16 pixels as U, V bytes.
struct PlanarChroma
{
    const uint8_t *pU, *pV;
    void Words32(uint32_t x, __m256i &a, __m256i &b) const
    {
        const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pU + x / 2)));
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pV + x / 2)));
        a = _mm256_unpacklo_epi16(u, v);
        b = _mm256_unpackhi_epi16(u, v);
    }
    __m128i Pairs16(uint32_t x) const
    {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(pU + x / 2)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pV + x / 2)));
    }
};
struct PairedChroma
{
    const uint8_t *pUV;
    void Words32(uint32_t x, __m256i &a, __m256i &b) const
    {
        const __m256i uv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pUV + x));
        a = _mm256_unpacklo_epi8(uv, _mm256_setzero_si256());
        b = _mm256_unpackhi_epi8(uv, _mm256_setzero_si256());
    }
    __m128i Pairs16(uint32_t x) const
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pUV + x));
    }
};

// One row of a 4:2:0 layout, a row at a time: converting the two rows of a chroma row together,
// their chroma worked out once (whether each block for both rows in turn, or the first row
// keeping its terms for the second), was tried and measured. From cache it is about a tenth
// faster, from main memory a quarter to a third slower with ordinary stores; so it is not done
// here. The AVX-512 walks that stream their image do pair the rows (pfnYv12RowPair).
template <class C, class Chroma, bool kBgra = false>
uint32_t Row420(const Chroma &chroma, const uint8_t *pY, uint8_t *pDst, uint32_t nPixels)
{
    const size_t cbPixel = kBgra ? 4 : 3;
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        __m256i uvA, uvB;
        chroma.Words32(x, uvA, uvB);
        const Terms a = C::ChromaTerms(C::Chroma(uvA));
        const Terms b = C::ChromaTerms(C::Chroma(uvB));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pY + x));
        uint8_t *pOut = pDst + size_t(x) * cbPixel;
        if (kBgra)
        {
            C::template Pixels16<kBgra>(C::LumaLo(y), a, pOut, pOut + 16 * cbPixel);
            C::template Pixels16<kBgra>(C::LumaHi(y), b, pOut + 8 * cbPixel, pOut + 24 * cbPixel);
        }
        else
            Store32(C::ColoursOf(C::LumaLo(y), a), C::ColoursOf(C::LumaHi(y), b), pOut);
    }
    if (x + 16 <= nPixels)
    {
        const Terms a = C::ChromaTerms(C::Chroma(_mm256_cvtepu8_epi16(chroma.Pairs16(x))));
        uint8_t *pOut = pDst + size_t(x) * cbPixel;
        C::template Pixels16<kBgra>(C::Luma(_mm_loadu_si128(reinterpret_cast<const __m128i *>(pY + x))), a, pOut,
                                    pOut + 8 * cbPixel);
        x += 16;
    }
    return x;
}

template <class C, bool kBgra = false>
uint32_t Yv12Row(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    return Row420<C, PlanarChroma, kBgra>(PlanarChroma{pU, pV}, pY, pDst, nPixels);
}

template <class C> uint32_t Nv12Row(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels)
{
    return Row420<C>(PairedChroma{pUV}, pY, pDst, nPixels);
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

template <class C> constexpr Rgb24RowKernels KernelsOf()
{
    return Rgb24RowKernels{PackedRow<C, false>,       PackedRow<C, true>,        Yv12Row<C>,      Nv12Row<C>,
                           YvyuToYuy2,                PackedRow<C, false, true>, Yv12Row<C, true>,
                           PackedRow<C, false, false, true>, nullptr, nullptr};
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
} // namespace

const Rgb24RowKernels *GetRgb24KernelsAvx2()
{
    return &MODE_KERNELS[YUV_COLOUR_AS_SPECIFIED];
}

const Rgb24RowKernels *GetRgb24KernelsAvx2(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &MODE_KERNELS[mode] : nullptr;
}
