// The vector row kernels entered with every stack alignment Windows allows: 4-byte steps on
// 32-bit Windows, 16-byte steps on 64-bit Windows. GCC for mingw may take a stack slot for a
// 256-bit value as 32-byte aligned when Windows gives it only 16 or 4 bytes; an aligned move
// there faults. Each kernel must give the table routines' bytes from every such entry.
#include "Rgb24Converter.h"
#include "Rgb24Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// Calls fn(ctx) with the stack pointer moved offset bytes below a 32-byte boundary.
extern "C" void CallOnShiftedStack(void (*fn)(void *), void *ctx, uintptr_t offset) __asm__("qrx_call_on_shifted_stack");

#if defined(__i386__)
__asm__(".text\n"
        ".globl qrx_call_on_shifted_stack\n"
        "qrx_call_on_shifted_stack:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    andl $-32, %esp\n"
        "    subl 16(%ebp), %esp\n"
        "    pushl 12(%ebp)\n"
        "    call *8(%ebp)\n"
        "    movl %ebp, %esp\n"
        "    popl %ebp\n"
        "    ret\n");
const uintptr_t STACK_STEP = 4;
#elif defined(__x86_64__)
__asm__(".text\n"
        ".globl qrx_call_on_shifted_stack\n"
        "qrx_call_on_shifted_stack:\n"
        "    pushq %rbp\n"
        "    movq %rsp, %rbp\n"
        "    andq $-32, %rsp\n"
        "    subq %r8, %rsp\n"
        "    subq $32, %rsp\n"
        "    movq %rcx, %rax\n"
        "    movq %rdx, %rcx\n"
        "    call *%rax\n"
        "    movq %rbp, %rsp\n"
        "    popq %rbp\n"
        "    ret\n");
const uintptr_t STACK_STEP = 16;
#endif

namespace
{
struct KernelRun
{
    const Rgb24RowKernels *pKernels;
    const uint8_t *pYuy2;
    const uint8_t *pY, *pU, *pV;
    uint8_t *pOutYuy2, *pOutYv12;
    uint32_t nPixels;
    uint32_t nDoneYuy2, nDoneYv12;
    // The repacking helpers: bytes swapped back and forth, pairs split.
    uint8_t *pSwapped, *pSwappedBack, *pSplitU, *pSplitV;
    uint32_t nDoneSwap, nDoneSwapBack, nDoneSplit;
};

void RunKernels(void *ctx)
{
    KernelRun *r = static_cast<KernelRun *>(ctx);
    r->nDoneYuy2 = r->pKernels->pfnYuy2Row(r->pYuy2, r->pOutYuy2, r->nPixels);
    r->nDoneYv12 = r->pKernels->pfnYv12Row(r->pY, r->pU, r->pV, r->pOutYv12, r->nPixels);
    r->nDoneSwap = r->pKernels->pfnUyvyToYuy2(r->pYuy2, r->pSwapped, r->nPixels * 2);
    r->nDoneSwapBack = r->pKernels->pfnYvyuToYuy2(r->pYuy2, r->pSwappedBack, r->nPixels * 2);
    r->nDoneSplit = r->pKernels->pfnSplitPairs(r->pYuy2, r->pSplitU, r->pSplitV, r->nPixels);
}

TEST(Rgb24StackAlignment, KernelsRunFromEveryStackAlignment)
{
    const uint32_t W = 200, H = 2;
    std::mt19937 rng(29);
    std::vector<uint8_t> yuy2(W * 2), yv12(W * H + 2 * (W * H / 4));
    for (auto &b : yuy2)
        b = uint8_t(rng());
    for (auto &b : yv12)
        b = uint8_t(rng());
    // One row each, through the table routines: YUY2 as a single row, YV12 as the first luma row
    // (with flip clear), whose chroma rows start the planes.
    CRgb24Converter conv;
    std::vector<uint8_t> expectYuy2(W * 3), expectYv12(W * H * 3);
    conv.ConvertYUY2ToRGB24(yuy2.data(), expectYuy2.data(), W, 1, W, false);
    conv.ConvertYV12ToRGB24(yv12.data(), expectYv12.data(), W, H, W, false);

    struct
    {
        Rgb24VectorPath path;
        const Rgb24RowKernels *pKernels;
    } const paths[] = {{RGB24_PATH_SSE2, GetRgb24KernelsSse2()},
                       {RGB24_PATH_SSSE3, GetRgb24KernelsSsse3()},
                       {RGB24_PATH_AVX2, GetRgb24KernelsAvx2()}};
    int ran = 0;
    for (const auto &p : paths)
    {
        if (!CRgb24Converter::IsVectorPathAvailable(p.path))
            continue;
        for (uintptr_t offset = 0; offset < 32; offset += STACK_STEP)
        {
            std::vector<uint8_t> outYuy2(W * 3), outYv12(W * 3), swapped(W * 2), swappedBack(W * 2), splitU(W),
                splitV(W);
            KernelRun run = {p.pKernels,
                             yuy2.data(),
                             yv12.data(),
                             yv12.data() + W * H + W * H / 4,
                             yv12.data() + W * H,
                             outYuy2.data(),
                             outYv12.data(),
                             W,
                             0,
                             0,
                             swapped.data(),
                             swappedBack.data(),
                             splitU.data(),
                             splitV.data(),
                             0,
                             0,
                             0};
            CallOnShiftedStack(RunKernels, &run, offset);
            ASSERT_GE(run.nDoneSwap, 2 * W - 32) << p.path;
            ASSERT_GE(run.nDoneSwapBack, 2 * W - 32) << p.path;
            ASSERT_GE(run.nDoneSplit, W - 32) << p.path;
            for (uint32_t i = 0; i < run.nDoneSwap; ++i)
                ASSERT_EQ(yuy2[i ^ 1], swapped[i]) << "path " << p.path << " offset " << offset << " byte " << i;
            for (uint32_t i = 0; i < run.nDoneSwapBack; ++i)
                ASSERT_EQ(yuy2[i % 2 ? i ^ 2 : i], swappedBack[i]) << "path " << p.path << " offset " << offset;
            for (uint32_t i = 0; i < run.nDoneSplit; ++i)
            {
                ASSERT_EQ(yuy2[2 * i], splitU[i]) << "path " << p.path << " offset " << offset;
                ASSERT_EQ(yuy2[2 * i + 1], splitV[i]) << "path " << p.path << " offset " << offset;
            }
            ASSERT_GE(run.nDoneYuy2, 176u) << p.path;
            ASSERT_GE(run.nDoneYv12, 176u) << p.path;
            EXPECT_EQ(0, std::memcmp(expectYuy2.data(), outYuy2.data(), run.nDoneYuy2 * 3))
                << "path " << p.path << " offset " << offset;
            EXPECT_EQ(0, std::memcmp(expectYv12.data(), outYv12.data(), run.nDoneYv12 * 3))
                << "path " << p.path << " offset " << offset;
            ++ran;
        }
    }
    std::printf("kernel runs from shifted stacks: %d\n", ran);
    EXPECT_GT(ran, 0);
}
} // namespace
