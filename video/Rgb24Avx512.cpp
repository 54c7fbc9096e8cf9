// The AVX-512 row kernels of the YUV layouts (YUY2, UYVY and YVYU; YV12, I420 and NV12, one row
// or two sharing their chroma) to BGR24: 64 pixels a step, each 128-bit lane doing what a lane of the AVX2 kernel
// does, for every colour mode, and the 192 bytes of a step placed by byte permutes (AVX-512
// VBMI) straight from the packed blue, green and red bytes. The BGRA32 rows, and the pixels of a
// row past its last whole step, go to the AVX2 kernels of the same mode: this path is only chosen
// where AVX2 runs too.
//
// Beside them, the same rows with streaming stores of the image (GetRgb24KernelsAvx512Streaming).
//
// Windows: as for the AVX2 file, the build assembles aligned vector moves as unaligned ones, so
// that a spill to a slot GCC wrongly takes as 64-byte aligned cannot fault.
#include "Rgb24Avx512Store.h"
#include "Rgb24Kernels.h"

#include <immintrin.h>

namespace
{
using namespace rgb24k;

inline __m512i PairWords(int16_t lo, int16_t hi)
{
    return _mm512_set1_epi32(int32_t(uint32_t(uint16_t(hi)) << 16 | uint16_t(lo)));
}

// Bytes lo and lo + 1 of each 32-bit lane to both of its words.
template <int lo> inline __m512i WordPairs(__m512i v)
{
    // The same order in each 128-bit lane, as the shuffle works lane by lane.
    const int32_t w0 = lo | (lo + 1) << 8 | lo << 16 | (lo + 1) << 24;
    const __m512i order = _mm512_set4_epi32(w0 + 0x0C0C0C0C, w0 + 0x08080808, w0 + 0x04040404, w0);
    return _mm512_shuffle_epi8(v, order);
}

// k x each chroma byte of 16-bit lanes: from the high byte (YUY2's Y, U / Y, V words) or from the
// low byte (zero-extended chroma, or UYVY's U, Y / V, Y words). One multiply-add of bytes does it.
template <int k> inline __m512i TimesHighBytes(__m512i v)
{
    return _mm512_maddubs_epi16(v, _mm512_set1_epi16(int16_t(k << 8)));
}
template <int k> inline __m512i TimesLowBytes(__m512i v)
{
    return _mm512_maddubs_epi16(v, _mm512_set1_epi16(k));
}

// The chroma terms of 32 pixels, each word the term of its pixel.
struct Terms
{
    __m512i b, g, r;
};

// Luma as it is, chroma terms in 16.16 (the original tables, k = 7, and the full-range modes,
// k = 4); see the AVX2 file.
template <int k, int16_t cbToB, int16_t cbToG, int16_t crToG, int16_t crToR, int32_t bStart, int32_t gStart,
          int32_t rStart>
struct WholeLuma
{
    static __m512i LumaOfPairs(__m512i v)
    {
        return _mm512_and_si512(v, _mm512_set1_epi16(0x00FF));
    }
    static __m512i ChromaOfPairs(__m512i v)
    {
        return TimesHighBytes<k>(v);
    }
    static __m512i LumaOfSwappedPairs(__m512i v)
    {
        return _mm512_srli_epi16(v, 8);
    }
    static __m512i ChromaOfSwappedPairs(__m512i v)
    {
        return TimesLowBytes<k>(v);
    }
    static __m512i LumaLo(__m512i y)
    {
        return _mm512_unpacklo_epi8(y, _mm512_setzero_si512());
    }
    static __m512i LumaHi(__m512i y)
    {
        return _mm512_unpackhi_epi8(y, _mm512_setzero_si512());
    }
    static __m512i Chroma(__m512i uvw)
    {
        return TimesLowBytes<k>(uvw);
    }
    static Terms ChromaTerms(__m512i uvk)
    {
        return {
            WordPairs<2>(_mm512_add_epi32(_mm512_madd_epi16(uvk, PairWords(cbToB, 0)), _mm512_set1_epi32(bStart))),
            WordPairs<2>(_mm512_add_epi32(_mm512_madd_epi16(uvk, PairWords(cbToG, crToG)), _mm512_set1_epi32(gStart))),
            WordPairs<2>(_mm512_add_epi32(_mm512_madd_epi16(uvk, PairWords(0, crToR)), _mm512_set1_epi32(rStart)))};
    }
    static Colours ColoursOf(__m512i yw, const Terms &t)
    {
        return {_mm512_add_epi16(yw, t.b), _mm512_add_epi16(yw, t.g), _mm512_add_epi16(yw, t.r)};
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

    static __m512i LumaOfPairs(__m512i v)
    {
        return _mm512_slli_epi16(v, 8);
    }
    static __m512i ChromaOfPairs(__m512i v)
    {
        return TimesHighBytes<2>(v);
    }
    static __m512i LumaOfSwappedPairs(__m512i v)
    {
        return _mm512_and_si512(v, _mm512_set1_epi16(int16_t(0xFF00)));
    }
    static __m512i ChromaOfSwappedPairs(__m512i v)
    {
        return TimesLowBytes<2>(v);
    }
    static __m512i LumaLo(__m512i y)
    {
        return _mm512_unpacklo_epi8(_mm512_setzero_si512(), y);
    }
    static __m512i LumaHi(__m512i y)
    {
        return _mm512_unpackhi_epi8(_mm512_setzero_si512(), y);
    }
    static __m512i Chroma(__m512i uvw)
    {
        return TimesLowBytes<2>(uvw);
    }
    static Terms ChromaTerms(__m512i uv2)
    {
        return {WordPairs<1>(
                    _mm512_add_epi32(_mm512_madd_epi16(uv2, PairWords(K.nCbToB, 0)), _mm512_set1_epi32(K.nBStart))),
                WordPairs<1>(_mm512_add_epi32(_mm512_madd_epi16(uv2, PairWords(K.nCbToG, K.nCrToG)),
                                              _mm512_set1_epi32(K.nGStart))),
                WordPairs<1>(
                    _mm512_add_epi32(_mm512_madd_epi16(uv2, PairWords(0, K.nCrToR)), _mm512_set1_epi32(K.nRStart)))};
    }
    static Colours ColoursOf(__m512i y256, const Terms &t)
    {
        const __m512i l = _mm512_mulhi_epu16(y256, _mm512_set1_epi16(int16_t(K.nLumaGain)));
        return {_mm512_srai_epi16(_mm512_adds_epi16(l, t.b), 6), _mm512_srai_epi16(_mm512_adds_epi16(l, t.g), 6),
                _mm512_srai_epi16(_mm512_adds_epi16(l, t.r), 6)};
    }
};

// The packed 4:2:2 layouts these rows read: YVYU is YUY2 with each pair's chroma words swapped
// back (a rotate of each 32-bit lane in place of the repacking pass: YUY2's words, so its pixels).
enum PackedLayout
{
    PACKED_YUY2,
    PACKED_UYVY,
    PACKED_YVYU,
};

// Sixteen-bit lanes of 32 pixels of a packed row as colours.
template <class C, PackedLayout L> inline Colours PackedColours(__m512i v)
{
    if (L == PACKED_YVYU)
    {
        // The masked form: GCC 12 warns of the plain one's undefined source.
        const __m512i k = C::ChromaOfPairs(v);
        return C::ColoursOf(C::LumaOfPairs(v), C::ChromaTerms(_mm512_mask_rol_epi32(k, 0xFFFF, k, 16)));
    }
    if (L == PACKED_UYVY)
        return C::ColoursOf(C::LumaOfSwappedPairs(v), C::ChromaTerms(C::ChromaOfSwappedPairs(v)));
    return C::ColoursOf(C::LumaOfPairs(v), C::ChromaTerms(C::ChromaOfPairs(v)));
}

// A streamed 4:2:0 row whose image starts 16, 32 or 48 bytes past a 64-byte line (the heap of
// the 32-bit Windows module gives large blocks 32 bytes past one) takes that many pixels first
// through the AVX2 row of its mode, with ordinary stores: 3 x 16k bytes from 16k past a line
// end on a line, so each 64-byte store after them is one whole line, streamed at once rather
// than as four 16-byte parts of two lines (measured faster there, docs/colour.md). 0 where the
// row starts on a line, for the ordinary stores, and for rows too short to gain. Not for the
// packed rows: their walks call them a span at a time, and a head in every span left most
// pixels to ordinary stores between the streamed ones (three times slower).
template <StoreKind K> inline uint32_t StreamedHeadPixels(const uint8_t *pDst, uint32_t nPixels)
{
    const uint32_t r = uint32_t(reinterpret_cast<uintptr_t>(pDst) & 63);
    if (K == STORE_CACHED || r % 16 != 0 || r + 64 > nPixels)
        return 0;
    return r;
}

// YUY2, UYVY and YVYU rows: 64 pixels from two loads, their lanes regrouped to the order Store64
// takes; the rest of the row, from an even pixel, through the AVX2 kernel of the mode.
template <class C, int M, PackedLayout L, StoreKind K>
uint32_t PackedRow(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    const StoreIndices &indices = Indices();
    uint32_t x = 0;
    for (; x + 64 <= nPixels; x += 64)
    {
        const __m512i v0 = _mm512_loadu_si512(pSrc + size_t(x) * 2);      // pixels 0-31, 8 a lane
        const __m512i v1 = _mm512_loadu_si512(pSrc + size_t(x) * 2 + 64); // pixels 32-63
        // Lanes 0 and 2 of each, and 1 and 3 (the masked form: GCC 12 warns of the plain one's
        // undefined source).
        const __m512i lo = _mm512_mask_shuffle_i64x2(v0, 0xFF, v0, v1, 0x88);
        const __m512i hi = _mm512_mask_shuffle_i64x2(v0, 0xFF, v0, v1, 0xDD);
        Store64<K>(PackedColours<C, L>(lo), PackedColours<C, L>(hi), indices, pDst + size_t(x) * 3);
    }
    if (x == nPixels)
        return x;
    const Rgb24RowKernels *pAvx2 = GetRgb24KernelsAvx2(YuvColourMode(M));
    const auto pfnRest = L == PACKED_YVYU ? pAvx2->pfnYvyuRow : L == PACKED_UYVY ? pAvx2->pfnUyvyRow : pAvx2->pfnYuy2Row;
    return x + pfnRest(pSrc + size_t(x) * 2, pDst + size_t(x) * 3, nPixels - x);
}

// The chroma of the 64 pixels from pixel x as U, V word pairs, lane by lane: a for pixels 0-7,
// 16-23, 32-39 and 48-55, b for the others (as the luma halves of LumaLo and LumaHi).
struct PlanarChroma
{
    const uint8_t *pU, *pV;
    void Words64(uint32_t x, __m512i &a, __m512i &b) const
    {
        const __m512i u = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pU + x / 2)));
        const __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pV + x / 2)));
        a = _mm512_unpacklo_epi16(u, v);
        b = _mm512_unpackhi_epi16(u, v);
    }
};
struct PairedChroma
{
    const uint8_t *pUV;
    void Words64(uint32_t x, __m512i &a, __m512i &b) const
    {
        const __m512i uv = _mm512_loadu_si512(pUV + x);
        a = _mm512_unpacklo_epi8(uv, _mm512_setzero_si512());
        b = _mm512_unpackhi_epi8(uv, _mm512_setzero_si512());
    }
};

// The whole 64-pixel steps of N 4:2:0 rows sharing one chroma row (one, or the two of a chroma
// row: the chroma words and terms of a step made once for both), from the even pixel x; returns
// how many pixels of each row are then converted.
template <class C, StoreKind K, int N, class Chroma>
uint32_t Steps420(const Chroma &chroma, const uint8_t *const (&pY)[N], uint8_t *const (&pDst)[N], uint32_t x,
                  uint32_t nPixels)
{
    const StoreIndices &indices = Indices();
    for (; x + 64 <= nPixels; x += 64)
    {
        __m512i uvA, uvB;
        chroma.Words64(x, uvA, uvB);
        const Terms a = C::ChromaTerms(C::Chroma(uvA));
        const Terms b = C::ChromaTerms(C::Chroma(uvB));
        for (int r = 0; r < N; ++r)
        {
            const __m512i y = _mm512_loadu_si512(pY[r] + x);
            Store64<K>(C::ColoursOf(C::LumaLo(y), a), C::ColoursOf(C::LumaHi(y), b), indices, pDst[r] + size_t(x) * 3);
        }
    }
    return x;
}

// N rows of one chroma row: a streamed row's head (StreamedHeadPixels, where every row has the
// same), the 64-pixel steps, then the rest from an even pixel, the head and the rest through
// rest(r, x, n), which converts pixels x..x + n - 1 of row r with the AVX2 row of the mode; the
// pixels every row has converted.
template <class C, StoreKind K, int N, class Chroma, class Rest>
uint32_t Rows420(const Chroma &chroma, const uint8_t *const (&pY)[N], uint8_t *const (&pDst)[N], uint32_t nPixels,
                 Rest rest)
{
    auto restOfRows = [&](uint32_t x, uint32_t n) {
        uint32_t nDone = n;
        for (int r = 0; r < N; ++r)
        {
            const uint32_t nRow = rest(r, x, n);
            nDone = nRow < nDone ? nRow : nDone;
        }
        return nDone;
    };
    uint32_t nHead = StreamedHeadPixels<K>(pDst[0], nPixels);
    for (int r = 1; r < N; ++r)
        if (StreamedHeadPixels<K>(pDst[r], nPixels) != nHead)
            nHead = 0;
    uint32_t x = nHead != 0 ? restOfRows(0, nHead) : 0;
    x = Steps420<C, K>(chroma, pY, pDst, x, nPixels);
    if (x == nPixels)
        return x;
    return x + restOfRows(x, nPixels - x);
}

template <class C, int M, StoreKind K>
uint32_t Yv12Row(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    const uint8_t *const rows[1] = {pY};
    uint8_t *const out[1] = {pDst};
    const auto pfnRest = GetRgb24KernelsAvx2(YuvColourMode(M))->pfnYv12Row;
    return Rows420<C, K>(PlanarChroma{pU, pV}, rows, out, nPixels, [&](int r, uint32_t x, uint32_t n) {
        return pfnRest(rows[r] + x, pU + x / 2, pV + x / 2, out[r] + size_t(x) * 3, n);
    });
}

template <class C, int M, StoreKind K>
uint32_t Nv12Row(const uint8_t *pY, const uint8_t *pUV, uint8_t *pDst, uint32_t nPixels)
{
    const uint8_t *const rows[1] = {pY};
    uint8_t *const out[1] = {pDst};
    const auto pfnRest = GetRgb24KernelsAvx2(YuvColourMode(M))->pfnNv12Row;
    return Rows420<C, K>(PairedChroma{pUV}, rows, out, nPixels, [&](int r, uint32_t x, uint32_t n) {
        return pfnRest(rows[r] + x, pUV + x, out[r] + size_t(x) * 3, n);
    });
}

template <class C, int M, StoreKind K>
uint32_t Yv12RowPair(const uint8_t *pY0, const uint8_t *pY1, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst0,
                     uint8_t *pDst1, uint32_t nPixels)
{
    const uint8_t *const rows[2] = {pY0, pY1};
    uint8_t *const out[2] = {pDst0, pDst1};
    const auto pfnRest = GetRgb24KernelsAvx2(YuvColourMode(M))->pfnYv12Row;
    return Rows420<C, K>(PlanarChroma{pU, pV}, rows, out, nPixels, [&](int r, uint32_t x, uint32_t n) {
        return pfnRest(rows[r] + x, pU + x / 2, pV + x / 2, out[r] + size_t(x) * 3, n);
    });
}

template <class C, int M, StoreKind K>
uint32_t Nv12RowPair(const uint8_t *pY0, const uint8_t *pY1, const uint8_t *pUV, uint8_t *pDst0, uint8_t *pDst1,
                     uint32_t nPixels)
{
    const uint8_t *const rows[2] = {pY0, pY1};
    uint8_t *const out[2] = {pDst0, pDst1};
    const auto pfnRest = GetRgb24KernelsAvx2(YuvColourMode(M))->pfnNv12Row;
    return Rows420<C, K>(PairedChroma{pUV}, rows, out, nPixels, [&](int r, uint32_t x, uint32_t n) {
        return pfnRest(rows[r] + x, pUV + x, out[r] + size_t(x) * 3, n);
    });
}

// The rows this file has no kernel of its own for: the AVX2 ones of the mode. The calls through
// these keep the tables constant, so that no code built for AVX-512 runs before a caller has
// checked the CPU (GetRgb24KernelsAvx512 is safe to call on any).
template <int M> uint32_t YvyuToYuy2(const uint8_t *pSrc, uint8_t *pDst, uint32_t nBytes)
{
    return GetRgb24KernelsAvx2(YuvColourMode(M))->pfnYvyuToYuy2(pSrc, pDst, nBytes);
}
template <int M> uint32_t Yuy2RowBgra(const uint8_t *pSrc, uint8_t *pDst, uint32_t nPixels)
{
    return GetRgb24KernelsAvx2(YuvColourMode(M))->pfnYuy2RowBgra(pSrc, pDst, nPixels);
}
template <int M>
uint32_t Yv12RowBgra(const uint8_t *pY, const uint8_t *pU, const uint8_t *pV, uint8_t *pDst, uint32_t nPixels)
{
    return GetRgb24KernelsAvx2(YuvColourMode(M))->pfnYv12RowBgra(pY, pU, pV, pDst, nPixels);
}

template <class C, int M, StoreKind K = STORE_CACHED> constexpr Rgb24RowKernels KernelsOf()
{
    return Rgb24RowKernels{PackedRow<C, M, PACKED_YUY2, K>, PackedRow<C, M, PACKED_UYVY, K>,
                           Yv12Row<C, M, K>,                Nv12Row<C, M, K>,
                           YvyuToYuy2<M>,                   Yuy2RowBgra<M>,
                           Yv12RowBgra<M>,                  PackedRow<C, M, PACKED_YVYU, K>,
                           Yv12RowPair<C, M, K>,            Nv12RowPair<C, M, K>};
}

const Rgb24RowKernels MODE_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    KernelsOf<AsSpecified, YUV_COLOUR_AS_SPECIFIED>(),
    KernelsOf<Limited<YUV_COLOUR_BT601_LIMITED>, YUV_COLOUR_BT601_LIMITED>(),
    KernelsOf<Full<YUV_COLOUR_BT601_FULL>, YUV_COLOUR_BT601_FULL>(),
    KernelsOf<Limited<YUV_COLOUR_BT709_LIMITED>, YUV_COLOUR_BT709_LIMITED>(),
    KernelsOf<Full<YUV_COLOUR_BT709_FULL>, YUV_COLOUR_BT709_FULL>(),
    KernelsOf<Limited<YUV_COLOUR_BT2020_LIMITED>, YUV_COLOUR_BT2020_LIMITED>(),
    KernelsOf<Full<YUV_COLOUR_BT2020_FULL>, YUV_COLOUR_BT2020_FULL>(),
};

const Rgb24RowKernels STREAMING_KERNELS[YUV_COLOUR_MODE_COUNT] = {
    KernelsOf<AsSpecified, YUV_COLOUR_AS_SPECIFIED, STORE_STREAMED>(),
    KernelsOf<Limited<YUV_COLOUR_BT601_LIMITED>, YUV_COLOUR_BT601_LIMITED, STORE_STREAMED>(),
    KernelsOf<Full<YUV_COLOUR_BT601_FULL>, YUV_COLOUR_BT601_FULL, STORE_STREAMED>(),
    KernelsOf<Limited<YUV_COLOUR_BT709_LIMITED>, YUV_COLOUR_BT709_LIMITED, STORE_STREAMED>(),
    KernelsOf<Full<YUV_COLOUR_BT709_FULL>, YUV_COLOUR_BT709_FULL, STORE_STREAMED>(),
    KernelsOf<Limited<YUV_COLOUR_BT2020_LIMITED>, YUV_COLOUR_BT2020_LIMITED, STORE_STREAMED>(),
    KernelsOf<Full<YUV_COLOUR_BT2020_FULL>, YUV_COLOUR_BT2020_FULL, STORE_STREAMED>(),
};
} // namespace

const Rgb24RowKernels *GetRgb24KernelsAvx512()
{
    return &MODE_KERNELS[YUV_COLOUR_AS_SPECIFIED];
}

const Rgb24RowKernels *GetRgb24KernelsAvx512(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &MODE_KERNELS[mode] : nullptr;
}

const Rgb24RowKernels *GetRgb24KernelsAvx512Streaming(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? &STREAMING_KERNELS[mode] : nullptr;
}

void FenceStreamedRows()
{
    _mm_sfence();
}
