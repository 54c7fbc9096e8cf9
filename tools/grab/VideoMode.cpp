/*
 * Picks the capture mode that best meets a request for layout, size and frame rate, and describes
 * modes as text or JSON. ChooseVideoMode drops modes with the wrong layout or size, then ranks the
 * rest by how close their rate can come to the one asked for. Modes hold times per frame in 100 ns
 * units while requests and texts use frames per second, so the longest interval is the lowest
 * rate. When nothing fits, the message lists what the device offers, using the same descriptions.
 */
#include "VideoMode.h"

#include "SnapshotRecord.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{
const int64_t UNITS_PER_SECOND = 10000000;

bool InRange(int32_t n, int32_t nMin, int32_t nMax, int32_t nStep, int32_t nOwn)
{
    // Without a usable range the mode takes its own size only.
    if (nStep <= 0 || nMin <= 0 || nMax < nMin)
        return n == nOwn;
    // Steps count from the minimum: with 160 to 640 in steps of 16, 320 fits (160 is 10 steps) but
    // 330 does not (170 leaves 10).
    return n >= nMin && n <= nMax && (n - nMin) % nStep == 0;
}

// The time per frame the mode takes closest to rtWanted.
int64_t ClosestInterval(const VideoMode &mode, int64_t rtWanted)
{
    // Without a usable range of intervals the mode's own one is all it offers, and that may be 0
    // for not known.
    if (mode.rtMinInterval <= 0 || mode.rtMaxInterval < mode.rtMinInterval)
        return mode.rtInterval;
    if (rtWanted < mode.rtMinInterval)
        return mode.rtMinInterval;
    if (rtWanted > mode.rtMaxInterval)
        return mode.rtMaxInterval;
    return rtWanted;
}

// How far the rate of rtInterval is from the rate asked for, in thousandths of a frame a
// second.
int64_t RateDistance(int64_t rtInterval, int32_t nFramesPerSecond)
{
    // An unknown rate ranks behind every known one.
    if (rtInterval <= 0)
        return INT64_MAX;
    const int64_t nMilliFps = UNITS_PER_SECOND * 1000 / rtInterval;
    return std::llabs(nMilliFps - int64_t(nFramesPerSecond) * 1000);
}

std::string SizeText(int32_t w, int32_t h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}
} // namespace

bool SameTextIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        // The casts matter: toupper is undefined for negative values, which a plain char above
        // 0x7F can have.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool VideoModeTakesSize(const VideoMode &mode, int32_t nWidth, int32_t nHeight)
{
    return InRange(nWidth, mode.nMinWidth, mode.nMaxWidth, mode.nStepX, mode.nWidth) &&
           InRange(nHeight, mode.nMinHeight, mode.nMaxHeight, mode.nStepY, mode.nHeight);
}

bool ChooseVideoMode(const std::vector<VideoMode> &modes, const VideoModeRequest &request, VideoModeChoice *pChoice,
                     std::string *pProblem)
{
    bool bFound = false;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < modes.size(); ++i)
    {
        const VideoMode &mode = modes[i];
        if (!request.layout.empty() && !SameTextIgnoringCase(request.layout, mode.layout))
            continue;
        // The size counts only when both sides are given; otherwise each mode is judged at its own
        // size.
        const bool bSize = request.nWidth > 0 && request.nHeight > 0;
        if (bSize && !VideoModeTakesSize(mode, request.nWidth, request.nHeight))
            continue;
        VideoModeChoice choice;
        choice.index = i;
        choice.nWidth = bSize ? request.nWidth : mode.nWidth;
        choice.nHeight = bSize ? request.nHeight : mode.nHeight;
        choice.rtInterval = mode.rtInterval;
        int64_t distance = 0;
        if (request.nFramesPerSecond > 0)
        {
            // Asked for 30 fps, a mode whose shortest interval is 400000 gets 400000 instead of
            // 333333. That is 25000 thousandths against 30000, so the distance is 5000 and the
            // rate is marked as adjusted.
            choice.rtInterval = ClosestInterval(mode, UNITS_PER_SECOND / request.nFramesPerSecond);
            distance = RateDistance(choice.rtInterval, request.nFramesPerSecond);
            // Within a thousandth of a frame a second is the rate asked for (30 fps is
            // 333333 units, which is 30.0003 fps).
            choice.bRateAdjusted = distance > 1;
            // Levelling tiny differences makes such modes tie, so that list order decides between
            // them and not rounding.
            if (!choice.bRateAdjusted)
                distance = 0;
        }
        // The strict comparison lets the earliest mode win a tie, and without a requested rate the
        // first match wins. bFound is needed besides the distance: a mode of unknown rate has
        // distance INT64_MAX, which is never below the starting value, yet it must be taken when
        // nothing else fits.
        if (!bFound || distance < bestDistance)
        {
            *pChoice = choice;
            bestDistance = distance;
            bFound = true;
        }
    }
    if (bFound)
        return true;
    std::string asked;
    if (!request.layout.empty())
        asked += request.layout;
    if (request.nWidth > 0)
        asked += (asked.empty() ? "" : " ") + SizeText(request.nWidth, request.nHeight);
    *pProblem = "no mode of the device is " + (asked.empty() ? std::string("usable") : asked) + "; it offers ";
    if (modes.empty())
        *pProblem += "none through IAMStreamConfig";
    // The number before each mode is its position in modes, the same value a choice carries as
    // index.
    for (size_t i = 0; i < modes.size(); ++i)
        *pProblem += (i ? "; " : "") + std::to_string(i) + ": " + DescribeVideoMode(modes[i]);
    return false;
}

std::string FramesPerSecondText(int64_t rtInterval)
{
    if (rtInterval <= 0)
        return "?";
    // Adding half the interval rounds to the nearest thousandth: 333333 gives 30000 and prints as
    // 30, 333667 gives 29970 and prints as 29.97.
    const int64_t nMilli = (UNITS_PER_SECOND * 1000 + rtInterval / 2) / rtInterval;
    std::string text = std::to_string(nMilli / 1000);
    int64_t frac = nMilli % 1000;
    if (frac != 0)
    {
        char digits[8];
        std::snprintf(digits, sizeof(digits), ".%03d", static_cast<int>(frac));
        std::string f = digits;
        // frac is not 0 here, so a nonzero digit stops the loop before it reaches the point.
        while (f.back() == '0')
            f.pop_back();
        text += f;
    }
    return text;
}

std::string DescribeVideoMode(const VideoMode &mode)
{
    std::string text = mode.layout + " " + SizeText(mode.nWidth, mode.nHeight);
    const bool bRange = mode.nStepX > 0 && mode.nStepY > 0 &&
                        (mode.nMinWidth != mode.nMaxWidth || mode.nMinHeight != mode.nMaxHeight);
    if (bRange)
        text += " (" + SizeText(mode.nMinWidth, mode.nMinHeight) + " to " + SizeText(mode.nMaxWidth, mode.nMaxHeight) +
                ", steps of " + SizeText(mode.nStepX, mode.nStepY) + ")";
    const bool bRates = mode.rtMinInterval > 0 && mode.rtMaxInterval > mode.rtMinInterval;
    // The longest interval goes first so that rates read upwards: 333333 to 2000000 units prints
    // as 5 to 30 fps.
    if (bRates)
        text += ", " + FramesPerSecondText(mode.rtMaxInterval) + " to " + FramesPerSecondText(mode.rtMinInterval) +
                " fps";
    else if (mode.rtInterval > 0 || mode.rtMinInterval > 0)
        text += ", " + FramesPerSecondText(mode.rtMinInterval > 0 ? mode.rtMinInterval : mode.rtInterval) + " fps";
    return text;
}

std::string VideoModeJson(const VideoMode &m)
{
    // Rates are written as bare JSON numbers, so an unknown one must be null; the question mark of
    // FramesPerSecondText would break the syntax.
    auto fps = [](int64_t rt) { return rt > 0 ? FramesPerSecondText(rt) : std::string("null"); };
    return "{\"format\":" + JsonString(m.layout) + ",\"width\":" + std::to_string(m.nWidth) +
           ",\"height\":" + std::to_string(m.nHeight) + ",\"min_width\":" + std::to_string(m.nMinWidth) +
           ",\"max_width\":" + std::to_string(m.nMaxWidth) + ",\"step_x\":" + std::to_string(m.nStepX) +
           ",\"min_height\":" + std::to_string(m.nMinHeight) + ",\"max_height\":" + std::to_string(m.nMaxHeight) +
           ",\"step_y\":" + std::to_string(m.nStepY) + ",\"fps\":" + fps(m.rtInterval) +
           ",\"min_fps\":" + fps(m.rtMaxInterval) + ",\"max_fps\":" + fps(m.rtMinInterval) + "}";
}
