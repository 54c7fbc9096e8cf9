// The SSE2 row kernels: every CPU that runs 32-bit Windows today has them.
#include "Rgb24Sse.inl"

const Rgb24RowKernels *GetRgb24KernelsSse2()
{
    return &KERNELS;
}

const Rgb24RowKernels *GetRgb24KernelsSse2(YuvColourMode mode)
{
    return ModeKernels(mode);
}
