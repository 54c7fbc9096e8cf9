// Rgb24Converter.h - turning a captured frame into the snapshot image.
//
// The snapshot image, as the application receives it: width x height pixels of 3 bytes (blue,
// green, red), rows of exactly width x 3 bytes one after the other, no header, no padding. From
// YUY2 and YV12 frames the image is bottom-up (its first row is the frame's last row, since those
// frames are stored top row first); from RGB32 and RGB24 frames it keeps the frame's row order.
//
// A converter decodes YUV colour in one mode (YuvColourMode.h), fixed when it is made. The
// default, "as specified", is full-range BT.601 in 16.16 fixed point with the chroma zero point
// at 127.5, clamped through a table; the other modes follow a standard's matrix and range. The
// table routines ConvertYUY2ToRGB24 and ConvertYV12ToRGB24 are the reference and the portable
// path: per pixel they use table reads, additions and shifts only. ConvertFrameToRgb24 hands the
// bulk of each row to a vector path picked by the CPU's features; every vector path gives
// exactly the bytes of the table routines, for every input, in every mode.
//
// Platform-free: no Windows headers, so it builds and is tested natively too.
#ifndef QRX_VIDEO_RGB24CONVERTER_H
#define QRX_VIDEO_RGB24CONVERTER_H

#include "VideoFormat.h"
#include "YuvColourMode.h"

#include <cstdint>

struct Rgb24RowKernels;

// The code paths that can convert the bulk of a row. The table path is always there.
enum Rgb24VectorPath
{
    RGB24_PATH_TABLE = 0,
    RGB24_PATH_SSE2 = 1,
    RGB24_PATH_SSSE3 = 2,
    RGB24_PATH_AVX2 = 3,
};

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
    // YUY2 and YV12 frames are flipped (the table routines above with bFlip set); RGB32 frames
    // lose the fourth byte of every pixel; RGB24 pixels are copied. RGB frames are read row by
    // row with their real row pitch: nStride x 4 bytes for RGB32, nStride x 3 padded to a
    // multiple of 4 for RGB24; only the visible width of each row reaches the image.
    //
    // Returns false and leaves the image untouched when:
    //  - a pointer is null, the code is not one of the four layouts, or a size is not positive;
    //  - the visible width exceeds the row length (the rows do not hold the visible pixels);
    //  - nWidth x nHeight x 3 exceeds cbImage (bytes of pImage past the image are never written);
    //  - the frame is shorter than the bytes the geometry reads (FrameBytesRead): a short frame
    //    fails as a whole rather than giving a partly stale image;
    //  - YUY2 with an odd row length (its last two pixels have no V byte);
    //  - YV12 without one whole chroma row (row length below 2, or a single row).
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
    static uint8_t ClampToByte(int32_t v)
    {
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    void ConvertYUY2Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;
    void ConvertYV12Rows(const uint8_t *pSrc, uint8_t *pDst, uint32_t nStride, uint32_t nRows, uint32_t nWidth) const;

    YuvColourMode m_nColourMode;
    bool m_bScaledLuma; // limited range: luma in 1/64 units, by m_aYToLuma
    Rgb24VectorPath m_nVectorPath;
    const Rgb24RowKernels *m_pKernels; // null for the table path
};

#endif // QRX_VIDEO_RGB24CONVERTER_H
