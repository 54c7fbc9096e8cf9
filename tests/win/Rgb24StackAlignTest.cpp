// The vector row kernels entered with every stack alignment Windows allows: 4-byte steps on
// 32-bit Windows, 16-byte steps on 64-bit Windows. GCC for mingw may take a stack slot for a
// 256-bit or 512-bit value as 32- or 64-byte aligned when Windows gives it only 16 or 4 bytes; an
// aligned move there faults. Each kernel must give the table routines' bytes from every such entry.
#include "Rgb24Converter.h"
#include "Rgb24Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

// Calls fn(ctx) with the stack pointer moved offset bytes below a 64-byte boundary.
extern "C" void CallOnShiftedStack(void (*fn)(void *), void *ctx,
                                   uintptr_t offset) __asm__("qrx_call_on_shifted_stack");

#if defined(__i386__)
__asm__(".text\n"
        ".globl qrx_call_on_shifted_stack\n"
        "qrx_call_on_shifted_stack:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    andl $-64, %esp\n"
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
        "    andq $-64, %rsp\n"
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
    const uint8_t *pYuy2, *pUyvy;
    const uint8_t *pY, *pU, *pV, *pUV;
    uint8_t *pOutYuy2, *pOutUyvy, *pOutYv12, *pOutNv12;
    uint32_t nPixels;
    uint32_t nDoneYuy2, nDoneUyvy, nDoneYv12, nDoneNv12;
    // The repacking helper: YUY2 order swapped to YVYU's and back.
    uint8_t *pSwappedBack;
    uint32_t nDoneSwapBack;
    // YVYU's own row, where the path has one (YUY2's bytes with U and V swapped).
    const uint8_t *pYvyu;
    uint8_t *pOutYvyu;
    uint32_t nDoneYvyu;
};

void RunKernels(void *ctx)
{
    KernelRun *r = static_cast<KernelRun *>(ctx);
    r->nDoneYuy2 = r->pKernels->pfnYuy2Row(r->pYuy2, r->pOutYuy2, r->nPixels);
    r->nDoneUyvy = r->pKernels->pfnUyvyRow(r->pUyvy, r->pOutUyvy, r->nPixels);
    r->nDoneYv12 = r->pKernels->pfnYv12Row(r->pY, r->pU, r->pV, r->pOutYv12, r->nPixels);
    r->nDoneNv12 = r->pKernels->pfnNv12Row(r->pY, r->pUV, r->pOutNv12, r->nPixels);
    r->nDoneSwapBack = r->pKernels->pfnYvyuToYuy2(r->pYuy2, r->pSwappedBack, r->nPixels * 2);
    if (r->pKernels->pfnYvyuRow)
        r->nDoneYvyu = r->pKernels->pfnYvyuRow(r->pYvyu, r->pOutYvyu, r->nPixels);
}

TEST(Rgb24StackAlignment, KernelsRunFromEveryStackAlignment)
{
    const uint32_t W = 200, H = 2;
    std::mt19937 rng(29);
    std::vector<uint8_t> yuy2(W * 2), uyvy(W * 2), yvyu(W * 2), yv12(W * H + 2 * (W * H / 4)), pairs(W);
    for (auto &b : yuy2)
        b = uint8_t(rng());
    for (auto &b : yv12)
        b = uint8_t(rng());
    // UYVY: YUY2's bytes, each word's two swapped; NV12's pairs: YV12's first chroma rows.
    for (uint32_t i = 0; i < W * 2; ++i)
    {
        uyvy[i] = yuy2[i ^ 1];
        yvyu[i] = yuy2[i % 2 ? i ^ 2 : i];
    }
    const uint8_t *pV = yv12.data() + W * H, *pU = pV + W * H / 4;
    for (uint32_t i = 0; i < W / 2; ++i)
    {
        pairs[2 * i] = pU[i];
        pairs[2 * i + 1] = pV[i];
    }
    // One row each, through the table routines: YUY2 as a single row, YV12 as the first luma row
    // (with flip clear), whose chroma rows start the planes. UYVY, YVYU and NV12 give the same bytes.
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
                       {RGB24_PATH_AVX2, GetRgb24KernelsAvx2()},
                       {RGB24_PATH_AVX512, GetRgb24KernelsAvx512()},
                       {RGB24_PATH_AVX512, GetRgb24KernelsAvx512Streaming(YUV_COLOUR_AS_SPECIFIED)}};
    int ran = 0;
    for (const auto &p : paths)
    {
        if (!CRgb24Converter::IsVectorPathAvailable(p.path))
            continue;
        for (uintptr_t offset = 0; offset < 64; offset += STACK_STEP)
        {
            std::vector<uint8_t> outYuy2(W * 3), outUyvy(W * 3), outYv12(W * 3), outNv12(W * 3), swappedBack(W * 2),
                outYvyu(W * 3);
            KernelRun run = {p.pKernels,
                             yuy2.data(),
                             uyvy.data(),
                             yv12.data(),
                             pU,
                             pV,
                             pairs.data(),
                             outYuy2.data(),
                             outUyvy.data(),
                             outYv12.data(),
                             outNv12.data(),
                             W,
                             0,
                             0,
                             0,
                             0,
                             swappedBack.data(),
                             0,
                             yvyu.data(),
                             outYvyu.data(),
                             0};
            CallOnShiftedStack(RunKernels, &run, offset);
            ASSERT_GE(run.nDoneSwapBack, 2 * W - 32) << p.path;
            for (uint32_t i = 0; i < run.nDoneSwapBack; ++i)
                ASSERT_EQ(yuy2[i % 2 ? i ^ 2 : i], swappedBack[i]) << "path " << p.path << " offset " << offset;
            const struct
            {
                const char *name;
                uint32_t nDone;
                const std::vector<uint8_t> &expect, &out;
            } rows[] = {{"yuy2", run.nDoneYuy2, expectYuy2, outYuy2},
                        {"uyvy", run.nDoneUyvy, expectYuy2, outUyvy},
                        {"yv12", run.nDoneYv12, expectYv12, outYv12},
                        {"nv12", run.nDoneNv12, expectYv12, outNv12},
                        {"yvyu", run.nDoneYvyu, expectYuy2, outYvyu}};
            for (const auto &row : rows)
            {
                if (row.out.data() == outYvyu.data() && !p.pKernels->pfnYvyuRow)
                    continue;
                ASSERT_GE(row.nDone, 176u) << row.name << " path " << p.path;
                EXPECT_EQ(0, std::memcmp(row.expect.data(), row.out.data(), row.nDone * 3))
                    << row.name << " path " << p.path << " offset " << offset;
            }
            ++ran;
        }
    }
    std::printf("kernel runs from shifted stacks: %d\n", ran);
    EXPECT_GT(ran, 0);
}
} // namespace
