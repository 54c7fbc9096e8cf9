// The SSSE3 row kernels: the byte shuffle packs 24-bit pixels without the SSE2 detour.
#define QRX_RGB24_SSSE3 1
#include "Rgb24Sse.inl"

const Rgb24RowKernels *GetRgb24KernelsSsse3()
{
    return &KERNELS;
}

const Rgb24RowKernels *GetRgb24KernelsSsse3(YuvColourMode mode)
{
    return ModeKernels(mode);
}
