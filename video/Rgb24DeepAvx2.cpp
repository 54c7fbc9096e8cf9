// The AVX2 row kernels of the capture cards' layouts: 32 pixels a step, for every colour mode.
//
// The 10-bit layouts (YuvColourMode.h's 10-bit formula): luma in 1/64 steps is a 16-bit multiply
// of the word with its low 6 bits cleared (limited range: the high half by the luma gain) or the
// word shifted (16 x y); each pair's chroma terms are one 32-bit multiply-add of its two 10-bit
// words (7 x them for "as specified", whose steps are 7 x 16-bit ones), the start value added and
// the formula's shift, arithmetic; the low word of each, which holds the whole term, goes to both
// pixels of the pair. Luma plus a term is a saturating 16-bit add: it saturates only above 511
// steps of a byte, where the byte clamps to 255 anyway; the shift by 6 and the unsigned pack are
// the clamp. AYUV is the 8-bit formula of the mode, each pixel with chroma of its own.
//
// Windows: built as the other AVX2 file is (aligned moves encoded as unaligned ones).
#include "Rgb24Avx2Store.h"
#include "Rgb24DeepKernels.h"
#include "Rgb24Kernels.h"

#include <immintrin.h>

#include <cstddef>

namespace
{
inline __m256i PairOf(int32_t lo, int32_t hi)
{
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(hi))) << 16 | uint16_t(int16_t(lo))));
}

inline __m256i Load(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Lanes 0-7 | 16-23 and 8-15 | 24-31 of two registers of 16 words each: Store32's halves.
inline void Halves(__m256i first, __m256i second, __m256i *pLo, __m256i *pHi)
{
    *pLo = _mm256_permute2x128_si256(first, second, 0x20);
    *pHi = _mm256_permute2x128_si256(first, second, 0x31);
}

// The dword terms of a register of (u, v) word pairs, shifted but not narrowed.
struct Terms32
{
    __m256i b, g, r;
};

// The chroma and luma arithmetic of mode M; kMul multiplies the chroma samples so that every
// step fits 16 bits.
template <int M> struct Deep10
{
    static constexpr Deep10Constants K = Deep10ConstantsOf(YuvColourMode(M));
    static constexpr int32_t kMul = M == YUV_COLOUR_AS_SPECIFIED ? 7 : 1;

    // Luma words from 16-bit sample words.
    static __m256i Luma(__m256i w)
    {
        const __m256i y = _mm256_and_si256(w, _mm256_set1_epi16(int16_t(0xFFC0)));
        if (K.nLumaGain)
            return _mm256_mulhi_epu16(y, _mm256_set1_epi16(int16_t(K.nLumaGain)));
        return _mm256_srli_epi16(y, 2);
    }
    // (u, v) word pairs from 16-bit sample words, ready for the multiply-add.
    static __m256i Chroma(__m256i w)
    {
        const __m256i c = _mm256_srli_epi16(w, 6);
        return kMul == 1 ? c : _mm256_mullo_epi16(c, _mm256_set1_epi16(kMul));
    }
    static Terms32 Terms(__m256i uv)
    {
        return {_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(K.nCbToB / kMul, 0)),
                                                   _mm256_set1_epi32(K.nBStart)),
                                  K.nShift),
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(K.nCbToG / kMul, K.nCrToG / kMul)),
                                                   _mm256_set1_epi32(K.nGStart)),
                                  K.nShift),
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(0, K.nCrToR / kMul)),
                                                   _mm256_set1_epi32(K.nRStart)),
                                  K.nShift)};
    }
    // Sixteen pixels from their luma words and the terms of their eight pairs (pair i: pixels
    // 2i and 2i + 1, in lane order).
    static Colours Pixels(__m256i l, const Terms32 &t)
    {
        const __m256i both = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                                              5, 8, 9, 8, 9, 12, 13, 12, 13);
        return {_mm256_srai_epi16(_mm256_adds_epi16(l, _mm256_shuffle_epi8(t.b, both)), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l, _mm256_shuffle_epi8(t.g, both)), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l, _mm256_shuffle_epi8(t.r, both)), 6)};
    }
    // Thirty-two pixels: luma words of pixels 0-15 and 16-31, pair words of pairs 0-7 and 8-15.
    static void Store(__m256i y0, __m256i y1, __m256i uv0, __m256i uv1, uint8_t *pOut)
    {
        __m256i yLo, yHi, cLo, cHi;
        Halves(y0, y1, &yLo, &yHi);
        Halves(uv0, uv1, &cLo, &cHi);
        Store32(Pixels(Luma(yLo), Terms(Chroma(cLo))), Pixels(Luma(yHi), Terms(Chroma(cHi))), pOut);
    }
};

template <int M> uint32_t PlanarRow(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels)
{
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
        Deep10<M>::Store(Load(pY + size_t(x) * 2), Load(pY + size_t(x) * 2 + 32), Load(pUV + size_t(x) * 2),
                         Load(pUV + size_t(x) * 2 + 32), pDst + size_t(x) * 3);
    return x;
}

// Y210: dwords (Y, U) and (Y, V) in turn. Packing the low and the high words of two registers
// eight pixels apart gives luma words and pair words in the quarters 0, 2 | 1, 3.
template <int M> uint32_t Y210Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        const uint8_t *p = pSrc + size_t(x) * 4;
        __m256i y[2], uv[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m256i a = Load(p + 64 * h), b = Load(p + 64 * h + 32);
            y[h] = _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_and_si256(a, low), _mm256_and_si256(b, low)),
                                            0xD8);
            uv[h] = _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_srli_epi32(a, 16), _mm256_srli_epi32(b, 16)),
                                             0xD8);
        }
        Deep10<M>::Store(y[0], y[1], uv[0], uv[1], pDst + size_t(x) * 3);
    }
    return x;
}

// AYUV in mode M's 8-bit formula: "as specified" and full range Y plus the term, limited range
// luma times the gain in 1/64 steps; each pixel's dword V, U, Y, A gives its own (U, V) words.
template <int M> struct Ayuv8
{
    static constexpr YuvMatrixConstants K = YUV_MATRIX_CONSTANTS[M];
    static constexpr bool kLimited = M != YUV_COLOUR_AS_SPECIFIED && K.nLumaGain != 16384;
    static constexpr int32_t kMul = M == YUV_COLOUR_AS_SPECIFIED ? 7 : kLimited ? 2 : 4;
    static constexpr int kShift = kLimited ? 8 : 16;
    static constexpr int32_t kCbToB = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::CB_TO_B : K.nCbToB;
    static constexpr int32_t kCbToG = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::CB_TO_G : K.nCbToG;
    static constexpr int32_t kCrToG = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::CR_TO_G : K.nCrToG;
    static constexpr int32_t kCrToR = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::CR_TO_R : K.nCrToR;
    static constexpr int32_t kBStart = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::B_START : K.nBStart;
    static constexpr int32_t kGStart = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::G_START : K.nGStart;
    static constexpr int32_t kRStart = M == YUV_COLOUR_AS_SPECIFIED ? rgb24k::R_START : K.nRStart;

    // Eight pixels' terms, a dword each.
    static Terms32 Terms(__m256i d)
    {
        const __m256i order = _mm256_setr_epi8(1, -1, 0, -1, 5, -1, 4, -1, 9, -1, 8, -1, 13, -1, 12, -1, 1, -1, 0, -1,
                                               5, -1, 4, -1, 9, -1, 8, -1, 13, -1, 12, -1);
        const __m256i uv = _mm256_mullo_epi16(_mm256_shuffle_epi8(d, order), _mm256_set1_epi16(kMul));
        return {
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(kCbToB, 0)), _mm256_set1_epi32(kBStart)),
                              kShift),
            _mm256_srai_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(kCbToG, kCrToG)), _mm256_set1_epi32(kGStart)), kShift),
            _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(uv, PairOf(0, kCrToR)), _mm256_set1_epi32(kRStart)),
                              kShift)};
    }
    // Words of sixteen pixels from two registers eight pixels apart in the quarters 0, 2 | 1, 3,
    // put back in order.
    static __m256i Words(__m256i a, __m256i b)
    {
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    }
    // Sixteen pixels: the dwords of pixels 0-7 of a half at a, 8-15 at b.
    static Colours Pixels(__m256i a, __m256i b)
    {
        const Terms32 ta = Terms(a), tb = Terms(b);
        const __m256i y = Words(_mm256_srli_epi32(_mm256_slli_epi32(a, 8), 24), _mm256_srli_epi32(_mm256_slli_epi32(b, 8), 24));
        const __m256i tB = Words(ta.b, tb.b), tG = Words(ta.g, tb.g), tR = Words(ta.r, tb.r);
        if (!kLimited)
            return {_mm256_add_epi16(y, tB), _mm256_add_epi16(y, tG), _mm256_add_epi16(y, tR)};
        const __m256i l = _mm256_mulhi_epu16(_mm256_slli_epi16(y, 8), _mm256_set1_epi16(int16_t(K.nLumaGain)));
        return {_mm256_srai_epi16(_mm256_adds_epi16(l, tB), 6), _mm256_srai_epi16(_mm256_adds_epi16(l, tG), 6),
                _mm256_srai_epi16(_mm256_adds_epi16(l, tR), 6)};
    }
};

template <int M> uint32_t AyuvRow(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        const uint8_t *p = pSrc + size_t(x) * 4;
        // Store32's halves: pixels 0-7 with 16-23, and 8-15 with 24-31.
        Store32(Ayuv8<M>::Pixels(Load(p), Load(p + 64)), Ayuv8<M>::Pixels(Load(p + 32), Load(p + 96)),
                pDst + size_t(x) * 3);
    }
    return x;
}

// v210: each 128-bit lane a group of 6 pixels, samples U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5 in
// bits 0-9, 10-19, 20-29 of its dwords. The three fields of every dword packed to words, then
// byte shuffles put the luma and the (U, V) pairs in order, shifted to the top of their words.
uint32_t V210ToWords(const uint8_t *pSrc, uint8_t *pY, uint8_t *pUV, uint32_t nPixels)
{
    const __m256i field = _mm256_set1_epi32(0x3FF);
    // Words of ab = s0 s3 s6 s9 s1 s4 s7 s10, of cc = s2 s5 s8 s11 (twice), in each lane.
    const __m256i lumaAb = _mm256_setr_epi8(8, 9, 2, 3, -1, -1, 12, 13, 6, 7, -1, -1, -1, -1, -1, -1, 8, 9, 2, 3, -1,
                                            -1, 12, 13, 6, 7, -1, -1, -1, -1, -1, -1);
    const __m256i lumaCc = _mm256_setr_epi8(-1, -1, -1, -1, 2, 3, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                            2, 3, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1);
    const __m256i pairsAb = _mm256_setr_epi8(0, 1, -1, -1, 10, 11, 4, 5, -1, -1, 14, 15, -1, -1, -1, -1, 0, 1, -1, -1,
                                             10, 11, 4, 5, -1, -1, 14, 15, -1, -1, -1, -1);
    const __m256i pairsCc = _mm256_setr_epi8(-1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1,
                                             -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1);
    uint32_t x = 0;
    for (; x + 12 <= nPixels; x += 12)
    {
        const __m256i d = Load(pSrc + size_t(x) / 6 * 16);
        const __m256i ab = _mm256_packus_epi32(_mm256_and_si256(d, field),
                                               _mm256_and_si256(_mm256_srli_epi32(d, 10), field));
        const __m256i c = _mm256_and_si256(_mm256_srli_epi32(d, 20), field);
        const __m256i cc = _mm256_packus_epi32(c, c);
        const __m256i y =
            _mm256_slli_epi16(_mm256_or_si256(_mm256_shuffle_epi8(ab, lumaAb), _mm256_shuffle_epi8(cc, lumaCc)), 6);
        const __m256i uv =
            _mm256_slli_epi16(_mm256_or_si256(_mm256_shuffle_epi8(ab, pairsAb), _mm256_shuffle_epi8(cc, pairsCc)), 6);
        uint8_t *pOutY = pY + size_t(x) * 2, *pOutUV = pUV + size_t(x) * 2;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOutY), _mm256_castsi256_si128(y));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOutY + 12), _mm256_extracti128_si256(y, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOutUV), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pOutUV + 12), _mm256_extracti128_si256(uv, 1));
    }
    return x;
}

// Y800 in mode M: B = G = R = the mode's grey, Y itself in "as specified" and full range, and in
// limited range the green of (Y, 128, 128): ((Y x gain) >> 8 plus the neutral chroma's green
// term) >> 6, clamped.
template <int M> uint32_t GreyRow(const uint8_t *pY, uint8_t *pDst, uint32_t nPixels)
{
    static constexpr YuvMatrixConstants K = YUV_MATRIX_CONSTANTS[M];
    static constexpr bool kLimited = M != YUV_COLOUR_AS_SPECIFIED && K.nLumaGain != 16384;
    static constexpr int32_t kNeutral = (256 * (int32_t(K.nCbToG) + K.nCrToG) + K.nGStart) >> 8;
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        const __m256i y = Load(pY + x);
        // Store32's halves: pixels 0-7 | 16-23 and 8-15 | 24-31.
        __m256i lo = _mm256_unpacklo_epi8(y, _mm256_setzero_si256());
        __m256i hi = _mm256_unpackhi_epi8(y, _mm256_setzero_si256());
        if (kLimited)
        {
            const __m256i gain = _mm256_set1_epi16(int16_t(K.nLumaGain)), neutral = _mm256_set1_epi16(kNeutral);
            lo = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(lo, 8), gain), neutral), 6);
            hi = _mm256_srai_epi16(_mm256_adds_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(hi, 8), gain), neutral), 6);
        }
        Store32(Colours{lo, lo, lo}, Colours{hi, hi, hi}, pDst + size_t(x) * 3);
    }
    return x;
}

// 16-bit RGB: each field widened by repeating its top bits below it (v << 3 | v >> 2 for 5 bits,
// v << 2 | v >> 4 for 6).
template <bool k565> inline Colours Rgb16Colours(__m256i v)
{
    const __m256i five = _mm256_set1_epi16(31);
    const __m256i b = _mm256_and_si256(v, five);
    const __m256i r = k565 ? _mm256_srli_epi16(v, 11) : _mm256_and_si256(_mm256_srli_epi16(v, 10), five);
    const __m256i b8 = _mm256_or_si256(_mm256_slli_epi16(b, 3), _mm256_srli_epi16(b, 2));
    const __m256i r8 = _mm256_or_si256(_mm256_slli_epi16(r, 3), _mm256_srli_epi16(r, 2));
    if (k565)
    {
        const __m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 5), _mm256_set1_epi16(63));
        return {b8, _mm256_or_si256(_mm256_slli_epi16(g, 2), _mm256_srli_epi16(g, 4)), r8};
    }
    const __m256i g = _mm256_and_si256(_mm256_srli_epi16(v, 5), five);
    return {b8, _mm256_or_si256(_mm256_slli_epi16(g, 3), _mm256_srli_epi16(g, 2)), r8};
}

template <bool k565> uint32_t Rgb16Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    uint32_t x = 0;
    for (; x + 32 <= nPixels; x += 32)
    {
        __m256i lo, hi;
        Halves(Load(pSrc + size_t(x) * 2), Load(pSrc + size_t(x) * 2 + 32), &lo, &hi);
        Store32(Rgb16Colours<k565>(lo), Rgb16Colours<k565>(hi), pDst + size_t(x) * 3);
    }
    return x;
}

template <int M> constexpr Rgb24DeepRowKernels DeepKernelsOf()
{
    return Rgb24DeepRowKernels{PlanarRow<M>, Y210Row<M>,     AyuvRow<M>,     V210ToWords,
                               nullptr,      GreyRow<M>, Rgb16Row<true>, Rgb16Row<false>};
}

const Rgb24DeepRowKernels DEEP_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    DeepKernelsOf<YUV_COLOUR_AS_SPECIFIED>(), DeepKernelsOf<YUV_COLOUR_BT601_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT601_FULL>(),   DeepKernelsOf<YUV_COLOUR_BT709_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT709_FULL>(),   DeepKernelsOf<YUV_COLOUR_BT2020_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT2020_FULL>(),
};
} // namespace

const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx2(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &DEEP_KERNELS[mode] : nullptr;
}
