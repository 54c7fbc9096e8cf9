// Rgb24Converter.h - turning a captured frame into the snapshot image.
//
// The snapshot image, as the application receives it: width x height pixels of 3 bytes (blue,
// green, red), rows of exactly width x 3 bytes one after the other, no header, no padding. From
// YUV frames (YUY2, YV12, NV12, I420, UYVY, YVYU, Y800, and the capture cards' P010, P210, Y210,
// v210, AYUV, HDYC) the image is bottom-up (its first row is the frame's last row, since those
// frames are stored top row first); from RGB frames (RGB24,
// RGB32, ARGB32, RGB565, RGB555) it keeps the frame's row order.
//
// A converter decodes YUV colour in one mode (YuvColourMode.h), fixed when it is made. The
// default, "as specified", is full-range BT.601 in 16.16 fixed point with the chroma zero point
// at 127.5, clamped through a table; the other modes follow a standard's matrix and range. The
// table routines ConvertYUY2ToRGB24 and ConvertYV12ToRGB24 are the reference and the portable
// path: per pixel they use table reads, additions and shifts only. Every YUV layout goes through
// the same per-pixel step of the mode. Grey (Y800) pixels take B = G = R: Y itself in "as
// specified" and the full-range modes, and in the limited-range modes the mode's colour of Y
// with neutral chroma (U = V = 128), which spreads luma 16..235 over 0..255.
// The 10-bit layouts go through YuvColourMode.h's 10-bit formula, all ten bits of each sample
// in the matrix; AYUV (8-bit 4:4:4) and HDYC (UYVY's bytes) through the 8-bit step.
// 16-bit RGB expands 5 and 6 bits by repeating their top bits (v << 3 | v >> 2, v << 2 | v >> 4).
// ConvertFrameToRgb24 hands the bulk of each row to a vector path picked by the CPU's features;
// every vector path gives exactly the bytes of the table routines, for every input, in every
// mode.
//
// Platform-free: no Windows headers, so it builds and is tested natively too.
#ifndef QRX_VIDEO_RGB24CONVERTER_H
#define QRX_VIDEO_RGB24CONVERTER_H

#include "Rgb24RowWalk.h"
#include "VideoFormat.h"
#include "YuvColourMode.h"

#include <cstdint>

struct Rgb24RowKernels;
struct Rgb24DeepRowKernels;

// The code paths that can convert the bulk of a row. The table path is always there.
enum Rgb24VectorPath
{
    RGB24_PATH_TABLE = 0,
    RGB24_PATH_SSE2 = 1,
    RGB24_PATH_SSSE3 = 2,
    RGB24_PATH_AVX2 = 3,
    RGB24_PATH_AVX512 = 4, // BGR24 rows of the YUV layouts; the rest as on the AVX2 path
};
// Every path is a value below this: loops over the paths go up to it.
const int32_t RGB24_PATH_COUNT = 5;

class CRgb24Converter
{
public:
    CRgb24Converter(); // "as specified"
    // A value outside the modes gives "as specified".
    explicit CRgb24Converter(YuvColourMode mode);
    CRgb24Converter(const CRgb24Converter &) = delete; // m_pClip points into this object
    CRgb24Converter &operator=(const CRgb24Converter &) = delete;

    // Fills the colour tables of the converter's mode and the clamp table and sets m_pClip. The
    // constructor calls it.
    void BuildConversionTables();

    YuvColourMode ColourMode() const
    {
        return m_nColourMode;
    }

    // The table routines. nStride is the row length, nRows the row count and nWidth the visible
    // width, in pixels and rows. Each image row holds min(nWidth, nStride) pixels, written from
    // the start of pDst with no gap between rows: nRows x min(nWidth, nStride) x 3 bytes in all.
    // With bFlip set the first image row comes from the last frame row. The caller guarantees
    // the frame and the image hold what the geometry asks for (ConvertFrameToRgb24 checks it).
    //
    // YUY2: rows of 2 x nStride bytes, 4 bytes (Y0, U, Y1, V) for each two pixels; the row
    // length should be even, or the last pixel of a full-width row takes its V from beyond it.
    void ConvertYUY2ToRGB24(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth,
                            bool bFlip) const;
    // YV12: the Y plane (nRows rows of nStride bytes), then the V plane, then the U plane, each
    // chroma plane nStride x nRows / 4 bytes with rows of nStride / 2 bytes. For an odd row length
    // or row count some pixels have no chroma byte of their own inside the plane; they take the
    // nearest one (the last byte of the chroma row, the last whole chroma row of the plane), so
    // that no plane is read past its end. A frame without one whole chroma row (row length below
    // 2, or one row) has no colour to give: nothing is written.
    void ConvertYV12ToRGB24(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth,
                            bool bFlip) const;

    // The snapshot step, bounds-checked: converts the frame (cbFrame bytes at pFrame) of the
    // given layout and geometry into the image, exactly nWidth x nHeight x 3 bytes at pImage.
    // YUV frames are flipped (the table routines above with bFlip set); RGB32 and ARGB32 frames
    // lose the fourth byte of every pixel; RGB24 pixels are copied. RGB frames are read row by
    // row with their real row pitch: nStride x 4 bytes for RGB32 and ARGB32, nStride x 3 or
    // nStride x 2 padded to a multiple of 4 for RGB24 and the 16-bit layouts; only the visible
    // width of each row reaches the image.
    //
    // The other YUV layouts follow the rules of the two above: UYVY and YVYU rows are YUY2's,
    // their bytes in another order; I420 is YV12 with the U plane first; NV12's pair plane has
    // rows of nStride bytes, one for two luma rows, and pixels past its last whole pair or row
    // take the nearest one, as in YV12. In the packed 4:2:2 layouts (YUY2, UYVY, YVYU) the last
    // pixel of a row of odd length takes its missing chroma byte from the bytes that follow the
    // row, so a full-width odd row reads up to 2 bytes past it: into the next row, or, for the
    // last row, past the frame unless the frame holds them. HDYC is UYVY.
    //
    // The capture cards' layouts, each sample of the 10-bit ones being the top 10 bits of its
    // 16-bit word (P010, P210, Y210) or bits 0-9, 10-19, 20-29 of a 32-bit word (v210): P010 is
    // NV12 with words (pair plane rows of 2 x nStride bytes, half as many as luma rows), P210 the
    // same with a pair row for every luma row, Y210 YUY2 with words, and these three give a pixel
    // past the row's last whole pair (an odd row length's last one) that pair's chroma, so that
    // nothing past a row is read. v210 rows hold 16 bytes for each 6 pixels, padded to 128 bytes,
    // its samples in the order U Y V Y; a row's last group holds the chroma of every pixel in it.
    // AYUV rows are 4 x nStride bytes; each pixel's four bytes must be in the frame.
    //
    // Returns false and leaves the image untouched when:
    //  - a pointer is null, the code is not a layout above, or a size is not positive;
    //  - the visible width exceeds the row length (the rows do not hold the visible pixels);
    //  - nWidth x nHeight x 3 exceeds cbImage (bytes of pImage past the image are never written);
    //  - the frame is shorter than the bytes the geometry reads (FrameBytesRead): a short frame
    //    fails as a whole rather than giving a partly stale image;
    //  - YV12, I420, NV12 or P010 without one whole chroma row or pair (row length below 2, or a
    //    single row), P210 or Y210 with a row length below 2.
    bool ConvertFrameToRgb24(InputFormatCode code, int32_t nStride, int32_t nWidth, int32_t nHeight,
                             const uint8_t *pFrame, uint32_t cbFrame, uint8_t *pImage, uint32_t cbImage) const;

    // Bytes from the start of a frame that ConvertFrameToRgb24 reads for this geometry; 0 when
    // it refuses the geometry. The last row is read only as far as its visible pixels.
    static uint32_t FrameBytesRead(InputFormatCode code, int32_t nStride, int32_t nWidth, int32_t nHeight);

    // The vector path in use; a new converter takes the best one the CPU offers. Choosing a path
    // the CPU or the build lacks fails and keeps the current one.
    Rgb24VectorPath ActiveVectorPath() const
    {
        return m_nVectorPath;
    }
    bool UseVectorPath(Rgb24VectorPath path);
    static bool IsVectorPathAvailable(Rgb24VectorPath path);
    static Rgb24VectorPath BestVectorPath();
    // "table", "sse2", "ssse3", "avx2", "avx512"; "?" for a value outside the paths.
    static const char *VectorPathName(Rgb24VectorPath path);
    // The row kernels of the active path in the converter's colour mode; null on the table path.
    const Rgb24RowKernels *Kernels() const
    {
        return m_pKernels;
    }
    // The order the vector paths' walks read a YUV frame's rows in (the image is the same bytes
    // either way): by default the one measured faster (docs/colour.md), backwards, and forwards
    // where the image is written with streaming stores; or all forwards or all backwards, for the
    // benchmarks that compare them.
    enum RowOrderChoice
    {
        ROWS_MEASURED_FASTER = 0,
        ROWS_FORWARDS = 1,
        ROWS_BACKWARDS = 2,
    };
    void UseRowOrder(RowOrderChoice choice)
    {
        m_nRowOrder = choice;
    }
    // How many pixels of a row the YUY2, UYVY and HDYC walks convert between two bursts of
    // prefetches of the coming row: PREFETCH_SPAN_PIXELS by default (measured faster from main
    // memory, docs/colour.md), 0 for the whole coming row before each row (the other walks' way),
    // for the benchmark that compares them.
    static const uint32_t PREFETCH_SPAN_PIXELS = 128;
    void UsePrefetchSpan(uint32_t nPixels)
    {
        m_nPrefetchSpan = nPixels;
    }
    // Whether an image of STREAM_MIN_IMAGE_BYTES or more whose rows all start 16-byte aligned is
    // written with streaming stores on the AVX-512 path, its frame read forwards (measured faster
    // from main memory, docs/colour.md): on by default; off for the benchmark that compares them.
    // YUY2, UYVY, HDYC, YVYU, YV12, I420, NV12, P010, P210, Y210 and AYUV; the same bytes either way.
    static constexpr uint32_t STREAM_MIN_IMAGE_BYTES = 2u << 20;
    void UseStreamingStores(bool bUse)
    {
        m_bStreamImages = bUse;
    }
    // Whether the YV12, I420 and NV12 walks that stream their image convert the two rows of each
    // chroma row in one step (the chroma read once for both): on by default (measured faster
    // from main memory, docs/colour.md); off for the benchmark that compares them.
    void UsePairedRows(bool bUse)
    {
        m_bPairRows = bUse;
    }
    // An RGB32 row to BGR24 (the fourth byte of each pixel dropped), on the active path: the
    // conversion's RGB32 and ARGB32 rows and the image step's.
    void NarrowRgb32Row(const uint8_t *pIn, uint8_t *pOut, uint32_t nPixels) const;

protected:
    // "As specified" and full range: offsets in whole units and green terms in 16.16. Limited
    // range: the terms of YuvColourMode.h's formula, offsets in 1/64 units and green terms in
    // 1/2^14 units.
    int32_t m_aCrToR[256];   // red offset, by V
    int32_t m_aCbToG[256];   // green term, by U, not shifted, carries the start value
    int32_t m_aCrToG[256];   // green term, by V, not shifted ("as specified": carries the one half)
    int32_t m_aCbToB[256];   // blue offset, by U
    int32_t m_aYToLuma[256]; // luma, by Y (limited range: in 1/64 units)
    uint8_t m_abClip[768];   // 256 zeros, the identity, 256 times 255
    uint8_t m_abGrey[256];   // a grey (Y800) pixel's value, by Y
    const uint8_t *m_pClip;  // m_abClip + 256: m_pClip[v] is v clamped to 0..255, v in -256..511

private:
    void PutPixel(uint8_t *pDst, int nY, int nU, int nV) const
    {
        if (!m_bScaledLuma)
        {
            pDst[0] = m_pClip[nY + m_aCbToB[nU]];
            pDst[1] = m_pClip[nY + ((m_aCbToG[nU] + m_aCrToG[nV]) >> 16)];
            pDst[2] = m_pClip[nY + m_aCrToR[nV]];
            return;
        }
        // The sums reach below -256 and above 511 units: clamped by comparison, not the table.
        const int32_t nLuma = m_aYToLuma[nY];
        pDst[0] = ClampToByte((nLuma + m_aCbToB[nU]) >> 6);
        pDst[1] = ClampToByte((nLuma + ((m_aCbToG[nU] + m_aCrToG[nV]) >> 8)) >> 6);
        pDst[2] = ClampToByte((nLuma + m_aCrToR[nV]) >> 6);
    }
    // A 10-bit pixel, samples 0..1023 (YuvColourMode.h's 10-bit formula).
    void PutPixel10(uint8_t *pDst, int32_t nY, int32_t nU, int32_t nV) const
    {
        const Deep10Constants &k = m_deep;
        const int32_t nLuma = k.nLumaGain ? (nY * k.nLumaGain) >> 10 : nY * 16;
        pDst[0] = ClampToByte((nLuma + ((k.nCbToB * nU + k.nBStart) >> k.nShift)) >> 6);
        pDst[1] = ClampToByte((nLuma + ((k.nCbToG * nU + k.nCrToG * nV + k.nGStart) >> k.nShift)) >> 6);
        pDst[2] = ClampToByte((nLuma + ((k.nCrToR * nV + k.nRStart) >> k.nShift)) >> 6);
    }
    void PutGrey(uint8_t *pDst, int nY) const
    {
        pDst[0] = pDst[1] = pDst[2] = m_abGrey[nY];
    }
    static uint8_t ClampToByte(int32_t v)
    {
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    void ConvertYUY2Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    // YV12 (bUFirst false) and I420 (true), flipped, through the kernels when there are any.
    void ConvertThreePlaneRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth,
                               bool bUFirst) const;
    void ConvertThreePlaneTable(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth,
                                bool bUFirst, bool bFlip) const;

    // The layouts beyond the four (Rgb24Layouts.cpp); the geometry is checked by the caller.
    bool ConvertOtherLayout(InputFormatCode code, uint32_t nStride, uint32_t nWidth, uint32_t nHeight,
                            const uint8_t *pFrame, uint8_t *pImage) const;
    void ConvertPackedRows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                           uint32_t nWidth) const;
    void ConvertNv12Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    void ConvertGreyRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    void ConvertRgb16Rows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows,
                          uint32_t nWidth) const;
    // The kernels a walk writes this image through and the order it reads the frame's rows in;
    // bStreamed when the kernels are the streaming ones (the walk then fences them at its end).
    template <class Kernels> struct KernelWalk
    {
        const Kernels *pKernels;
        RowOrder order;
        bool bStreamed;
    };
    // The streaming kernels (and the forward order) for a layout that streams and an image that
    // fits them, else the ordinary ones.
    template <class Kernels>
    KernelWalk<Kernels> ChooseWalk(bool bLayoutStreams, const Kernels *pOrdinary, const Kernels *pStreaming,
                                   const uint8_t *pImage, uint32_t nWidth, uint32_t nRows) const
    {
        if (bLayoutStreams && pStreaming && StreamsImage(pImage, nWidth, nRows))
            return KernelWalk<Kernels>{pStreaming, OrderOfRows(nRows, true), true};
        return KernelWalk<Kernels>{pOrdinary, OrderOfRows(nRows), false};
    }
    using ImageWalk = KernelWalk<Rgb24RowKernels>;
    ImageWalk WalkFor(InputFormatCode code, const uint8_t *pImage, uint32_t nWidth, uint32_t nRows) const;
    // The same for the walks through the deep kernels (Rgb24Deep.cpp); pKernels null where the
    // path has none.
    using DeepImageWalk = KernelWalk<Rgb24DeepRowKernels>;
    DeepImageWalk DeepWalkFor(InputFormatCode code, const uint8_t *pImage, uint32_t nWidth, uint32_t nRows) const;
    // Whether this image is large enough and its rows aligned for the streaming kernels.
    bool StreamsImage(const uint8_t *pImage, uint32_t nWidth, uint32_t nRows) const
    {
        return m_bStreamImages && (reinterpret_cast<uintptr_t>(pImage) & 15) == 0 && nWidth % 16 == 0 &&
               uint64_t(nWidth) * nRows * 3 >= STREAM_MIN_IMAGE_BYTES;
    }
    RowOrder OrderOfRows(uint32_t nRows, bool bStreamed = false) const
    {
        const bool bForwards = m_nRowOrder == ROWS_MEASURED_FASTER ? bStreamed : m_nRowOrder == ROWS_FORWARDS;
        return RowOrder{nRows, bForwards};
    }
    static uint64_t OtherLayoutBytesRead(InputFormatCode code, uint64_t nStride, uint64_t nWidth, uint64_t nHeight);
    // The capture cards' layouts (Rgb24Deep.cpp), HDYC excepted (it is UYVY).
    bool ConvertDeepLayout(InputFormatCode code, uint32_t nStride, uint32_t nWidth, uint32_t nHeight,
                           const uint8_t *pFrame, uint8_t *pImage) const;
    void ConvertWordPairRows(InputFormatCode code, const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride,
                             uint32_t nRows, uint32_t nWidth) const;
    void ConvertY210Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    void ConvertV210Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    void ConvertAyuvRows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    static uint64_t DeepLayoutBytesRead(InputFormatCode code, uint64_t nStride, uint64_t nWidth, uint64_t nHeight);

    YuvColourMode m_nColourMode;
    bool m_bScaledLuma; // limited range: luma in 1/64 units, by m_aYToLuma
    Rgb24VectorPath m_nVectorPath;
    const Rgb24RowKernels *m_pKernels; // null for the table path
    Deep10Constants m_deep;            // the mode's 10-bit formula
    const Rgb24DeepRowKernels *m_pDeepKernels; // null where the path has none
    const Rgb24DeepRowKernels *m_pDeepStreamKernels; // the AVX-512 path's streaming deep rows, else null
    RowOrderChoice m_nRowOrder;
    uint32_t m_nPrefetchSpan;
    const Rgb24RowKernels *m_pStreamKernels; // the AVX-512 path's streaming rows, else null
    bool m_bStreamImages;
    bool m_bPairRows;
};

#endif // QRX_VIDEO_RGB24CONVERTER_H
