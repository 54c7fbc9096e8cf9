// Which vector kernels this CPU and operating system can run.
#include "Rgb24DeepKernels.h"
#include "Rgb24Kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

namespace
{
// The register state the operating system saves on a switch (XCR0).
uint64_t ReadXcr0()
{
    uint32_t lo = 0, hi = 0;
    // xgetbv raises an invalid-opcode fault unless CPUID reports OSXSAVE, so the caller must test
    // that bit first. ECX of 0 selects XCR0.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return uint64_t(hi) << 32 | lo;
}
} // namespace

// Starts with every feature off and adds what both the processor and the system support, so an
// early return leaves the features not yet proven off.
CpuVectorFeatures DetectCpuVectorFeatures()
{
    CpuVectorFeatures f = {false, false, false, false};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    f.bSse2 = (d & bit_SSE2) != 0;
    f.bSsse3 = (c & bit_SSSE3) != 0;
    // The order matters: && reaches ReadXcr0 only once OSXSAVE is known to be set. The mask 6
    // covers the XMM and YMM state bits, and both must be on.
    const bool bOsSavesYmm = (c & bit_OSXSAVE) && (c & bit_AVX) && (ReadXcr0() & 6) == 6;
    // Leaf 7 overwrites the registers of leaf 1, so the SSE bits are taken before this call.
    if (!bOsSavesYmm || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return f;
    f.bAvx2 = (b & bit_AVX2) != 0;
    // XCR0 bits 5 to 7: the mask registers and both halves of the ZMM registers.
    const bool bOsSavesZmm = (ReadXcr0() & 0xE6) == 0xE6;
    // One flag stands for three extensions, so a processor with AVX512F but without VBMI reports
    // false.
    f.bAvx512 = bOsSavesZmm && (b & bit_AVX512F) && (b & bit_AVX512BW) && (c & bit_AVX512VBMI);
    return f;
}

#else

// On other processors no feature is reported and the kernel getters below return null, so that
// callers still link.
CpuVectorFeatures DetectCpuVectorFeatures()
{
    return CpuVectorFeatures{false, false, false, false};
}

const Rgb24RowKernels *GetRgb24KernelsSse2()
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsSsse3()
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsAvx2()
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsAvx512()
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsSse2(YuvColourMode)
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsSsse3(YuvColourMode)
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsAvx2(YuvColourMode)
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsAvx512(YuvColourMode)
{
    return nullptr;
}
const Rgb24RowKernels *GetRgb24KernelsAvx512Streaming(YuvColourMode)
{
    return nullptr;
}
// Without streaming kernels there are no streamed writes to order.
void FenceStreamedRows()
{
}
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx2(YuvColourMode)
{
    return nullptr;
}
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512(YuvColourMode)
{
    return nullptr;
}
const Rgb24DeepRowKernels *GetRgb24DeepKernelsAvx512Streaming(YuvColourMode)
{
    return nullptr;
}

#endif
