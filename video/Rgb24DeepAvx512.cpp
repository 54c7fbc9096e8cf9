// The AVX-512 row kernels of the capture cards' layouts: 64 pixels a step, each 128-bit lane doing
// what a lane of the AVX2 kernels (Rgb24DeepAvx2.cpp) does, with the same arithmetic, so the same
// bytes; the 192 bytes of a step are placed by Store64's byte permutes (AVX-512 VBMI), with
// indices for the order each kernel's registers hold their pixels in, so that no kernel moves
// its words between lanes first. The pixels past the last whole step go to the AVX2 kernels of the
// same mode: this path is only chosen where AVX2 runs too.
//
// Windows: built as the other AVX-512 file is (aligned moves encoded as unaligned ones).
#include "Rgb24Avx512Store.h"
#include "Rgb24DeepKernels.h"
#include "Rgb24Kernels.h"

#include <immintrin.h>

#include <cstddef>

// GCC 12 takes the undefined pass-through value of its own 512-bit dword shifts for an
// uninitialised variable (a false warning of the header's, not of this code).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
inline __m512i PairOf(int32_t lo, int32_t hi)
{
    return _mm512_set1_epi32(int32_t(uint32_t(uint16_t(int16_t(hi))) << 16 | uint16_t(int16_t(lo))));
}

inline __m512i ShiftDwords(__m512i v, unsigned n)
{
    return _mm512_srai_epi32(v, n);
}

inline __m512i Load(const uint8_t *p)
{
    return _mm512_loadu_si512(p);
}

// Store64 from halves in pixel order (lo pixels 0-31, hi 32-63, as loaded from P210's planes or
// gathered from v210): packing them leaves in lane l pixels 8l to 8l + 7, then 32 + 8l to 39 + 8l.
int PackedFromHalvesInOrder(int pixel)
{
    const int q = pixel % 32;
    return 16 * (q / 8) + q % 8 + (pixel < 32 ? 0 : 8);
}

const StoreIndices &InOrderIndices()
{
    static const StoreIndices s = MakeStoreIndicesFor(PackedFromHalvesInOrder);
    return s;
}

// Store64 from halves that are each the dword pack of two registers of 16 pixels (Y210's and AYUV's
// pixels 0-15 with 16-31, and 32-47 with 48-63): the packs leave in lane l of lo pixels 4l to
// 4l + 3, then 16 + 4l to 19 + 4l, and packing lo with hi adds hi's (32 on) after them.
int PackedFromDwordPacks(int pixel)
{
    const int q = pixel % 16;
    return 16 * (q / 4) + 4 * (pixel / 16) + q % 4;
}

const StoreIndices &DwordPackIndices()
{
    static const StoreIndices s = MakeStoreIndicesFor(PackedFromDwordPacks);
    return s;
}

struct Terms32
{
    __m512i b, g, r;
};

template <int M> struct Deep10
{
    static constexpr Deep10Constants K = Deep10ConstantsOf(YuvColourMode(M));
    static constexpr int32_t kMul = M == YUV_COLOUR_AS_SPECIFIED ? 7 : 1;

    static __m512i Luma(__m512i w)
    {
        const __m512i y = _mm512_and_si512(w, _mm512_set1_epi16(int16_t(0xFFC0)));
        if (K.nLumaGain)
            return _mm512_mulhi_epu16(y, _mm512_set1_epi16(int16_t(K.nLumaGain)));
        return _mm512_srli_epi16(y, 2);
    }
    static __m512i Chroma(__m512i w)
    {
        const __m512i c = _mm512_srli_epi16(w, 6);
        return kMul == 1 ? c : _mm512_mullo_epi16(c, _mm512_set1_epi16(kMul));
    }
    static __m512i Term(__m512i uv, int32_t lo, int32_t hi, int32_t start)
    {
        return ShiftDwords(_mm512_add_epi32(_mm512_madd_epi16(uv, PairOf(lo, hi)), _mm512_set1_epi32(start)),
                           K.nShift);
    }
    static Terms32 Terms(__m512i uv)
    {
        return {Term(uv, K.nCbToB / kMul, 0, K.nBStart), Term(uv, K.nCbToG / kMul, K.nCrToG / kMul, K.nGStart),
                Term(uv, 0, K.nCrToR / kMul, K.nRStart)};
    }
    static __m512i Channel(__m512i l, __m512i t)
    {
        const __m512i both = _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100);
        return _mm512_srai_epi16(_mm512_adds_epi16(l, _mm512_shuffle_epi8(t, both)), 6);
    }
    static Colours Pixels(__m512i l, const Terms32 &t)
    {
        return {Channel(l, t.b), Channel(l, t.g), Channel(l, t.r)};
    }
    // Store64's halves of luma words and of pair words. Inlined into each row kernel, which GCC
    // left to a call from the third one on: the call reloaded every constant each step.
    template <StoreKind K = STORE_CACHED>
    __attribute__((always_inline)) static void Store(__m512i yLo, __m512i yHi, __m512i cLo, __m512i cHi,
                                                     const StoreIndices &s, uint8_t *pOut)
    {
        Store64<K>(Pixels(Luma(yLo), Terms(Chroma(cLo))), Pixels(Luma(yHi), Terms(Chroma(cHi))), s, pOut);
    }
};

template <int M, StoreKind K> uint32_t PlanarRow(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels)
{
    const StoreIndices &indices = InOrderIndices();
    uint32_t x = 0;
    for (; x + 64 <= nPixels; x += 64)
    {
        const uint8_t *pLuma = pY + size_t(x) * 2, *pPairs = pUV + size_t(x) * 2;
        Deep10<M>::template Store<K>(Load(pLuma), Load(pLuma + 64), Load(pPairs), Load(pPairs + 64), indices,
                                     pDst + size_t(x) * 3);
    }
    if (x == nPixels)
        return x;
    return x + GetRgb24DeepKernelsAvx2(YuvColourMode(M))
                   ->pfnPlanarRow(pY + size_t(x) * 2, pUV + size_t(x) * 2, pDst + size_t(x) * 3, nPixels - x);
}

template <int M, StoreKind K> uint32_t Y210Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const StoreIndices &indices = DwordPackIndices();
    const __m512i low = _mm512_set1_epi32(0xFFFF);
    uint32_t x = 0;
    for (; x + 64 <= nPixels; x += 64)
    {
        // Luma words and pair words of pixels 0-15 with 16-31, and of 32-47 with 48-63: in each
        // lane the pairs of the luma words' pixels, in their order.
        const uint8_t *p = pSrc + size_t(x) * 4;
        const __m512i a = Load(p), b = Load(p + 64), c = Load(p + 128), d = Load(p + 192);
        Deep10<M>::template Store<K>(_mm512_packus_epi32(_mm512_and_si512(a, low), _mm512_and_si512(b, low)),
                                     _mm512_packus_epi32(_mm512_and_si512(c, low), _mm512_and_si512(d, low)),
                                     _mm512_packus_epi32(_mm512_srli_epi32(a, 16), _mm512_srli_epi32(b, 16)),
                                     _mm512_packus_epi32(_mm512_srli_epi32(c, 16), _mm512_srli_epi32(d, 16)), indices,
                                     pDst + size_t(x) * 3);
    }
    if (x == nPixels)
        return x;
    return x + GetRgb24DeepKernelsAvx2(YuvColourMode(M))
                   ->pfnY210Row(pSrc + size_t(x) * 4, pDst + size_t(x) * 3, nPixels - x);
}

// AYUV: the AVX2 kernel's arithmetic (Rgb24DeepAvx2.cpp), 64 pixels a step.
template <int M> struct Ayuv8
{
    static constexpr YuvMatrixConstants K = YUV_MATRIX_CONSTANTS[M];
    static constexpr bool kAsSpecified = M == YUV_COLOUR_AS_SPECIFIED;
    static constexpr bool kLimited = !kAsSpecified && K.nLumaGain != 16384;
    static constexpr int32_t kMul = kAsSpecified ? 7 : kLimited ? 2 : 4;
    static constexpr int kShift = kLimited ? 8 : 16;

    static __m512i Term(__m512i uv, int32_t lo, int32_t hi, int32_t start)
    {
        return ShiftDwords(_mm512_add_epi32(_mm512_madd_epi16(uv, PairOf(lo, hi)), _mm512_set1_epi32(start)),
                           kShift);
    }
    static Terms32 Terms(__m512i d)
    {
        const __m512i order = _mm512_set4_epi32(int32_t(0xFF0CFF0D), int32_t(0xFF08FF09), int32_t(0xFF04FF05),
                                                int32_t(0xFF00FF01));
        const __m512i uv = _mm512_mullo_epi16(_mm512_shuffle_epi8(d, order), _mm512_set1_epi16(kMul));
        return {Term(uv, kAsSpecified ? rgb24k::CB_TO_B : K.nCbToB, 0, kAsSpecified ? rgb24k::B_START : K.nBStart),
                Term(uv, kAsSpecified ? rgb24k::CB_TO_G : K.nCbToG, kAsSpecified ? rgb24k::CR_TO_G : K.nCrToG,
                     kAsSpecified ? rgb24k::G_START : K.nGStart),
                Term(uv, 0, kAsSpecified ? rgb24k::CR_TO_R : K.nCrToR, kAsSpecified ? rgb24k::R_START : K.nRStart)};
    }
    static __m512i LumaDwords(__m512i d)
    {
        return _mm512_srli_epi32(_mm512_slli_epi32(d, 8), 24);
    }
    // Thirty-two pixels, the dword packs of pixels 0-15 at a with 16-31 at b.
    static Colours Pixels(__m512i a, __m512i b)
    {
        const Terms32 ta = Terms(a), tb = Terms(b);
        const __m512i y = _mm512_packs_epi32(LumaDwords(a), LumaDwords(b));
        const __m512i tB = _mm512_packs_epi32(ta.b, tb.b), tG = _mm512_packs_epi32(ta.g, tb.g),
                      tR = _mm512_packs_epi32(ta.r, tb.r);
        if (!kLimited)
            return {_mm512_add_epi16(y, tB), _mm512_add_epi16(y, tG), _mm512_add_epi16(y, tR)};
        const __m512i l = _mm512_mulhi_epu16(_mm512_slli_epi16(y, 8), _mm512_set1_epi16(int16_t(K.nLumaGain)));
        return {_mm512_srai_epi16(_mm512_adds_epi16(l, tB), 6), _mm512_srai_epi16(_mm512_adds_epi16(l, tG), 6),
                _mm512_srai_epi16(_mm512_adds_epi16(l, tR), 6)};
    }
};

template <int M, StoreKind K> uint32_t AyuvRow(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    typedef Ayuv8<M> A;
    const StoreIndices &indices = DwordPackIndices();
    uint32_t x = 0;
    for (; x + 64 <= nPixels; x += 64)
    {
        const uint8_t *p = pSrc + size_t(x) * 4;
        Store64<K>(A::Pixels(Load(p), Load(p + 64)), A::Pixels(Load(p + 128), Load(p + 192)), indices,
                   pDst + size_t(x) * 3);
    }
    if (x == nPixels)
        return x;
    return x + GetRgb24DeepKernelsAvx2(YuvColourMode(M))->pfnAyuvRow(pSrc + size_t(x) * 4,
                                                                    pDst + size_t(x) * 3, nPixels - x);
}

// v210 straight into the 10-bit arithmetic, without P210's words in between. A block of 192
// pixels is 32 groups of 6 (16 bytes each, samples U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5 in
// bits 0-9, 10-19, 20-29 of its dwords) and six runs of 32 pixels, each starting 0, 2 or 4 pixels
// into its group and lying within the 6 groups (96 bytes) from there. A byte permute of those 96
// bytes puts the two bytes holding each sample in a word, the sample 0, 2 or 4 bits up in it, and
// a variable shift moves it to the top of its word: the words P210 has, but for the low 6 bits,
// which the arithmetic does not read. The runs come out in pixel order (pixels 0-31 and 32-63 of
// a step), so the store takes indices of its own for that order.
struct V210Gather
{
    // For runs starting 0, 2 and 4 pixels into their group: the luma words and the (U, V) pairs.
    __m512i lumaIndex[3], lumaShift[3], pairIndex[3], pairShift[3];
};

// Where sample s (0-11, in the order U0 Y0 V0 Y1 ...) of group g lies in the 96 bytes: its word's
// first byte, and how far up the word its bits start.
void V210SampleAt(int g, int s, int *pByte, int *pBit)
{
    const int field = s % 3, bit = 10 * field;
    *pByte = 16 * g + 4 * (s / 3) + bit / 8;
    *pBit = bit % 8;
}

// The byte permute reads the 96 bytes as two registers loaded 32 bytes apart: byte b of them is
// index b below 64, and index b + 32 (the second register's b - 32) from there.
void PutSampleWord(uint8_t *pIndex, uint16_t *pShift, int word, int g, int s)
{
    int b, bit;
    V210SampleAt(g, s, &b, &bit);
    for (int i = 0; i < 2; ++i)
        pIndex[2 * word + i] = uint8_t(b + i < 64 ? b + i : b + i + 32);
    pShift[word] = uint16_t(6 - bit);
}

V210Gather MakeV210Gather()
{
    V210Gather t;
    for (int r = 0; r < 3; ++r)
    {
        const int start = 2 * r;
        uint8_t lumaIndex[64], pairIndex[64];
        uint16_t lumaShift[32], pairShift[32];
        for (int i = 0; i < 32; ++i)
        {
            const int p = start + i; // pixel in the 6 groups: luma sample 2 (p % 6) + 1 of its group
            PutSampleWord(lumaIndex, lumaShift, i, p / 6, 2 * (p % 6) + 1);
        }
        for (int j = 0; j < 16; ++j)
        {
            const int pair = start / 2 + j; // U and V samples 4 (pair % 3) and 4 (pair % 3) + 2
            PutSampleWord(pairIndex, pairShift, 2 * j, pair / 3, 4 * (pair % 3));
            PutSampleWord(pairIndex, pairShift, 2 * j + 1, pair / 3, 4 * (pair % 3) + 2);
        }
        t.lumaIndex[r] = _mm512_loadu_si512(lumaIndex);
        t.lumaShift[r] = _mm512_loadu_si512(lumaShift);
        t.pairIndex[r] = _mm512_loadu_si512(pairIndex);
        t.pairShift[r] = _mm512_loadu_si512(pairShift);
    }
    return t;
}

const V210Gather &Gather()
{
    static const V210Gather t = MakeV210Gather();
    return t;
}

// 32 pixels starting 2 r pixels into the group at pGroup: their luma words and their pairs' words.
inline void V210Run(const uint8_t *pGroup, const V210Gather &t, int r, __m512i *pY, __m512i *pUV)
{
    const __m512i a = Load(pGroup), b = Load(pGroup + 32);
    *pY = _mm512_sllv_epi16(_mm512_permutex2var_epi8(a, t.lumaIndex[r], b), t.lumaShift[r]);
    *pUV = _mm512_sllv_epi16(_mm512_permutex2var_epi8(a, t.pairIndex[r], b), t.pairShift[r]);
}

// Pixels 0-63 of a step from the runs at p0 and p1, starting 2 r0 and 2 r1 pixels into their groups.
template <int M>
__attribute__((always_inline)) inline void V210Step(const uint8_t *p0, int r0, const uint8_t *p1, int r1,
                                                    const V210Gather &t, const StoreIndices &s, uint8_t *pOut)
{
    __m512i yLo, yHi, cLo, cHi;
    V210Run(p0, t, r0, &yLo, &cLo);
    V210Run(p1, t, r1, &yHi, &cHi);
    Deep10<M>::Store(yLo, yHi, cLo, cHi, s, pOut);
}

template <int M> uint32_t V210Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const V210Gather &t = Gather();
    const StoreIndices &s = InOrderIndices();
    uint32_t x = 0;
    for (; x + 192 <= nPixels; x += 192)
    {
        // Pixel 32h of the block lies in group 32h / 6, 32h % 6 pixels in.
        const uint8_t *p = pSrc + size_t(x) / 6 * 16;
        uint8_t *pOut = pDst + size_t(x) * 3;
        V210Step<M>(p, 0, p + 5 * 16, 1, t, s, pOut);
        V210Step<M>(p + 10 * 16, 2, p + 16 * 16, 0, t, s, pOut + 192);
        V210Step<M>(p + 21 * 16, 1, p + 26 * 16, 2, t, s, pOut + 384);
    }
    return x;
}

// The rest are the AVX2 kernels of the mode: these keep the table constant, so that no code
// built for AVX-512 runs before a caller has checked the CPU.
template <int M> uint32_t V210ToWords(const uint8_t *pSrc, uint8_t *pY, uint8_t *pUV, uint32_t nPixels)
{
    return GetRgb24DeepKernelsAvx2(YuvColourMode(M))->pfnV210ToWords(pSrc, pY, pUV, nPixels);
}
template <int M> uint32_t GreyRow(const uint8_t *pY, uint8_t *pDst, uint32_t nPixels)
{
    return GetRgb24DeepKernelsAvx2(YuvColourMode(M))->pfnGreyRow(pY, pDst, nPixels);
}
template <int M> uint32_t Rgb565Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    return GetRgb24DeepKernelsAvx2(YuvColourMode(M))->pfnRgb565Row(pSrc, pDst, nPixels);
}
template <int M> uint32_t Rgb555Row(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    return GetRgb24DeepKernelsAvx2(YuvColourMode(M))->pfnRgb555Row(pSrc, pDst, nPixels);
}

// The streaming tables (K streamed) stream the rows the walks stream (P010, P210, Y210, AYUV) and
// keep the others as they are.
template <int M, StoreKind K = STORE_CACHED> constexpr Rgb24DeepRowKernels DeepKernelsOf()
{
    return Rgb24DeepRowKernels{PlanarRow<M, K>, Y210Row<M, K>, AyuvRow<M, K>, V210ToWords<M>,
                               V210Row<M>,      GreyRow<M>,    Rgb565Row<M>,  Rgb555Row<M>};
}

const Rgb24DeepRowKernels DEEP_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    DeepKernelsOf<YUV_COLOUR_AS_SPECIFIED>(), DeepKernelsOf<YUV_COLOUR_BT601_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT601_FULL>(),   DeepKernelsOf<YUV_COLOUR_BT709_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT709_FULL>(),   DeepKernelsOf<YUV_COLOUR_BT2020_LIMITED>(),
    DeepKernelsOf<YUV_COLOUR_BT2020_FULL>(),
};

const Rgb24DeepRowKernels STREAMING_DEEP_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    DeepKernelsOf<YUV_COLOUR_AS_SPECIFIED, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT601_LIMITED, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT601_FULL, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT709_LIMITED, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT709_FULL, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT2020_LIMITED, STORE_STREAMED>(),
    DeepKernelsOf<YUV_COLOUR_BT2020_FULL, STORE_STREAMED>(),
};
} // namespace

const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &DEEP_KERNELS[mode] : nullptr;
}

const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512Streaming(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &STREAMING_DEEP_KERNELS[mode] : nullptr;
}
