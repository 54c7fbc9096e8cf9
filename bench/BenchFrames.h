// BenchFrames.h - frames and images for the conversion benchmarks, shared by the Google
// Benchmark driver (native) and the plain timing driver (native and Windows), so that both
// measure the same work.
#ifndef QRX_BENCH_BENCHFRAMES_H
#define QRX_BENCH_BENCHFRAMES_H

#include "InterleavedRounds.h"
#include "Rgb24Converter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A frame of the layout (bytes of natural-looking video: smooth luma, slowly varying chroma)
// and its image buffer. A cold set holds enough copies of both to overflow every cache level,
// and the benchmark walks through them, so each conversion reads and writes main memory.
class CBenchFrames
{
public:
    CBenchFrames(InputFormatCode code, int32_t nWidth, int32_t nHeight, bool bCold);

    InputFormatCode Code() const
    {
        return m_code;
    }
    int32_t Width() const
    {
        return m_nWidth;
    }
    int32_t Height() const
    {
        return m_nHeight;
    }
    uint32_t FrameBytes() const
    {
        return m_cbFrame;
    }
    uint32_t ImageBytes() const
    {
        return m_cbImage;
    }
    size_t Copies() const
    {
        return m_nCopies;
    }
    const uint8_t *Frame(size_t i) const
    {
        return &m_abFrames[(i % m_nCopies) * m_cbFrame];
    }
    uint8_t *Image(size_t i)
    {
        return &m_abImages[(i % m_nCopies) * m_cbImage];
    }

private:
    InputFormatCode m_code;
    int32_t m_nWidth, m_nHeight;
    uint32_t m_cbFrame, m_cbImage;
    size_t m_nCopies;
    std::vector<uint8_t> m_abFrames, m_abImages;
};

// The conversion of a 1-frame set's layout in mode against memcpy of its image, in interleaved
// rounds of 3 calls each (InterleavedRounds.h): the conversion's median ms per call and the
// per-round ratio of its time to memcpy's.
struct AgainstMemcpy
{
    double ms;
    RoundSpread ratio;
    uint32_t cbFrame, cbImage;
};
AgainstMemcpy TimeAgainstMemcpy(InputFormatCode code, YuvColourMode mode, int32_t nWidth, int32_t nHeight, bool bCold,
                                int nRounds);

// The name of a layout in benchmark names: "yuy2", "yv12", "nv12", "rgb565" and so on.
const char *BenchLayoutName(InputFormatCode code);

// The bytes that together overflow the caches of any machine we benchmark on.
const size_t COLD_SET_BYTES = size_t(192) << 20;

#endif // QRX_BENCH_BENCHFRAMES_H
