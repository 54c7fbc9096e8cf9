// YuvColourMode.h - how the conversion decodes YUV colour: the matrix and the range, and the
// integer constants of each mode.
//
// "As specified" is the conversion's original decoding (full-range BT.601 with the chroma zero
// at 127.5, CRgb24Converter's own tables) and stays the default. Every other mode decodes by the
// standard's matrix (BT.601, BT.709 or BT.2020 non-constant luminance) in limited range (luma
// 16-235, chroma 16-240 around 128) or full range (everything 0-255, chroma around 128), with the
// constants below and this arithmetic, per pixel, in 32-bit integers (>> is an arithmetic shift):
//
//   L = (Y * nLumaGain) >> 8                                    luma in 1/64 steps
//   B = clamp((L + ((2 * nCbToB * U + nBStart) >> 8)) >> 6)
//   G = clamp((L + ((2 * nCbToG * U + 2 * nCrToG * V + nGStart) >> 8)) >> 6)
//   R = clamp((L + ((2 * nCrToR * V + nRStart) >> 8)) >> 6)
//
// clamp() limits to 0..255. The gains are the standard's coefficients in fixed point: nLumaGain
// is round(2^14 x 255/219) in limited range and 2^14 in full range; the chroma steps are
// round(2^13 x c) with c = 2(1 - Kb), -2 Kb (1 - Kb) / Kg, -2 Kr (1 - Kr) / Kg, 2(1 - Kr), each
// times 255/224 in limited range. Each start value, in 1/2^14 steps, moves U and V to be centred on
// 128 (-256 times the chroma steps, exactly, so neutral grey gets no colour), moves luma down by 16
// in limited range (-16 x nLumaGain), and adds one half (2^13) for rounding to the nearest byte;
// limited-range modes add 2^7 more, for the luma step that the first shift loses on average (the
// bias that the exhaustive comparison with the real-valued formulas found best).
//
// These steps suit the vector paths: every sum fits a 32-bit multiply-add of 16-bit chroma, the
// middle shift is a byte shuffle of it, and L plus a chroma term is a saturating 16-bit add that
// clamps as the formula does. docs/colour.md gives the constants, test vectors and the measured
// accuracy against the real-valued formulas.
#ifndef QRX_VIDEO_YUVCOLOURMODE_H
#define QRX_VIDEO_YUVCOLOURMODE_H

#include <cstdint>

enum YuvColourMode : int32_t
{
    YUV_COLOUR_AS_SPECIFIED = 0,
    YUV_COLOUR_BT601_LIMITED = 1,
    YUV_COLOUR_BT601_FULL = 2,
    YUV_COLOUR_BT709_LIMITED = 3,
    YUV_COLOUR_BT709_FULL = 4,
    YUV_COLOUR_BT2020_LIMITED = 5,
    YUV_COLOUR_BT2020_FULL = 6,
};
const int32_t YUV_COLOUR_MODE_COUNT = 7;

// The parts of a mode, for modes that are a standard's matrix in a range.
enum YuvMatrix
{
    YUV_MATRIX_NONE = 0, // "as specified"
    YUV_MATRIX_BT601 = 1,
    YUV_MATRIX_BT709 = 2,
    YUV_MATRIX_BT2020 = 3,
};
enum YuvRange
{
    YUV_RANGE_NONE = 0, // "as specified"
    YUV_RANGE_LIMITED = 1,
    YUV_RANGE_FULL = 2,
};

struct YuvMatrixConstants
{
    int32_t nLumaGain;
    int16_t nCbToB, nCbToG, nCrToG, nCrToR;
    int32_t nBStart, nGStart, nRStart;
};

// By mode; the entry of "as specified" is unused (all zero): that mode has tables of its own.
constexpr YuvMatrixConstants YUV_MATRIX_CONSTANTS[YUV_COLOUR_MODE_COUNT] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {19077, 16525, -3209, -6660, 13075, -4527312, 2229552, -3644112}, // BT.601 limited
    {16384, 14516, -2819, -5850, 11485, -3707904, 2227456, -2931968}, // BT.601 full
    {19077, 17305, -1747, -4366, 14686, -4726992, 1268016, -4056528}, // BT.709 limited
    {16384, 15201, -1535, -3835, 12901, -3883264, 1382912, -3294464}, // BT.709 full
    {19077, 17545, -1535, -5328, 13752, -4788432, 1460016, -3817424}, // BT.2020 limited
    {16384, 15412, -1348, -4681, 12080, -3937280, 1551616, -3084288}, // BT.2020 full
};

// False for values outside the enumeration.
bool IsYuvColourMode(int32_t nMode);

// The standard's mode; "as specified" when either part is NONE.
YuvColourMode YuvColourModeOf(YuvMatrix matrix, YuvRange range);
YuvMatrix MatrixOfMode(YuvColourMode mode);
YuvRange RangeOfMode(YuvColourMode mode);

// A short name ("bt709-limited", "as-specified"); "?" for a value outside the enumeration.
const char *YuvColourModeName(YuvColourMode mode);

#endif // QRX_VIDEO_YUVCOLOURMODE_H
