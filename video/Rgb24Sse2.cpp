// The SSE2 row kernels: every CPU that runs 32-bit Windows today has them.
#include "Rgb24Sse.inl"

#include "Rgb24RowWalk.h"

#if defined(__i386__)
void PrefetchRowSse2(const uint8_t *p, size_t cb)
{
    for (size_t off = 0; off < cb; off += 64)
        _mm_prefetch(reinterpret_cast<const char *>(p + off), _MM_HINT_T0);
}
#endif

const Rgb24RowKernels *GetRgb24KernelsSse2()
{
    return &KERNELS;
}

const Rgb24RowKernels *GetRgb24KernelsSse2(YuvColourMode mode)
{
    return ModeKernels(mode);
}
