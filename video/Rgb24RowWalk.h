// Rgb24RowWalk.h - small helpers shared by the conversion's row walks.
#ifndef QRX_VIDEO_RGB24ROWWALK_H
#define QRX_VIDEO_RGB24ROWWALK_H

#include "Rgb24Kernels.h"

#include <cstddef>
#include <cstdint>

inline uint32_t Min32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// The rows are read bottom-up, each one forwards: the CPU's stream prefetcher learns every row
// anew, so the drivers ask for a coming row (the next one; two ahead for the planar layouts'
// shorter chroma rows) while they convert this one. Frames from main memory convert about a
// fifth faster.
// GCC 12 may delete a loop of nothing but prefetches as dead code (it dropped every one from a
// planar walk written with lambdas): the empty volatile statement keeps the loop.
//
// Code for baseline i686 has no prefetch instruction (__builtin_prefetch emits nothing there), so
// 32-bit builds call one compiled for SSE2. The walks prefetch only on their vector paths, which
// need SSE2 already.
// The frame rows a walk visits in turn, forwards (0, 1, ...) or backwards (nRows - 1, ...); the
// image row of frame row y is nRows - 1 - y either way.
struct RowOrder
{
    uint32_t nRows;
    bool bForwards;
    uint32_t Row(uint32_t k) const
    {
        return bForwards ? k : nRows - 1 - k;
    }
    // The row visited nAhead steps after the k-th; false past the last.
    bool Ahead(uint32_t k, uint32_t nAhead, uint32_t *pRow) const
    {
        if (k + nAhead >= nRows)
            return false;
        *pRow = Row(k + nAhead);
        return true;
    }
};

// Fences a walk's streaming stores (FenceStreamedRows) when the walk ends, if it made any.
struct StreamedRowsFence
{
    bool bStreamed;
    ~StreamedRowsFence()
    {
        if (bStreamed)
            FenceStreamedRows();
    }
};

#if defined(__i386__) && !defined(__SSE__)
void PrefetchRowSse2(const uint8_t *p, size_t cb);
inline void PrefetchRow(const uint8_t *p, size_t cb)
{
    PrefetchRowSse2(p, cb);
}
#else
inline void PrefetchRow(const uint8_t *p, size_t cb)
{
    for (size_t off = 0; off < cb; off += 64)
    {
        __builtin_prefetch(p + off);
        __asm__ volatile("" : : "r"(p + off));
    }
}
#endif

// A row kernel over nPixels in spans of nSpan pixels (0: the whole row at once), each span
// preceded by prefetch(x, n), which asks for the same span of a coming row: the prefetches then
// go out a few at a time between the kernel's steps, where asking for the whole coming row before
// the kernel starts queued some sixty misses at once and held the kernel up behind them. Returns
// the pixels converted, as the kernel does: it stops at the first span the kernel leaves short.
// nSpan is a multiple of every kernel's step, so the spans give the kernel's own pixels.
template <class Kernel, class Prefetch>
uint32_t ConvertInSpans(uint32_t nPixels, uint32_t nSpan, Kernel kernel, Prefetch prefetch)
{
    if (nSpan == 0)
    {
        prefetch(0u, nPixels);
        return kernel(0u, nPixels);
    }
    uint32_t x = 0;
    while (x < nPixels)
    {
        const uint32_t n = Min32(nSpan, nPixels - x);
        prefetch(x, n);
        const uint32_t nDone = kernel(x, n);
        x += nDone;
        if (nDone < n)
            break;
    }
    return x;
}

#endif // QRX_VIDEO_RGB24ROWWALK_H
