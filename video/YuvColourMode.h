// YuvColourMode.h - how the conversion decodes YUV colour: the matrix and the range, and the
// integer constants of each mode.
//
// "As specified" is the conversion's original decoding (full-range BT.601 with the chroma zero
// at 127.5, CRgb24Converter's own tables) and stays the default. Every other mode decodes by the
// standard's matrix (BT.601, BT.709 or BT.2020 non-constant luminance) in limited range (luma
// 16-235, chroma 16-240 around 128) or full range (everything 0-255, chroma around 128), with the
// constants below and this arithmetic, per pixel, in 32-bit integers (>> is an arithmetic shift,
// clamp() limits to 0..255):
//
//   limited range                                               luma L in 1/64 steps
//   L = (Y * nLumaGain) >> 8
//   B = clamp((L + ((2 * nCbToB * U + nBStart) >> 8)) >> 6)
//   G = clamp((L + ((2 * nCbToG * U + 2 * nCrToG * V + nGStart) >> 8)) >> 6)
//   R = clamp((L + ((2 * nCrToR * V + nRStart) >> 8)) >> 6)
//
//   full range                                                  luma is Y itself
//   B = clamp(Y + ((4 * nCbToB * U + nBStart) >> 16))
//   G = clamp(Y + ((4 * nCbToG * U + 4 * nCrToG * V + nGStart) >> 16))
//   R = clamp(Y + ((4 * nCrToR * V + nRStart) >> 16))
//
// The chroma steps are the standard's coefficients c = 2(1 - Kb), -2 Kb (1 - Kb) / Kg,
// -2 Kr (1 - Kr) / Kg, 2(1 - Kr) in fixed point: round(2^13 x c x 255/224) in limited range,
// round(2^14 x c) in full range. nLumaGain is round(2^14 x 255/219) (2^14, unused, in full range).
// Each start value moves U and V to be centred on 128 (-256, or -512, times the channel's chroma
// steps, exactly, so that neutral grey gets no colour) and adds one half for rounding to the
// nearest byte (2^13, or 2^15); limited range also moves luma down by 16 (-16 x nLumaGain) and adds
// 2^7 for the luma step that the first shift loses on average (the bias that the exhaustive
// comparison with the real-valued formulas found best; for full range, none).
//
// These steps suit the vector paths: every sum fits a 32-bit multiply-add of 16-bit chroma, the
// shift by 8 or 16 is a byte shuffle of it, and luma plus a chroma term is a 16-bit add (limited
// range: saturating, where the result clamps anyway) before the unsigned pack to bytes clamps.
// Full range is the original tables' arithmetic with other constants. docs/colour.md gives the
// constants, test vectors and the measured accuracy against the real-valued formulas.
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
    {19077, 16525, -3209, -6660, 13075, -4527312, 2229552, -3644112},    // BT.601 limited
    {16384, 29032, -5638, -11700, 22970, -14831616, 8909824, -11727872}, // BT.601 full
    {19077, 17305, -1747, -4366, 14686, -4726992, 1268016, -4056528},    // BT.709 limited
    {16384, 30402, -3069, -7670, 25802, -15533056, 5531136, -13177856},  // BT.709 full
    {19077, 17545, -1535, -5328, 13752, -4788432, 1460016, -3817424},    // BT.2020 limited
    {16384, 30825, -2696, -9361, 24160, -15749632, 6205952, -12337152},  // BT.2020 full
};

// The 10-bit layouts (P010, P210, Y210, v210) in every mode: samples y, u, v of 0..1023 go into
// the matrix whole (their two low bits are not dropped first), in 32-bit integers:
//
//   L = nLumaGain ? (y * nLumaGain) >> 10 : 16 * y               luma in 1/64 steps of a byte
//   B = clamp((L + ((nCbToB * u + nBStart) >> nShift)) >> 6)
//   G = clamp((L + ((nCbToG * u + nCrToG * v + nGStart) >> nShift)) >> 6)
//   R = clamp((L + ((nCrToR * v + nRStart) >> nShift)) >> 6)
//
// The steps and start values are the 8-bit ones scaled by the two extra bits: "as specified" its
// tables' 16.16 steps with 4 x their start values and nShift 12; full range the mode's steps
// and start values with nShift 10; limited range its steps, 2 x its start values, nShift 9 and
// its luma gain. So the rounding is the 8-bit formula's: each sum is floored once in 1/64 steps
// and once to the byte, the half for rounding to nearest being in the start values, and a 10-bit
// frame whose samples are 4 x an 8-bit frame's gives exactly that frame's bytes.
struct Deep10Constants
{
    int32_t nLumaGain; // 0: luma is 16 x y
    int32_t nCbToB, nCbToG, nCrToG, nCrToR;
    int32_t nBStart, nGStart, nRStart;
    int32_t nShift;
};

constexpr Deep10Constants Deep10ConstantsOf(YuvColourMode mode)
{
    return mode == YUV_COLOUR_AS_SPECIFIED
               ? Deep10Constants{0, 116130, -22554, -46802, 91882, 4 * -14773807, 4 * 8875658, 4 * -11682187, 12}
           : YUV_MATRIX_CONSTANTS[mode].nLumaGain == 16384
               ? Deep10Constants{0,
                                 YUV_MATRIX_CONSTANTS[mode].nCbToB,
                                 YUV_MATRIX_CONSTANTS[mode].nCbToG,
                                 YUV_MATRIX_CONSTANTS[mode].nCrToG,
                                 YUV_MATRIX_CONSTANTS[mode].nCrToR,
                                 YUV_MATRIX_CONSTANTS[mode].nBStart,
                                 YUV_MATRIX_CONSTANTS[mode].nGStart,
                                 YUV_MATRIX_CONSTANTS[mode].nRStart,
                                 10}
               : Deep10Constants{YUV_MATRIX_CONSTANTS[mode].nLumaGain,
                                 YUV_MATRIX_CONSTANTS[mode].nCbToB,
                                 YUV_MATRIX_CONSTANTS[mode].nCbToG,
                                 YUV_MATRIX_CONSTANTS[mode].nCrToG,
                                 YUV_MATRIX_CONSTANTS[mode].nCrToR,
                                 2 * YUV_MATRIX_CONSTANTS[mode].nBStart,
                                 2 * YUV_MATRIX_CONSTANTS[mode].nGStart,
                                 2 * YUV_MATRIX_CONSTANTS[mode].nRStart,
                                 9};
}

// False for values outside the enumeration.
bool IsYuvColourMode(int32_t nMode);

// The standard's mode; "as specified" when either part is NONE.
YuvColourMode YuvColourModeOf(YuvMatrix matrix, YuvRange range);
YuvMatrix MatrixOfMode(YuvColourMode mode);
YuvRange RangeOfMode(YuvColourMode mode);

// A short name ("bt709-limited", "as-specified"); "?" for a value outside the enumeration.
const char *YuvColourModeName(YuvColourMode mode);

#endif // QRX_VIDEO_YUVCOLOURMODE_H
