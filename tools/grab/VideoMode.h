// VideoMode.h - the modes a capture source offers through IAMStreamConfig, as the tool reads
// them and as the test sources declare them, and choosing one by what the command line names.
//
// Platform-free, so that the choice is tested natively.
#ifndef QRX_TOOLS_VIDEOMODE_H
#define QRX_TOOLS_VIDEOMODE_H

#include <cstdint>
#include <string>
#include <vector>

// One capability: a layout, a size or a range of sizes, a range of frame rates.
struct VideoMode
{
    std::string layout; // "YUY2", ...; the subtype's FourCC where the tool has no name for it
    int32_t nWidth = 0; // the mode's own size: its media type's
    int32_t nHeight = 0;
    // The sizes it takes: from min to max in steps (a step of 0: the one size only).
    int32_t nMinWidth = 0;
    int32_t nMaxWidth = 0;
    int32_t nStepX = 0;
    int32_t nMinHeight = 0;
    int32_t nMaxHeight = 0;
    int32_t nStepY = 0;
    // Time per frame in 100 ns units: the mode's own, and the shortest and longest it takes
    // (0: not stated).
    int64_t rtInterval = 0;
    int64_t rtMinInterval = 0;
    int64_t rtMaxInterval = 0;
};

// What --format, --size and --fps ask for; empty or 0 where not given.
struct VideoModeRequest
{
    std::string layout;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nFramesPerSecond = 0;
};

struct VideoModeChoice
{
    size_t index = 0; // into the modes
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int64_t rtInterval = 0; // 0: the mode states none
    // The rate asked for is outside the mode's range: rtInterval is the closest it takes.
    bool bRateAdjusted = false;
};

// Whether a and b differ in ASCII letter case at most (layout and device names).
bool SameTextIgnoringCase(const std::string &a, const std::string &b);

// Whether the mode takes this size.
bool VideoModeTakesSize(const VideoMode &mode, int32_t nWidth, int32_t nHeight);

// The first mode of the layout (any letter case) that takes the size, whose rate range comes
// closest to the rate (the first such in the device's order); the rate asked for where its
// range allows, else the closest end of the range. False, with the modes listed in *pProblem,
// when no mode has the layout and the size.
bool ChooseVideoMode(const std::vector<VideoMode> &modes, const VideoModeRequest &request, VideoModeChoice *pChoice,
                     std::string *pProblem);

// "YUY2 640x480, 30 fps", "RGB24 320x240 (160x120 to 640x480, steps of 16x8), 5 to 30 fps".
std::string DescribeVideoMode(const VideoMode &mode);

// Frames a second of a time per frame, rounded to 3 decimals and without trailing zeros:
// "30", "29.97", "7.5".
std::string FramesPerSecondText(int64_t rtInterval);

// {"format":"YUY2","width":640,...}: the mode as one JSON object.
std::string VideoModeJson(const VideoMode &mode);

#endif // QRX_TOOLS_VIDEOMODE_H
