// Rgb24Avx512Store.h - the BGR24 store of 64 pixels shared by the AVX-512 row kernels. Included
// only by files compiled for AVX-512 (BW, VBMI); internal to each.
#ifndef QRX_VIDEO_RGB24AVX512STORE_H
#define QRX_VIDEO_RGB24AVX512STORE_H

#include <immintrin.h>

#include <cstdint>

namespace
{
// Blue, green and red words of 32 pixels.
struct Colours
{
    __m512i b, g, r;
};

// The byte permutes of Store64: for each 64-byte store, where its blue and green bytes come from
// (the index of a pixel's blue byte, or 64 + that of its green byte) and where its red bytes do.
struct StoreIndices
{
    __m512i bg[3], r[3];
    __mmask64 red[3];
};

// packedAt(pixel): where a pixel's byte lies in each channel's packed register.
StoreIndices MakeStoreIndicesFor(int (*packedAt)(int pixel))
{
    StoreIndices s;
    for (int i = 0; i < 3; ++i)
    {
        uint8_t bg[64], r[64];
        uint64_t red = 0;
        for (int j = 0; j < 64; ++j)
        {
            const int k = 64 * i + j, at = packedAt(k / 3), channel = k % 3;
            bg[j] = uint8_t(channel == 1 ? 64 + at : at);
            r[j] = uint8_t(at);
            if (channel == 2)
                red |= uint64_t(1) << j;
        }
        s.bg[i] = _mm512_loadu_si512(bg);
        s.r[i] = _mm512_loadu_si512(r);
        s.red[i] = red;
    }
    return s;
}

// Store64's own halves (below): pixel p's byte at p.
inline int PackedInPixelOrder(int pixel)
{
    return pixel;
}

inline const StoreIndices &Indices()
{
    static const StoreIndices s = MakeStoreIndicesFor(PackedInPixelOrder);
    return s;
}

// How Store64 writes: ordinary stores, or streaming stores that write whole lines of the image
// without reading them first (the caller fences them once its rows are written).
enum StoreKind
{
    STORE_CACHED,
    STORE_STREAMED,
};

// One 64-byte store of the image. Streamed: as one store where p is 64-byte aligned, as four
// 16-byte ones where it is 16-byte aligned (the image rows of a buffer from the heap), and an
// ordinary store elsewhere, so that any address is safe.
template <StoreKind K> inline void Store64Bytes(uint8_t *p, __m512i v)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (K == STORE_CACHED || (a & 15) != 0)
        _mm512_storeu_si512(p, v);
    else if ((a & 63) == 0)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(p), v);
    else
    {
        // The masked extracts: GCC 12 warns of the plain ones' undefined source in some callers.
        const __m128i z = _mm_setzero_si128();
        __m128i *q = reinterpret_cast<__m128i *>(p);
        _mm_stream_si128(q, _mm512_mask_extracti32x4_epi32(z, 0xF, v, 0));
        _mm_stream_si128(q + 1, _mm512_mask_extracti32x4_epi32(z, 0xF, v, 1));
        _mm_stream_si128(q + 2, _mm512_mask_extracti32x4_epi32(z, 0xF, v, 2));
        _mm_stream_si128(q + 3, _mm512_mask_extracti32x4_epi32(z, 0xF, v, 3));
    }
}

// Sixty-four pixels as BGR24, 192 bytes at p: lo holds pixels 0-7, 16-23, 32-39 and 48-55 (a
// lane each), hi pixels 8-15, 24-31, 40-47 and 56-63. Packing lo with hi gives each channel's
// bytes in pixel order (the packs work lane by lane), with the same saturation as the other
// paths, so the same bytes; then two permutes per store.
template <StoreKind K = STORE_CACHED>
inline void Store64(const Colours &lo, const Colours &hi, const StoreIndices &s, uint8_t *p)
{
    const __m512i b = _mm512_packus_epi16(lo.b, hi.b);
    const __m512i g = _mm512_packus_epi16(lo.g, hi.g);
    const __m512i r = _mm512_packus_epi16(lo.r, hi.r);
    for (int i = 0; i < 3; ++i)
    {
        const __m512i bg = _mm512_permutex2var_epi8(b, s.bg[i], g);
        Store64Bytes<K>(p + 64 * i, _mm512_mask_permutexvar_epi8(bg, s.red[i], s.r[i], r));
    }
}

} // namespace

#endif // QRX_VIDEO_RGB24AVX512STORE_H
