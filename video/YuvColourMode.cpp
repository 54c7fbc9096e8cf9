/*
 * Translates between a colour mode and its matrix, range and name through one constant table.
 * Lookups by mode check the value and then use it as the index, while YuvColourModeOf searches the
 * rows for a matching pair.
 */
#include "YuvColourMode.h"

namespace
{
struct ModeParts
{
    YuvColourMode mode;
    YuvMatrix matrix;
    YuvRange range;
    const char *name;
};

const ModeParts MODES[YUV_COLOUR_MODE_COUNT] = {
    {YUV_COLOUR_AS_SPECIFIED, YUV_MATRIX_NONE, YUV_RANGE_NONE, "as-specified"},
    {YUV_COLOUR_BT601_LIMITED, YUV_MATRIX_BT601, YUV_RANGE_LIMITED, "bt601-limited"},
    {YUV_COLOUR_BT601_FULL, YUV_MATRIX_BT601, YUV_RANGE_FULL, "bt601-full"},
    {YUV_COLOUR_BT709_LIMITED, YUV_MATRIX_BT709, YUV_RANGE_LIMITED, "bt709-limited"},
    {YUV_COLOUR_BT709_FULL, YUV_MATRIX_BT709, YUV_RANGE_FULL, "bt709-full"},
    {YUV_COLOUR_BT2020_LIMITED, YUV_MATRIX_BT2020, YUV_RANGE_LIMITED, "bt2020-limited"},
    {YUV_COLOUR_BT2020_FULL, YUV_MATRIX_BT2020, YUV_RANGE_FULL, "bt2020-full"},
};
} // namespace

bool IsYuvColourMode(int32_t nMode)
{
    return nMode >= 0 && nMode < YUV_COLOUR_MODE_COUNT;
}

YuvColourMode YuvColourModeOf(YuvMatrix matrix, YuvRange range)
{
    for (const ModeParts &m : MODES)
        if (m.matrix == matrix && m.range == range)
            return m.mode;
    // Reached when no row has the pair, for example a real matrix with YUV_RANGE_NONE.
    return YUV_COLOUR_AS_SPECIFIED;
}

YuvMatrix MatrixOfMode(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? MODES[mode].matrix : YUV_MATRIX_NONE;
}

YuvRange RangeOfMode(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? MODES[mode].range : YUV_RANGE_NONE;
}

const char *YuvColourModeName(YuvColourMode mode)
{
    return IsYuvColourMode(mode) ? MODES[mode].name : "?";
}
