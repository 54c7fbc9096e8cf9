// "Auto": the colour information of VIDEOINFOHEADER2 blocks that carry, or do not carry, each
// range and matrix, and the mode it resolves to with each fallback.
#include "ColourInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// A VIDEOINFOHEADER2 block with the given control flags, in a buffer of exactly cb bytes.
std::vector<uint8_t> Block(uint32_t flags, uint32_t cb = VIDEOINFOHEADER2_BYTES)
{
    std::vector<uint8_t> b(cb, 0);
    if (cb >= CONTROL_FLAGS_OFFSET + 4)
        std::memcpy(&b[CONTROL_FLAGS_OFFSET], &flags, 4);
    return b;
}

uint32_t Flags(uint32_t range, uint32_t matrix)
{
    return 0x01 | AMCONTROL_COLORINFO_PRESENT_FLAG | range << 12 | matrix << 15;
}

const uint32_t RANGE_0_255 = 1, RANGE_16_235 = 2, RANGE_48_208 = 3;
const uint32_t MATRIX_BT709 = 1, MATRIX_BT601 = 2, MATRIX_SMPTE240M = 3, MATRIX_BT2020_10 = 4, MATRIX_BT2020_12 = 5;

YuvColourMode Resolve(const std::vector<uint8_t> &b, YuvColourMode fallback)
{
    return ResolveAutoColourMode(VIDEO_INFO2_LAYOUT, b.data(), uint32_t(b.size()), fallback);
}

TEST(AutoColourMode, BothPartsGivenNameTheMode)
{
    struct
    {
        uint32_t range, matrix;
        YuvColourMode expect;
    } const cases[] = {
        {RANGE_16_235, MATRIX_BT601, YUV_COLOUR_BT601_LIMITED},
        {RANGE_0_255, MATRIX_BT601, YUV_COLOUR_BT601_FULL},
        {RANGE_16_235, MATRIX_BT709, YUV_COLOUR_BT709_LIMITED},
        {RANGE_0_255, MATRIX_BT709, YUV_COLOUR_BT709_FULL},
        {RANGE_16_235, MATRIX_BT2020_10, YUV_COLOUR_BT2020_LIMITED},
        {RANGE_0_255, MATRIX_BT2020_12, YUV_COLOUR_BT2020_FULL},
    };
    for (const auto &c : cases)
        for (YuvColourMode fallback : {YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT709_FULL, YUV_COLOUR_BT601_LIMITED})
            EXPECT_EQ(c.expect, Resolve(Block(Flags(c.range, c.matrix)), fallback))
                << c.range << "/" << c.matrix << " fallback " << fallback;
}

// Other fields of the extended format (chroma siting, lighting, primaries, transfer function)
// do not disturb the two that count.
TEST(AutoColourMode, NeighbouringFieldsAreIgnored)
{
    const uint32_t others = 0xF << 8 | 0xF << 18 | 0x1F << 22 | 0x1Fu << 27 | 0x02 | 0x04;
    EXPECT_EQ(YUV_COLOUR_BT709_LIMITED,
              Resolve(Block(Flags(RANGE_16_235, MATRIX_BT709) | others), YUV_COLOUR_AS_SPECIFIED));
    const StreamColourInfo info = ReadStreamColourInfo(
        VIDEO_INFO2_LAYOUT, Block(Flags(RANGE_0_255, MATRIX_BT601) | others).data(), VIDEOINFOHEADER2_BYTES);
    EXPECT_TRUE(info.bPresent);
    EXPECT_EQ(RANGE_0_255, info.nNominalRange);
    EXPECT_EQ(MATRIX_BT601, info.nTransferMatrix);
}

// One part missing or unusable: it comes from the fallback ("as specified" reads as BT.601 full).
TEST(AutoColourMode, AMissingPartComesFromTheFallback)
{
    struct
    {
        uint32_t range, matrix;
        YuvColourMode fallback, expect;
    } const cases[] = {
        {0, MATRIX_BT709, YUV_COLOUR_BT601_LIMITED, YUV_COLOUR_BT709_LIMITED},
        {0, MATRIX_BT709, YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT709_FULL},
        {RANGE_48_208, MATRIX_BT2020_10, YUV_COLOUR_BT709_LIMITED, YUV_COLOUR_BT2020_LIMITED},
        {7, MATRIX_BT601, YUV_COLOUR_BT2020_FULL, YUV_COLOUR_BT601_FULL},
        {RANGE_16_235, 0, YUV_COLOUR_BT709_FULL, YUV_COLOUR_BT709_LIMITED},
        {RANGE_16_235, 0, YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT601_LIMITED},
        {RANGE_0_255, MATRIX_SMPTE240M, YUV_COLOUR_BT2020_LIMITED, YUV_COLOUR_BT2020_FULL},
        {RANGE_0_255, 6, YUV_COLOUR_AS_SPECIFIED, YUV_COLOUR_BT601_FULL},
        {RANGE_0_255, 7, YUV_COLOUR_BT709_LIMITED, YUV_COLOUR_BT709_FULL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expect, Resolve(Block(Flags(c.range, c.matrix)), c.fallback))
            << c.range << "/" << c.matrix << " fallback " << c.fallback;
}

// No usable information: the fallback itself, "as specified" included.
TEST(AutoColourMode, WithoutInformationTheFallbackStands)
{
    const uint32_t withoutFlag = Flags(RANGE_16_235, MATRIX_BT709) & ~AMCONTROL_COLORINFO_PRESENT_FLAG;
    const std::vector<uint8_t> blocks[] = {
        Block(0),
        Block(withoutFlag),
        Block(Flags(0, 0)),
        Block(Flags(RANGE_48_208, MATRIX_SMPTE240M)),
        Block(Flags(RANGE_16_235, MATRIX_BT709), VIDEOINFOHEADER2_BYTES - 1), // short of the header
    };
    for (const auto &b : blocks)
        for (int32_t m = 0; m < YUV_COLOUR_MODE_COUNT; ++m)
            EXPECT_EQ(YuvColourMode(m), Resolve(b, YuvColourMode(m))) << "block of " << b.size() << " mode " << m;

    // A VIDEOINFOHEADER block has no such field, whatever its bytes at that offset.
    const std::vector<uint8_t> vih = Block(Flags(RANGE_16_235, MATRIX_BT709));
    EXPECT_EQ(YUV_COLOUR_BT601_FULL,
              ResolveAutoColourMode(VIDEO_INFO_LAYOUT, vih.data(), uint32_t(vih.size()), YUV_COLOUR_BT601_FULL));
    EXPECT_FALSE(ReadStreamColourInfo(VIDEO_INFO_LAYOUT, vih.data(), uint32_t(vih.size())).bPresent);
    EXPECT_EQ(YUV_COLOUR_BT709_FULL, ResolveAutoColourMode(VIDEO_INFO2_LAYOUT, nullptr, 0, YUV_COLOUR_BT709_FULL));
    // A fallback outside the modes is "as specified".
    EXPECT_EQ(YUV_COLOUR_AS_SPECIFIED, Resolve(Block(0), YuvColourMode(99)));
    EXPECT_EQ(YUV_COLOUR_BT601_LIMITED, Resolve(Block(Flags(RANGE_16_235, 0)), YuvColourMode(-1)));
}
} // namespace
