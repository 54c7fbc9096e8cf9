// Choosing a capture device's mode by what the command line names: the layout, a size inside a
// mode's range and on its steps, the closest rate a range takes; and the text and JSON a mode
// is shown by.
#include "VideoMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const int64_t kFps30 = 333333;
const int64_t kFps15 = 666666;
const int64_t kFps5 = 2000000;

// A webcam's list: two YUY2 sizes, an RGB24 range of sizes, a YV12 mode with a rate range.
std::vector<VideoMode> Modes()
{
    return {
        {"YUY2", 640, 480, 640, 640, 0, 480, 480, 0, kFps30, kFps30, kFps5},
        {"YUY2", 1280, 720, 1280, 1280, 0, 720, 720, 0, kFps15, kFps15, kFps15},
        {"RGB24", 320, 240, 160, 640, 16, 120, 480, 8, kFps30, kFps30, kFps30},
        {"MJPG", 1280, 720, 1280, 1280, 0, 720, 720, 0, kFps30, kFps30, kFps30},
    };
}
} // namespace

TEST(VideoMode, ChosenByLayoutSizeAndRate)
{
    static const struct
    {
        const char *pszLayout;
        int32_t w, h, fps;
        size_t index;
        int32_t wChosen, hChosen;
        int64_t rtChosen;
        bool bAdjusted;
    } kCases[] = {
        // Nothing named: the first mode at its own size and rate.
        {"", 0, 0, 0, 0, 640, 480, kFps30, false},
        {"yuy2", 1280, 720, 0, 1, 1280, 720, kFps15, false},
        // The first that takes the size, in any layout.
        {"", 1280, 720, 0, 1, 1280, 720, kFps15, false},
        // A rate inside a range is taken as asked; outside, the closest end.
        {"YUY2", 640, 480, 10, 0, 640, 480, 1000000, false},
        {"YUY2", 640, 480, 60, 0, 640, 480, kFps30, true},
        {"YUY2", 640, 480, 1, 0, 640, 480, kFps5, true},
        // Between modes of a size, the one whose range comes closest: 1280x720 at 30 is MJPG.
        {"", 1280, 720, 30, 3, 1280, 720, kFps30, false},
        {"", 1280, 720, 15, 1, 1280, 720, kFps15, false},
        // A size range on its steps, from its minimum.
        {"RGB24", 176, 128, 0, 2, 176, 128, kFps30, false},
        {"rgb24", 640, 480, 30, 2, 640, 480, kFps30, false},
        {"MJPG", 0, 0, 0, 3, 1280, 720, kFps30, false},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const auto &c = kCases[i];
        VideoModeRequest request;
        request.layout = c.pszLayout;
        request.nWidth = c.w;
        request.nHeight = c.h;
        request.nFramesPerSecond = c.fps;
        VideoModeChoice choice;
        std::string problem;
        ASSERT_TRUE(ChooseVideoMode(Modes(), request, &choice, &problem)) << i << ": " << problem;
        EXPECT_EQ(c.index, choice.index) << i;
        EXPECT_EQ(c.wChosen, choice.nWidth) << i;
        EXPECT_EQ(c.hChosen, choice.nHeight) << i;
        EXPECT_EQ(c.rtChosen, choice.rtInterval) << i;
        EXPECT_EQ(c.bAdjusted, choice.bRateAdjusted) << i;
    }
}

TEST(VideoMode, NothingFitsListsTheModes)
{
    static const struct
    {
        const char *pszLayout;
        int32_t w, h;
        const char *pszAsked;
    } kCases[] = {
        {"NV12", 0, 0, "no mode of the device is NV12; it offers 0: YUY2 640x480, 5 to 30 fps; 1: YUY2 1280x720, "},
        {"", 800, 600, "no mode of the device is 800x600; "},
        // Off the range's steps, and past its end.
        {"RGB24", 170, 120, "no mode of the device is RGB24 170x120; "},
        {"RGB24", 656, 480, "2: RGB24 320x240 (160x120 to 640x480, steps of 16x8), 30 fps; 3: MJPG 1280x720, 30 fps"},
    };
    for (const auto &c : kCases)
    {
        VideoModeRequest request;
        request.layout = c.pszLayout;
        request.nWidth = c.w;
        request.nHeight = c.h;
        VideoModeChoice choice;
        std::string problem;
        EXPECT_FALSE(ChooseVideoMode(Modes(), request, &choice, &problem)) << c.pszAsked;
        EXPECT_NE(std::string::npos, problem.find(c.pszAsked)) << problem;
    }
    VideoModeChoice choice;
    std::string problem;
    EXPECT_FALSE(ChooseVideoMode({}, VideoModeRequest(), &choice, &problem));
    EXPECT_NE(std::string::npos, problem.find("it offers none through IAMStreamConfig")) << problem;
}

TEST(VideoMode, TextAndJson)
{
    EXPECT_EQ("30", FramesPerSecondText(kFps30));
    EXPECT_EQ("29.97", FramesPerSecondText(333667));
    EXPECT_EQ("7.5", FramesPerSecondText(1333333));
    EXPECT_EQ("?", FramesPerSecondText(0));
    const std::vector<VideoMode> modes = Modes();
    EXPECT_EQ("YUY2 640x480, 5 to 30 fps", DescribeVideoMode(modes[0]));
    EXPECT_EQ("YUY2 1280x720, 15 fps", DescribeVideoMode(modes[1]));
    EXPECT_EQ("RGB24 320x240 (160x120 to 640x480, steps of 16x8), 30 fps", DescribeVideoMode(modes[2]));
    EXPECT_EQ("{\"format\":\"RGB24\",\"width\":320,\"height\":240,\"min_width\":160,\"max_width\":640,\"step_x\":16,"
              "\"min_height\":120,\"max_height\":480,\"step_y\":8,\"fps\":30,\"min_fps\":30,\"max_fps\":30}",
              VideoModeJson(modes[2]));
    VideoMode none;
    none.layout = "YUY2";
    EXPECT_NE(std::string::npos, VideoModeJson(none).find("\"fps\":null,\"min_fps\":null,\"max_fps\":null}"));
}
