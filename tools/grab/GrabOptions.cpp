#include "GrabOptions.h"

#include "OutputName.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace
{
struct LayoutNameEntry
{
    const char *pszName;
    InputFormatCode code;
    bool bFilterTakes; // the filter connects to it without being asked to
};

// The first name of a layout is the one it is shown by.
const LayoutNameEntry kLayoutNames[] = {
    {"RGB24", INPUT_FORMAT_RGB24, true},    {"RGB32", INPUT_FORMAT_RGB32, true},
    {"YUY2", INPUT_FORMAT_YUY2, true},      {"YV12", INPUT_FORMAT_YV12, true},
    {"NV12", INPUT_FORMAT_NV12, false},     {"I420", INPUT_FORMAT_I420, false},
    {"IYUV", INPUT_FORMAT_I420, false},     {"UYVY", INPUT_FORMAT_UYVY, false},
    {"YVYU", INPUT_FORMAT_YVYU, false},     {"Y800", INPUT_FORMAT_Y800, false},
    {"RGB565", INPUT_FORMAT_RGB565, false}, {"RGB555", INPUT_FORMAT_RGB555, false},
    {"ARGB32", INPUT_FORMAT_ARGB32, false}, {"MJPG", INPUT_FORMAT_MJPG, false},
};

// A whole decimal number from lo to hi, nothing before or after it.
bool ParseNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *pValue)
{
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
    {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const int64_t v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < lo || v > hi)
        return false;
    *pValue = v;
    return true;
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const LayoutNameEntry *FindLayoutName(const std::string &text)
{
    const std::string upper = Upper(text);
    for (const LayoutNameEntry &e : kLayoutNames)
    {
        if (upper == e.pszName)
            return &e;
    }
    return nullptr;
}

// The options that take a value, with the range of the numeric ones.
struct NumberOption
{
    const char *pszName;
    int64_t lo;
    int64_t hi;
};
} // namespace

bool ParseLayoutName(const std::string &text, InputFormatCode *pCode)
{
    const LayoutNameEntry *pEntry = FindLayoutName(text);
    if (!pEntry || !pEntry->bFilterTakes)
        return false;
    *pCode = pEntry->code;
    return true;
}

std::string LayoutNameList()
{
    std::string list;
    const size_t n = sizeof(kLayoutNames) / sizeof(kLayoutNames[0]);
    for (size_t i = 0; i < n; ++i)
        list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kLayoutNames[i].pszName;
    return list;
}

bool ParseAnyLayoutName(const std::string &text, InputFormatCode *pCode)
{
    const LayoutNameEntry *pEntry = FindLayoutName(text);
    if (!pEntry)
        return false;
    *pCode = pEntry->code;
    return true;
}

const char *LayoutName(InputFormatCode code)
{
    for (const LayoutNameEntry &e : kLayoutNames)
    {
        if (e.code == code)
            return e.pszName;
    }
    return "none";
}

bool ParseFrameSize(const std::string &text, int32_t *pWidth, int32_t *pHeight)
{
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    int64_t w = 0;
    int64_t h = 0;
    if (!ParseNumber(text.substr(0, x), 1, 65535, &w) || !ParseNumber(text.substr(x + 1), 1, 65535, &h))
        return false;
    *pWidth = static_cast<int32_t>(w);
    *pHeight = static_cast<int32_t>(h);
    return true;
}

std::string FrameSizeProblem(InputFormatCode code, int32_t nWidth, int32_t nHeight)
{
    const std::string size = std::to_string(nWidth) + "x" + std::to_string(nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return "size " + size + " has no pixels";
    const bool bPairs = code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_UYVY || code == INPUT_FORMAT_YVYU;
    const bool bBlocks = code == INPUT_FORMAT_YV12 || code == INPUT_FORMAT_NV12 || code == INPUT_FORMAT_I420;
    if (bPairs && nWidth % 2 != 0)
        return "size " + size + " does not fit " + LayoutName(code) +
               ": two pixels share their chroma, so the width must be even";
    if (bBlocks && (nWidth % 2 != 0 || nHeight % 2 != 0))
        return "size " + size + " does not fit " + LayoutName(code) +
               ": 2x2 pixels share their chroma, so width and height must be even";
    // A JPEG frame has no fixed byte count; its decoded picture must fit all the same.
    uint32_t cbFrame = 0;
    const bool bFrameFits = code == INPUT_FORMAT_MJPG || FrameByteCount(code, nWidth, nHeight, &cbFrame);
    if (!bFrameFits || int64_t(nWidth) * nHeight > INT32_MAX / 3)
        return "size " + size + " does not fit: a " + LayoutName(code) + " frame of it exceeds 2 GB";
    return std::string();
}

bool ParseGrabOptions(int argc, const char *const *argv, GrabOptions *pOptions, std::string *pError)
{
    GrabOptions o;
    bool bRaw = false;
    bool bDevice = false;
    bool bOutputGiven = false;
    bool bQualityGiven = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Every option but the flags takes the next argument as its value.
        auto value = [&](std::string *pValue) {
            if (i + 1 >= argc)
            {
                *pError = arg + " needs a value";
                return false;
            }
            *pValue = argv[++i];
            return true;
        };
        auto number = [&](const NumberOption &opt, int64_t *pValue) {
            std::string text;
            if (!value(&text))
                return false;
            if (!ParseNumber(text, opt.lo, opt.hi, pValue))
            {
                *pError = arg + " " + text + ": expected a whole number from " + std::to_string(opt.lo) + " to " +
                          std::to_string(opt.hi);
                return false;
            }
            return true;
        };
        std::string text;
        int64_t n = 0;
        if (arg == "-h" || arg == "--help")
        {
            o.bHelp = true;
        }
        else if (arg == "--raw")
        {
            if (!value(&o.rawPath))
                return false;
            bRaw = true;
        }
        else if (arg == "--device")
        {
            // All digits: an index; anything else: a friendly name.
            if (!value(&text))
                return false;
            if (text.empty() || text.size() > 256)
            {
                *pError = "--device \"" + text.substr(0, 40) +
                          "\": expected a device number from 0 or a device name of 1 to 256 bytes";
                return false;
            }
            if (text.find_first_not_of("0123456789") != std::string::npos)
                o.deviceName = text;
            else if (ParseNumber(text, 0, 9999, &n))
                o.nDevice = static_cast<int32_t>(n);
            else
            {
                *pError = "--device " + text + ": expected a whole number from 0 to 9999 (or a device name)";
                return false;
            }
            bDevice = true;
        }
        else if (arg == "--list-devices")
        {
            o.bListDevices = true;
        }
        else if (arg == "--skip")
        {
            if (!number({"--skip", 0, 10000}, &n))
                return false;
            o.nSkip = static_cast<int32_t>(n);
        }
        else if (arg == "--warmup")
        {
            if (!number({"--warmup", 0, 600000}, &n))
                return false;
            o.nWarmupMs = static_cast<int32_t>(n);
        }
        else if (arg == "--timeout")
        {
            if (!number({"--timeout", 1, GRAB_TIMEOUT_MAX_MS}, &n))
                return false;
            o.nTimeoutMs = static_cast<int32_t>(n);
            o.bTimeoutGiven = true;
        }
        else if (arg == "--color")
        {
            if (!value(&text))
                return false;
            if (text == "auto")
                o.color = GRAB_COLOR_AUTO;
            else if (text == "as-specified")
                o.color = GRAB_COLOR_AS_SPECIFIED;
            else if (text == "bt601")
                o.color = GRAB_COLOR_BT601;
            else if (text == "bt709")
                o.color = GRAB_COLOR_BT709;
            else
            {
                *pError = "--color \"" + text + "\": expected auto, as-specified, bt601 or bt709";
                return false;
            }
        }
        else if (arg == "--range")
        {
            if (!value(&text))
                return false;
            if (text == "limited")
                o.range = GRAB_RANGE_LIMITED;
            else if (text == "full")
                o.range = GRAB_RANGE_FULL;
            else
            {
                *pError = "--range \"" + text + "\": expected limited or full";
                return false;
            }
        }
        else if (arg == "--raw-out")
        {
            if (!value(&o.rawOutPath))
                return false;
            if (o.rawOutPath.empty())
            {
                *pError = "--raw-out needs a file name";
                return false;
            }
        }
        else if (arg == "--rows")
        {
            if (!value(&text))
                return false;
            if (text == "top-down")
                o.rows = GRAB_ROWS_TOP_DOWN;
            else if (text == "bottom-up")
                o.rows = GRAB_ROWS_BOTTOM_UP;
            else
            {
                *pError = "--rows \"" + text + "\": expected top-down or bottom-up";
                return false;
            }
        }
        else if (arg == "--quality")
        {
            if (!number({"--quality", 1, 100}, &n))
                return false;
            o.nQuality = static_cast<int32_t>(n);
            bQualityGiven = true;
        }
        else if (arg == "--json")
        {
            o.bJson = true;
        }
        else if (arg == "-v" || arg == "--verbose")
        {
            o.bVerbose = true;
        }
        else if (arg == "--format")
        {
            if (!value(&text))
                return false;
            if (!ParseAnyLayoutName(text, &o.format))
            {
                *pError = "unknown format \"" + text + "\": expected " + LayoutNameList();
                return false;
            }
            o.bFormatGiven = true;
        }
        else if (arg == "--size")
        {
            if (!value(&text))
                return false;
            if (!ParseFrameSize(text, &o.nWidth, &o.nHeight))
            {
                *pError = "size \"" + text + "\": expected WIDTHxHEIGHT, each from 1 to 65535";
                return false;
            }
            o.bSizeGiven = true;
        }
        else if (arg == "--fps")
        {
            if (!number({"--fps", 1, 1000}, &n))
                return false;
            o.nFramesPerSecond = static_cast<int32_t>(n);
        }
        else if (arg == "--frames")
        {
            if (!number({"--frames", 1, INT32_MAX}, &n))
                return false;
            o.nFrameLimit = n;
        }
        else if (arg == "--list-formats")
        {
            o.bListFormats = true;
        }
        else if (arg == "--force")
        {
            if (!number({"--force", 0, 9999}, &n))
                return false;
            o.nForce = static_cast<int32_t>(n);
        }
        else if (arg == "--count")
        {
            if (!number({"--count", 1, 100000}, &n))
                return false;
            o.nCount = static_cast<int32_t>(n);
        }
        else if (arg == "--interval")
        {
            if (!number({"--interval", 0, 3600000}, &n))
                return false;
            o.nIntervalMs = static_cast<int32_t>(n);
        }
        else if (arg == "--paused")
        {
            o.bPaused = true;
        }
        else if (arg == "--module")
        {
            if (!value(&o.modulePath))
                return false;
        }
        else if (arg == "-o" || arg == "--output")
        {
            if (!value(&o.outputPath))
                return false;
            bOutputGiven = true;
        }
        else if (!arg.empty() && arg[0] == '-')
        {
            *pError = "unknown option " + arg;
            return false;
        }
        else
        {
            if (bOutputGiven)
            {
                *pError = "more than one output file: " + o.outputPath + " and " + arg;
                return false;
            }
            o.outputPath = arg;
            bOutputGiven = true;
        }
    }
    if (o.bHelp)
    {
        *pOptions = o;
        return true;
    }
    if (bRaw && bDevice)
    {
        *pError = "--raw and --device cannot be combined: choose one source";
        return false;
    }
    if (bRaw)
    {
        // JPEG frames carry their size.
        if (!o.bFormatGiven || (!o.bSizeGiven && o.format != INPUT_FORMAT_MJPG))
        {
            *pError = "--raw needs --format and --size: a raw file does not say what its frames are";
            return false;
        }
        o.source = GRAB_SOURCE_RAW;
    }
    if (bDevice)
    {
        if (o.bFormatGiven || o.bSizeGiven || o.nFrameLimit != 0)
        {
            *pError = "--format, --size and --frames describe the built-in or raw source, not a device "
                      "(use --list-formats and --force to choose a device's media type)";
            return false;
        }
        o.source = GRAB_SOURCE_DEVICE;
    }
    if (o.source != GRAB_SOURCE_DEVICE)
    {
        const std::string problem = FrameSizeProblem(o.format, o.nWidth, o.nHeight);
        if (!problem.empty())
        {
            *pError = problem;
            return false;
        }
    }
    if (o.outputPath.empty())
    {
        *pError = "the output file name is empty";
        return false;
    }
    const std::string patternProblem = NamePatternProblem(o.outputPath);
    if (!patternProblem.empty())
    {
        *pError = patternProblem;
        return false;
    }
    const ImageFileFormat fileFormat = ImageFileFormatOf(o.outputPath);
    if (o.rows != GRAB_ROWS_AS_TAKEN && fileFormat != IMAGE_FILE_BMP)
    {
        *pError = std::string("--rows sets the row order of BMP files; ") + ImageFileFormatName(fileFormat) +
                  " files are always stored top row first";
        return false;
    }
    if (bQualityGiven && fileFormat != IMAGE_FILE_JPEG)
    {
        *pError = "--quality applies to JPEG files (a name ending in .jpg or .jpeg), not to " + o.outputPath;
        return false;
    }
    if (o.bPaused && (o.nSkip > 0 || o.nWarmupMs > 0))
    {
        *pError = "--skip and --warmup wait for newer frames, which a paused graph does not deliver";
        return false;
    }
    if (!o.rawOutPath.empty())
    {
        const std::string rawProblem = NamePatternProblem(o.rawOutPath);
        if (!rawProblem.empty())
        {
            *pError = "--raw-out: " + rawProblem;
            return false;
        }
    }
    if (o.range != GRAB_RANGE_DEFAULT && (o.color == GRAB_COLOR_DEFAULT || o.color == GRAB_COLOR_AS_SPECIFIED))
    {
        *pError = o.color == GRAB_COLOR_DEFAULT
                      ? "--range needs --color auto, bt601 or bt709: a range alone names no matrix"
                      : "--range does not apply to --color as-specified, whose tables fix the range";
        return false;
    }
    if (o.bJson && (o.bListFormats || o.bListDevices))
    {
        *pError = "--json reports written images; --list-formats and --list-devices write none";
        return false;
    }
    *pOptions = o;
    return true;
}

const char *GrabUsageText()
{
    return "usage: qrxsnap-grab [source] [options] [OUTPUT]\n"
           "\n"
           "Builds a DirectShow graph  source -> \"Tarvessen Zemvo SnapShot\" -> Null Renderer,\n"
           "runs it and writes snapshots taken through ISnapshotControl2 (or ISnapshotControl) to OUTPUT\n"
           "(default snapshot.bmp). The extension chooses the file format: .png PNG, .jpg or\n"
           ".jpeg JPEG, anything else BMP. Each file is written under a temporary name and\n"
           "renamed when it is complete.\n"
           "\n"
           "source (default: the built-in moving colour bars with a frame counter):\n"
           "  --format F        layout of the built-in or raw frames: YUY2 (default), YV12, RGB24, RGB32,\n"
           "                    NV12, I420 (IYUV), UYVY, YVYU, Y800, RGB565, RGB555, ARGB32, MJPG (the\n"
           "                    last ten need ISnapshotControl2, which the tool opts in)\n"
           "  --size WxH        size of the built-in or raw frames (default 320x240)\n"
           "  --raw FILE        frames read from FILE one after the other, looping; needs --format\n"
           "                    and --size (RGB rows padded to 4 bytes, bottom row first, as in a DIB);\n"
           "                    MJPG: JPEG frames back to back, of one size, which they state\n"
           "  --device N        the N-th device of the system's video input category (from 0)\n"
           "  --device NAME     the device of that category with this friendly name\n"
           "  --fps N           frame rate of the built-in or raw source (default 30)\n"
           "  --frames N        the built-in or raw source ends after N frames\n"
           "\n"
           "options:\n"
           "  --list-devices    print the video input devices, numbered from 0, with the media\n"
           "                    types each offers, and exit\n"
           "  --list-formats    print the media types the source offers, numbered from 0, and exit\n"
           "  --force N         force the N-th of those types through SetFormat before running\n"
           "  --skip N          let N frames pass before the first snapshot (the first frames of a\n"
           "                    camera are often dark; through ISnapshotControl: N snapshots dropped)\n"
           "  --warmup MS       the first snapshot is of a frame at least MS milliseconds into the\n"
           "                    stream (through ISnapshotControl: a wait of MS after the graph runs)\n"
           "  --timeout MS      how long to wait for each frame, 1 to 3600000 (default 2500); through\n"
           "                    ISnapshotControl at least 2500, since it waits up to 2500 ms a call\n"
           "                    and cannot be cut short (a longer time-out asks again while time is\n"
           "                    left, so it may end up to 2500 ms late)\n"
           "  --color MODE      colour matrix of YUV frames: auto, as-specified, bt601 or bt709\n"
           "  --range RANGE     value range of YUV frames: limited or full (default limited; with\n"
           "                    --color auto, the range where the stream names none)\n"
           "  --raw-out FILE    also write the frame's own bytes to FILE (a pattern as OUTPUT) and\n"
           "                    its type to FILE.txt (needs ISnapshotControl2)\n"
           "  --count N         take N snapshots (default 1); unless OUTPUT is a pattern, it gets\n"
           "                    -001, -002... before its extension\n"
           "  --interval MS     time between snapshots (default 500)\n"
           "  --paused          pause the graph instead of running it: the snapshot is the most\n"
           "                    recent frame\n"
           "  --rows ORDER      row order of BMP files: top-down or bottom-up (default: the order the\n"
           "                    snapshot comes in; the header states it, so the image is upright)\n"
           "  --quality N       JPEG quality from 1 to 100 (default 90)\n"
           "  --json            one JSON object per written image on standard output, nothing else\n"
           "                    there (path, width, height, format, frame, sample_start, sample_stop:\n"
           "                    null where the interface does not report them, input_type, interface)\n"
           "  -v, --verbose     say which snapshot interface the filter is used through\n"
           "                    (ISnapshotControl2 when it has it, else ISnapshotControl)\n"
           "  --module PATH     create the filter from this module file, without registration\n"
           "                    (default: CoCreateInstance of the registered filter)\n"
           "  -o, --output FILE the output file (instead of OUTPUT)\n"
           "  -h, --help        this text\n"
           "\n"
           "OUTPUT may be a pattern: %d (or %03d) is the image number, %T a time stamp\n"
           "(20261225-063001-250), %% a percent sign; exactly one %d or %T, e.g. shot-%03d.png.\n"
           "Each written image gets a progress line on standard error. Ctrl+C ends a series after\n"
           "the file being written; the files written stay whole.\n"
           "\n"
           "Exit status: 0 when every snapshot was written, 1 on a failure (also when Ctrl+C ended\n"
           "a series early), 2 on a usage error.\n";
}
