// GrabOptions.h - the command line of qrxsnap-grab.
//
// Platform-free, so that every rule about what the command accepts is tested natively.
#ifndef QRX_TOOLS_GRABOPTIONS_H
#define QRX_TOOLS_GRABOPTIONS_H

#include "VideoFormat.h"

#include <cstdint>
#include <string>

enum GrabSourceKind
{
    GRAB_SOURCE_PATTERN = 0, // the built-in moving colour bars
    GRAB_SOURCE_RAW = 1,     // frames read from a raw file
    GRAB_SOURCE_DEVICE = 2,  // a capture device of the system's video input category
};

// Row order of a BMP file; PNG and JPEG files are always stored top row first.
enum GrabRowOrder
{
    GRAB_ROWS_AS_TAKEN = 0, // the snapshot's own order, which the header states
    GRAB_ROWS_TOP_DOWN = 1,
    GRAB_ROWS_BOTTOM_UP = 2,
};

// GetSnapshot waits at most this long for a frame, and the wait cannot be cut short, so no
// time-out below it can be kept through ISnapshotControl.
const int32_t GRAB_SNAPSHOT_WAIT_MS = 2500;
// The longest --timeout; ISnapshotControl2 keeps any of them, asking again past its own bound.
const int32_t GRAB_TIMEOUT_MAX_MS = 3600000;

// --color: the colour matrix of YUV frames.
enum GrabColorMode
{
    GRAB_COLOR_DEFAULT = 0, // the filter's own setting; the command line never chooses it
    GRAB_COLOR_AUTO = 1,    // the default: what the stream names, else BT.601 for SD, BT.709 for HD
                            // (the built-in pattern: the original tables it is packed with)
    GRAB_COLOR_AS_SPECIFIED = 2,
    GRAB_COLOR_BT601 = 3,
    GRAB_COLOR_BT709 = 4,
    GRAB_COLOR_BT2020 = 5,
};

// --range: the value range of YUV frames.
enum GrabColorRange
{
    GRAB_RANGE_DEFAULT = 0, // not given: the filter's own setting
    GRAB_RANGE_LIMITED = 1,
    GRAB_RANGE_FULL = 2,
};

struct GrabOptions
{
    GrabSourceKind source = GRAB_SOURCE_PATTERN;
    std::string rawPath;
    int32_t nDevice = -1;   // --device N
    std::string deviceName; // --device NAME: the device with this friendly name
    // Layout and size of the pattern or the raw frames; the pattern defaults to YUY2 320x240.
    InputFormatCode format = INPUT_FORMAT_YUY2;
    bool bFormatGiven = false;
    int32_t nWidth = 320;
    int32_t nHeight = 240;
    bool bSizeGiven = false;
    int32_t nFramesPerSecond = 30;
    bool bFpsGiven = false;
    int64_t nFrameLimit = 0; // 0: the source never ends

    bool bListFormats = false;
    bool bListDevices = false;
    int32_t nForce = -1; // index into the source's media types, -1: not forced
    int32_t nCount = 1;       // 0: until Ctrl+C or the end of --duration
    int32_t nIntervalMs = 500; // the period of a series, measured from its start
    int32_t nDurationS = 0;    // 0: no time limit
    bool bUpdate = false;      // each image replaces the one before under the same name
    std::string outputDir;     // the folder OUTPUT is written into, created when missing
    bool bNoOverwrite = false; // an existing file is an error, never replaced
    bool bQuiet = false;       // errors only
    bool bPaused = false;
    bool bStill = false; // the device's still pin, triggered for each shot
    int32_t nSkip = 0;     // snapshots taken and dropped before the first one kept
    int32_t nWarmupMs = 0; // wait after the graph runs, before the first snapshot
    bool bWarmupGiven = false;
    int32_t nTimeoutMs = GRAB_SNAPSHOT_WAIT_MS;
    bool bTimeoutGiven = false;
    GrabColorMode color = GRAB_COLOR_AUTO;
    bool bColorGiven = false;
    GrabColorRange range = GRAB_RANGE_DEFAULT;
    std::string rawOutPath; // --raw-out: the frame's own bytes, and a text file beside them
    GrabRowOrder rows = GRAB_ROWS_AS_TAKEN;
    int32_t nQuality = 90; // JPEG quality, 1 to 100
    bool bQualityGiven = false;
    bool bJson = false;
    bool bVerbose = false;
    std::string modulePath;
    std::string outputPath = "snapshot.bmp";
    bool bHelp = false;
    bool bVersion = false; // print the version and exit; --help wins over it
};

// A device's first frames are often dark: without --warmup its first snapshot is of a frame
// this far into the stream.
const int32_t GRAB_DEVICE_WARMUP_MS = 1000;

// Parses argv[1..argc-1]. False with a one-line reason in *pError (naming the offending
// argument) when the command line cannot be used; *pOptions is then unspecified.
bool ParseGrabOptions(int argc, const char *const *argv, GrabOptions *pOptions, std::string *pError);

// "YUY2", "YV12", "RGB24" or "RGB32" (any letter case), the layouts the filter takes without
// being asked; false for anything else.
bool ParseLayoutName(const std::string &text, InputFormatCode *pCode);
// Those and the layouts the built-in source and the raw reader can also make: "NV12", "I420" or
// "IYUV", "UYVY", "YVYU", "Y800", "RGB565", "RGB555", "ARGB32", which the filter takes once
// asked to through ISnapshotControl2.
bool ParseAnyLayoutName(const std::string &text, InputFormatCode *pCode);
const char *LayoutName(InputFormatCode code);
// "RGB24, RGB32, ... or ARGB32": every name ParseAnyLayoutName takes.
std::string LayoutNameList();

// "WxH" with both numbers from 1 to 65535; false for anything else.
bool ParseFrameSize(const std::string &text, int32_t *pWidth, int32_t *pHeight);

// Why a frame of this layout and size cannot be made (YUY2, UYVY and YVYU need an even width,
// YV12, NV12 and I420 an even width and height, and a frame must fit in a signed 32-bit byte
// count), or empty when it can.
std::string FrameSizeProblem(InputFormatCode code, int32_t nWidth, int32_t nHeight);

// The usage text printed by --help, made from the table of options.
std::string GrabUsageText();

#endif // QRX_TOOLS_GRABOPTIONS_H
