// The grab tool's command line: what it accepts, what each option sets, and the error text
// that names what is wrong.
#include "GrabOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The list comes by value because a program name is inserted below, so the case tables can stay
// const and be passed straight in. The strings themselves are not copied here: the vector holds
// pointers, which must stay valid until ParseGrabOptions returns. The string literals used
// throughout this file do.
bool Parse(std::vector<const char *> args, GrabOptions *pOptions, std::string *pError)
{
    // The parser takes its arguments as main receives them, with the program name first. Without
    // this entry the first real argument would sit in that slot, and "--raw" or "out.png" would be
    // passed over as the program's name.
    args.insert(args.begin(), "qrxsnap-grab");
    return ParseGrabOptions(static_cast<int>(args.size()), args.data(), pOptions, pError);
}
} // namespace

// An empty command line has to give a complete, usable set of options. nForce starts at -1 because
// 0 is a value that --force itself can take: a row of kErrors further down gives --force 0 and
// gets the same refusal as --force 1 does.
TEST(GrabOptions, DefaultsAreThePatternAsYuy2To320x240)
{
    GrabOptions o;
    std::string error;
    ASSERT_TRUE(Parse({}, &o, &error)) << error;
    EXPECT_EQ(GRAB_SOURCE_PATTERN, o.source);
    EXPECT_EQ(INPUT_FORMAT_YUY2, o.format);
    EXPECT_EQ(320, o.nWidth);
    EXPECT_EQ(240, o.nHeight);
    EXPECT_EQ(1, o.nCount);
    EXPECT_EQ(-1, o.nForce);
    EXPECT_FALSE(o.bPaused);
    EXPECT_FALSE(o.bListFormats);
    EXPECT_EQ("snapshot.bmp", o.outputPath);
    EXPECT_TRUE(o.modulePath.empty());
}

TEST(GrabOptions, EveryOptionSetsItsField)
{
    GrabOptions o;
    std::string error;
    // The values differ from the defaults, so a field that the parser forgets to set shows up: 64
    // by 48 instead of 320 by 240, three snapshots instead of one. The capital X in the size is
    // accepted, --interval is given 0, and the bare word out.png becomes the output path without
    // needing -o.
    ASSERT_TRUE(Parse({"--raw",      "in.yuv",   "--format", "yv12",     "--size",   "64X48",   "--fps",
                       "5",          "--frames", "7",        "--force",  "2",        "--count", "3",
                       "--interval", "0",        "--paused", "--module", "C:\\m.ax", "out.png"},
                      &o, &error))
        << error;
    EXPECT_EQ(GRAB_SOURCE_RAW, o.source);
    EXPECT_EQ("in.yuv", o.rawPath);
    EXPECT_EQ(INPUT_FORMAT_YV12, o.format);
    EXPECT_EQ(64, o.nWidth);
    EXPECT_EQ(48, o.nHeight);
    EXPECT_EQ(5, o.nFramesPerSecond);
    EXPECT_EQ(7, o.nFrameLimit);
    EXPECT_EQ(2, o.nForce);
    EXPECT_EQ(3, o.nCount);
    EXPECT_EQ(0, o.nIntervalMs);
    EXPECT_TRUE(o.bPaused);
    EXPECT_EQ("C:\\m.ax", o.modulePath);
    EXPECT_EQ("out.png", o.outputPath);

    // The device options need a second parse because --device and --raw cannot be combined. The
    // same object is used again on purpose or not at no cost: the raw source left in it by the
    // parse above neither causes that refusal nor survives it. Here -o names the output, where the
    // parse above used a bare word.
    ASSERT_TRUE(Parse({"--device", "1", "--list-formats", "-o", "x.bmp"}, &o, &error)) << error;
    EXPECT_EQ(GRAB_SOURCE_DEVICE, o.source);
    EXPECT_EQ(1, o.nDevice);
    EXPECT_TRUE(o.bListFormats);
    EXPECT_EQ("x.bmp", o.outputPath);
}

TEST(GrabOptions, NewerOptionsSetTheirFields)
{
    GrabOptions o;
    std::string error;
    ASSERT_TRUE(Parse({}, &o, &error)) << error;
    EXPECT_EQ(0, o.nSkip);
    EXPECT_EQ(0, o.nWarmupMs);
    EXPECT_EQ(2500, o.nTimeoutMs);
    EXPECT_EQ(GRAB_ROWS_AS_TAKEN, o.rows);
    EXPECT_EQ(90, o.nQuality);
    EXPECT_FALSE(o.bJson || o.bVerbose || o.bListDevices);

    // The output name is a .bmp because --rows is refused for PNG and JPEG names. For the same
    // reason --quality, which applies to JPEG files, gets its own parse with x.jpeg further down.
    // The pattern %03d is kept as typed: the parser checks it but does not expand it.
    ASSERT_TRUE(Parse(
        {"--skip", "4", "--warmup", "750", "--timeout", "9000", "--rows", "top-down", "--json", "-v", "shot-%03d.bmp"},
        &o, &error))
        << error;
    EXPECT_EQ(4, o.nSkip);
    EXPECT_EQ(750, o.nWarmupMs);
    EXPECT_EQ(9000, o.nTimeoutMs);
    EXPECT_EQ(GRAB_ROWS_TOP_DOWN, o.rows);
    EXPECT_TRUE(o.bJson);
    EXPECT_TRUE(o.bVerbose);
    EXPECT_EQ("shot-%03d.bmp", o.outputPath);

    ASSERT_TRUE(Parse({"--quality", "35", "x.jpeg"}, &o, &error)) << error;
    EXPECT_EQ(35, o.nQuality);

    // Each colour setting and time-out below the old interface's wait; the colour default is
    // auto, chosen by the tool rather than the command line.
    EXPECT_EQ(GRAB_COLOR_AUTO, o.color);
    // With bColorGiven, code that reads the options can tell the default auto from an auto that
    // was typed, though o.color is the same in both cases.
    EXPECT_FALSE(o.bColorGiven);
    EXPECT_EQ(GRAB_RANGE_DEFAULT, o.range);
    EXPECT_EQ("", o.rawOutPath);
    // Both ranges are paired with auto, so a range is seen to be kept even when no matrix is
    // fixed. As-specified has no row here because a range given with it is an error, which
    // ErrorsNameTheProblem checks.
    static const struct
    {
        const char *pszColor;
        GrabColorMode color;
        const char *pszRange;
        GrabColorRange range;
    } kColours[] = {{"auto", GRAB_COLOR_AUTO, "limited", GRAB_RANGE_LIMITED},
                    {"auto", GRAB_COLOR_AUTO, "full", GRAB_RANGE_FULL},
                    {"bt601", GRAB_COLOR_BT601, "limited", GRAB_RANGE_LIMITED},
                    {"bt709", GRAB_COLOR_BT709, "full", GRAB_RANGE_FULL}};
    for (const auto &c : kColours)
    {
        // A time-out of 1 is the lowest value accepted; 0 is refused in ErrorsNameTheProblem. The
        // raw output name holds one number field, and a second one, as in r-%d-%d.raw, would make
        // it an error.
        ASSERT_TRUE(Parse({"--color", c.pszColor, "--range", c.pszRange, "--timeout", "1", "--raw-out", "f-%d.raw"}, &o,
                          &error))
            << error;
        EXPECT_EQ(c.color, o.color) << c.pszColor;
        EXPECT_EQ(c.range, o.range) << c.pszRange;
        EXPECT_EQ(1, o.nTimeoutMs);
        EXPECT_TRUE(o.bTimeoutGiven);
        EXPECT_EQ("f-%d.raw", o.rawOutPath);
    }

    // --device takes an index when all digits, a name otherwise.
    ASSERT_TRUE(Parse({"--device", "12"}, &o, &error)) << error;
    // Number and name exclude each other: an index leaves deviceName empty, and a name sets
    // nDevice to -1. The 2 at the end of "Integrated Camera 2" does not make it an index, since
    // the other characters are not digits. The -1 also shows that the 12 of the parse before is
    // not carried over.
    EXPECT_EQ(12, o.nDevice);
    EXPECT_EQ("", o.deviceName);
    ASSERT_TRUE(Parse({"--device", "Integrated Camera 2", "--list-devices"}, &o, &error)) << error;
    EXPECT_EQ(GRAB_SOURCE_DEVICE, o.source);
    EXPECT_EQ(-1, o.nDevice);
    EXPECT_EQ("Integrated Camera 2", o.deviceName);
    EXPECT_TRUE(o.bListDevices);
}

TEST(GrabOptions, LayoutNamesAndSizes)
{
    // ParseLayoutName knows a narrower set than ParseAnyLayoutName below. NV12 is refused here and
    // accepted there, so swapping one call for the other changes which layouts a caller lets
    // through. Letter case is ignored, but a part of a name such as RGB matches nothing.
    static const struct
    {
        const char *pszName;
        bool valid;
        InputFormatCode code;
    } kNames[] = {
        {"YUY2", true, INPUT_FORMAT_YUY2},   {"yuy2", true, INPUT_FORMAT_YUY2},   {"YV12", true, INPUT_FORMAT_YV12},
        {"RGB24", true, INPUT_FORMAT_RGB24}, {"rgb32", true, INPUT_FORMAT_RGB32}, {"NV12", false, INPUT_FORMAT_NONE},
        {"", false, INPUT_FORMAT_NONE},      {"RGB", false, INPUT_FORMAT_NONE},
    };
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i)
    {
        // The code starts as INPUT_FORMAT_NONE, which is also what the table expects for a refused
        // name, so a refusal must not leave some other layout behind.
        InputFormatCode code = INPUT_FORMAT_NONE;
        EXPECT_EQ(kNames[i].valid, ParseLayoutName(kNames[i].pszName, &code)) << i;
        EXPECT_EQ(kNames[i].code, code) << i;
    }
    // Every layout the producers make, by any of its names; shown by its first.
    static const struct
    {
        const char *pszName;
        InputFormatCode code;
        const char *pszShown;
    } kAnyNames[] = {
        {"YUY2", INPUT_FORMAT_YUY2, "YUY2"},       {"nv12", INPUT_FORMAT_NV12, "NV12"},
        {"I420", INPUT_FORMAT_I420, "I420"},       {"IYUV", INPUT_FORMAT_I420, "I420"},
        {"uyvy", INPUT_FORMAT_UYVY, "UYVY"},       {"YVYU", INPUT_FORMAT_YVYU, "YVYU"},
        {"Y800", INPUT_FORMAT_Y800, "Y800"},       {"RGB565", INPUT_FORMAT_RGB565, "RGB565"},
        {"rgb555", INPUT_FORMAT_RGB555, "RGB555"}, {"ARGB32", INPUT_FORMAT_ARGB32, "ARGB32"},
        {"p010", INPUT_FORMAT_P010, "P010"},       {"P210", INPUT_FORMAT_P210, "P210"},
        {"Y210", INPUT_FORMAT_Y210, "Y210"},       {"v210", INPUT_FORMAT_V210, "V210"},
        {"AYUV", INPUT_FORMAT_AYUV, "AYUV"},       {"hdyc", INPUT_FORMAT_HDYC, "HDYC"},
        {"RGB16", INPUT_FORMAT_NONE, "none"},
    };
    for (const auto &n : kAnyNames)
    {
        InputFormatCode code = INPUT_FORMAT_NONE;
        // INPUT_FORMAT_NONE in the table marks a name that must be refused, which saves a separate
        // flag. For such a row code stays at none, and LayoutName then has to return the text
        // "none" instead of a null pointer. IYUV shows the way back: it parses to the I420 code
        // and is printed as I420.
        EXPECT_EQ(n.code != INPUT_FORMAT_NONE, ParseAnyLayoutName(n.pszName, &code)) << n.pszName;
        EXPECT_EQ(n.code, code) << n.pszName;
        EXPECT_STREQ(n.pszShown, LayoutName(code)) << n.pszName;
    }

    // Each side may run from 1 to 65535, and the whole text must match: a leading space, a sign or
    // a trailing x is refused. "0x10" fails as a width of 0, not as a hexadecimal number. The
    // twenty-digit width is there for overflow: it must be refused, not wrapped round to a small
    // number that looks valid.
    static const struct
    {
        const char *pszText;
        bool valid;
        int32_t w, h;
    } kSizes[] = {
        {"320x240", true, 320, 240}, {"1X1", true, 1, 1},     {"65535x2", true, 65535, 2},
        {"65536x2", false, 0, 0},    {"0x10", false, 0, 0},   {"10x", false, 0, 0},
        {"x10", false, 0, 0},        {"10*10", false, 0, 0},  {"-5x10", false, 0, 0},
        {"10x10x", false, 0, 0},     {" 10x10", false, 0, 0}, {"99999999999999999999x1", false, 0, 0},
    };
    for (size_t i = 0; i < sizeof(kSizes) / sizeof(kSizes[0]); ++i)
    {
        // A refused size must leave both results at 0, even where one half was readable: "10x" has
        // a good width, yet w is still expected to be 0.
        int32_t w = 0;
        int32_t h = 0;
        EXPECT_EQ(kSizes[i].valid, ParseFrameSize(kSizes[i].pszText, &w, &h)) << kSizes[i].pszText;
        EXPECT_EQ(kSizes[i].w, w) << kSizes[i].pszText;
        EXPECT_EQ(kSizes[i].h, h) << kSizes[i].pszText;
    }
}

TEST(GrabOptions, ErrorsNameTheProblem)
{
    // Some rows lean on defaults: --size 33x24 names no layout, so it is checked against YUY2 and
    // fails on its odd width. Others are well formed piece by piece and clash only together. In
    // --rows top-down a.png the file name comes after the option, so the clash can be found only
    // once the name has been read. In the row with shot.png and -o %s.png, the message expected is
    // the one about the pattern.
    static const struct
    {
        std::vector<const char *> args;
        // A part is compared instead of the whole message, so wording around it may change freely.
        // The parts that name limits, such as "from 1 to 3600000", tie the text to the range:
        // moving a limit means changing its row here too.
        const char *pszExpected; // part of the message
    } kCases[] = {
        {{"--format", "H265"}, "unknown format \"H265\": expected RGB24, RGB32, YUY2, YV12, NV12"},
        {{"--format", "NV12", "--size", "32x25"}, "does not fit NV12"},
        {{"--color", "as-specified", "--range", "limited"}, "--range does not apply to --color as-specified"},
        {{"--format", "H264"}, "unknown format \"H264\""},
        {{"--size", "320"}, "size \"320\""},
        {{"--size", "33x24"}, "does not fit YUY2"},
        {{"--format", "YV12", "--size", "32x25"}, "does not fit YV12"},
        {{"--format", "RGB32", "--size", "65535x65535"}, "exceeds 2 GB"},
        {{"--raw", "f.yuv"}, "--raw needs --format and --size"},
        {{"--raw", "f.yuv", "--format", "YUY2"}, "--raw needs --format and --size"},
        {{"--raw", "f", "--format", "YUY2", "--size", "2x2", "--device", "0"}, "cannot be combined"},
        {{"--device", "0", "--frames", "2"}, "--frames ends the built-in or raw source"},
        {{"--device", "0", "--force", "1", "--size", "640x480"}, "use one way or the other"},
        {{"--device", ""}, "--device \"\": expected a device number from 0 or a device name"},
        {{"--device", "99999"}, "--device 99999: expected a whole number from 0 to 9999"},
        {{"--skip", "-1"}, "--skip -1: expected a whole number from 0 to 10000"},
        {{"--warmup", "1s"}, "--warmup 1s: expected a whole number from 0 to 600000"},
        {{"--timeout", "0"}, "--timeout 0: expected a whole number from 1 to 3600000"},
        {{"--timeout", "x"}, "--timeout x: expected a whole number from 1"},
        {{"--color", "BT-601"}, "--color \"BT-601\": expected auto, as-specified, bt601, bt709 or bt2020"},
        {{"--range", "tv"}, "--range \"tv\": expected limited or full"},
        {{"--raw-out", "r-%d-%d.raw"}, "--raw-out: name pattern"},
        {{"--rows", "upside-down"}, "--rows \"upside-down\": expected top-down or bottom-up"},
        {{"--rows", "top-down", "a.png"}, "--rows sets the row order of BMP files; PNG files"},
        {{"--rows", "bottom-up", "a.JPG"}, "JPEG files are always stored top row first"},
        {{"--quality", "0", "a.jpg"}, "--quality 0: expected a whole number from 1 to 100"},
        {{"--quality", "101", "a.jpg"}, "--quality 101"},
        {{"--quality", "50", "a.png"}, "--quality applies to JPEG files"},
        {{"--paused", "--skip", "2"}, "a paused graph"},
        {{"--paused", "--warmup", "100"}, "a paused graph"},
        {{"--json", "--list-formats"}, "--list-formats writes none"},
        {{"shot-%x.png"}, "\"%x\" is not allowed"},
        {{"shot.png", "--count", "2", "-o", "%s.png"}, "\"%s\" is not allowed"},
        {{"--count", "-1"}, "--count -1: expected a whole number from 0 to 100000"},
        {{"--interval", "-1"}, "--interval -1"},
        {{"--force"}, "--force needs a value"},
        {{"--colour", "red"}, "unknown option --colour"},
        {{"a.bmp", "b.bmp"}, "more than one output file"},
        {{"-o", ""}, "output file name is empty"},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        // Fresh objects for each row, so a message can only come from the row being tested.
        GrabOptions o;
        std::string error;
        EXPECT_FALSE(Parse(kCases[i].args, &o, &error)) << i;
        // find returns npos when the expected part is absent. The row number and the real message
        // are printed, since the arguments themselves are not.
        EXPECT_NE(std::string::npos, error.find(kCases[i].pszExpected)) << i << ": " << error;
    }
}

// What the camera and time-lapse options set, the defaults they change, and their values in
// any letter case.
TEST(GrabOptions, SeriesOutputAndDefaultsForCameras)
{
    // One object serves the whole test, which works because a successful parse starts again from
    // the defaults. The rows of kChoices prove it: --range full follows a row with BT601 and must
    // still come out as auto.
    GrabOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"/?"}, &o, &error)) << error;
    EXPECT_TRUE(o.bHelp);
    // --version is an option of the table like any other: listed in the help, and no other
    // option's rules stand in its way.
    ASSERT_TRUE(Parse({"--version", "--still"}, &o, &error)) << error;
    // On its own --still is an error without --device, as kErrors below shows. This parse succeeds
    // because asking for the version sets that check aside.
    EXPECT_TRUE(o.bVersion);
    EXPECT_NE(GrabUsageText().find("--version"), std::string::npos);

    // A device waits 1000 ms for its first snapshot unless told otherwise; the other sources
    // and a paused graph do not.
    static const struct
    {
        // The first row expects the named constant and the second the plain number 1000, so
        // together they pin the constant's value. A typed --warmup 0 must stay 0 on a device, so
        // the parser cannot take 0 to mean "not given" when it fills in the default.
        std::vector<const char *> args;
        int32_t nWarmupMs;
    } kWarmups[] = {
        {{"--device", "0"}, GRAB_DEVICE_WARMUP_MS},
        {{"--device", "Cam"}, 1000},
        {{"--device", "0", "--warmup", "0"}, 0},
        {{"--device", "0", "--warmup", "250"}, 250},
        {{"--device", "0", "--paused"}, 0},
        {{}, 0},
        {{"--raw", "f.yuv", "--format", "YUY2", "--size", "4x4"}, 0},
    };
    for (size_t i = 0; i < sizeof(kWarmups) / sizeof(kWarmups[0]); ++i)
    {
        ASSERT_TRUE(Parse(kWarmups[i].args, &o, &error)) << i << ": " << error;
        EXPECT_EQ(kWarmups[i].nWarmupMs, o.nWarmupMs) << i;
    }

    // Each row states all three settings, not just the one it gives, so an option that disturbs
    // its neighbours, or a value left over from the row before, is caught. The mixed letter case
    // is part of the test, as values are matched without regard to it.
    static const struct
    {
        std::vector<const char *> args;
        GrabColorMode color;
        GrabColorRange range;
        GrabRowOrder rows;
    } kChoices[] = {
        {{"--color", "BT2020"}, GRAB_COLOR_BT2020, GRAB_RANGE_DEFAULT, GRAB_ROWS_AS_TAKEN},
        {{"--color", "As-Specified"}, GRAB_COLOR_AS_SPECIFIED, GRAB_RANGE_DEFAULT, GRAB_ROWS_AS_TAKEN},
        {{"--color", "BT601", "--range", "FULL"}, GRAB_COLOR_BT601, GRAB_RANGE_FULL, GRAB_ROWS_AS_TAKEN},
        // A range alone is the fallback range of the default, auto.
        {{"--range", "full"}, GRAB_COLOR_AUTO, GRAB_RANGE_FULL, GRAB_ROWS_AS_TAKEN},
        {{"--rows", "Bottom-Up"}, GRAB_COLOR_AUTO, GRAB_RANGE_DEFAULT, GRAB_ROWS_BOTTOM_UP},
    };
    for (size_t i = 0; i < sizeof(kChoices) / sizeof(kChoices[0]); ++i)
    {
        ASSERT_TRUE(Parse(kChoices[i].args, &o, &error)) << i << ": " << error;
        EXPECT_EQ(kChoices[i].color, o.color) << i;
        EXPECT_EQ(kChoices[i].range, o.range) << i;
        EXPECT_EQ(kChoices[i].rows, o.rows) << i;
    }

    ASSERT_TRUE(Parse({}, &o, &error)) << error;
    EXPECT_EQ(0, o.nDurationS);
    // The three flags are joined to keep the check short; if it fails, it does not say which of
    // them was set.
    EXPECT_FALSE(o.bUpdate || o.bNoOverwrite || o.bQuiet);
    EXPECT_EQ("", o.outputDir);

    ASSERT_TRUE(Parse({"--count", "0", "--interval", "250"}, &o, &error)) << error;
    EXPECT_EQ(0, o.nCount);
    EXPECT_EQ(250, o.nIntervalMs);
    // A time limit alone takes as many shots as fit; with a count, whichever ends first.
    ASSERT_TRUE(Parse({"--duration", "60"}, &o, &error)) << error;
    // With --duration and no --count, the default count of 1 has to become 0, or the series would
    // end after its first shot. The count of 5 below was typed, so it is kept. The parser must
    // therefore know whether --count was given, not just what the count is.
    EXPECT_EQ(0, o.nCount);
    EXPECT_EQ(60, o.nDurationS);
    ASSERT_TRUE(Parse({"--duration", "60", "--count", "5"}, &o, &error)) << error;
    EXPECT_EQ(5, o.nCount);
    ASSERT_TRUE(Parse({"--update", "--count", "0", "--output-dir", "out\\day 1", "-q", "live.JPG"}, &o, &error))
        << error;
    // The folder and the file name stay in separate fields; the parser does not join them. The
    // capital extension is recognised as JPEG, yet the name keeps the case it was typed in.
    EXPECT_TRUE(o.bUpdate);
    EXPECT_TRUE(o.bQuiet);
    EXPECT_EQ("out\\day 1", o.outputDir);
    EXPECT_EQ("live.JPG", o.outputPath);
    // A device's mode by layout, size and rate; the size need not fit the layout's pairs, which
    // the device's own modes decide; the device list as JSON.
    ASSERT_TRUE(Parse({"--device", "0", "--format", "mjpg0", "--size", "1279x720"}, &o, &error) == false);
    ASSERT_TRUE(Parse({"--device", "0", "--format", "yuy2", "--size", "1279x721", "--fps", "60"}, &o, &error))
        << error;
    EXPECT_EQ(GRAB_SOURCE_DEVICE, o.source);
    // These flags record that the values were typed. Without them a device could not be asked for
    // its own default mode, because nWidth, nHeight and format hold 320, 240 and YUY2 even when
    // nobody chose them. Note the odd 1279x721, which the built-in source would refuse for YUY2.
    EXPECT_TRUE(o.bFormatGiven && o.bSizeGiven && o.bFpsGiven);
    EXPECT_EQ(1279, o.nWidth);
    EXPECT_EQ(60, o.nFramesPerSecond);
    ASSERT_TRUE(Parse({"--device", "1", "--still"}, &o, &error)) << error;
    EXPECT_TRUE(o.bStill);
    // The device list may be written as JSON, while --json with --list-formats is refused in
    // ErrorsNameTheProblem.
    ASSERT_TRUE(Parse({"--list-devices", "--json"}, &o, &error)) << error;
    EXPECT_TRUE(o.bJson && o.bListDevices);
    ASSERT_TRUE(Parse({"--no-overwrite", "--quiet", "a.bmp"}, &o, &error)) << error;
    EXPECT_TRUE(o.bNoOverwrite);
    EXPECT_TRUE(o.bQuiet);

    // These rows cover rules between options. With --output-dir, a name that starts with a drive
    // or a slash is refused, since it would point outside the folder, and the rule covers
    // --raw-out as well as the main output. --update replaces one file, so neither of the two
    // names may be a pattern. The last row uses --force 0 to show that 0 counts as given, unlike
    // the default of -1.
    static const struct
    {
        std::vector<const char *> args;
        const char *pszExpected; // part of the message
    } kErrors[] = {
        {{"shot.tif"}, "extension .tif names no format the tool writes; expected .bmp, .png, .jpg or .jpeg"},
        {{"shot.gif"}, "extension .gif"},
        {{"-o", "shot"}, "output file shot has no extension"},
        {{"--count", "3", "shot-%03d"}, "has no extension"},
        {{"--update", "shot-%03d.png"}, "--update keeps replacing one file"},
        {{"--update", "--no-overwrite"}, "which --no-overwrite refuses"},
        {{"--quiet", "-v"}, "--quiet and --verbose cannot be combined"},
        {{"--still"}, "--still takes stills from a device's still pin: it needs --device"},
        {{"--device", "0", "--still", "--skip", "2"}, "which --paused and --skip do not fit"},
        {{"--output-dir", ""}, "--output-dir needs a folder name"},
        {{"--output-dir", "out", "C:\\shots\\a.png"}, "--output-dir out takes an output name relative to it"},
        {{"--output-dir", "out", "--raw-out", "D:\\r.raw"}, "--output-dir out takes an output name relative to it, not D:"},
        {{"--output-dir", "out", "-o", "/tmp/a.png"}, "not /tmp/a.png"},
        {{"--update", "--raw-out", "r-%d.raw", "a.png"}, "but --raw-out r-%d.raw is a name pattern"},
        {{"--duration", "0"}, "--duration 0: expected a whole number from 1 to 604800"},
        {{"--duration"}, "--duration needs a value"},
        {{"--device", "0", "--fps", "15", "--force", "0"}, "use one way or the other"},
    };
    for (size_t i = 0; i < sizeof(kErrors) / sizeof(kErrors[0]); ++i)
    {
        EXPECT_FALSE(Parse(kErrors[i].args, &o, &error)) << i;
        EXPECT_NE(std::string::npos, error.find(kErrors[i].pszExpected)) << i << ": " << error;
    }
}

TEST(GrabOptions, SizeProblemsPerLayout)
{
    // FrameSizeProblem returns an empty string for a size that fits and a message for one that
    // does not, so "" is the good result throughout this test.
    EXPECT_EQ("", FrameSizeProblem(INPUT_FORMAT_RGB24, 29, 7));
    EXPECT_EQ("", FrameSizeProblem(INPUT_FORMAT_RGB32, 1, 1));
    EXPECT_EQ("", FrameSizeProblem(INPUT_FORMAT_YUY2, 2, 1));
    EXPECT_NE("", FrameSizeProblem(INPUT_FORMAT_YUY2, 29, 8));
    EXPECT_EQ("", FrameSizeProblem(INPUT_FORMAT_YV12, 30, 8));
    EXPECT_NE("", FrameSizeProblem(INPUT_FORMAT_YV12, 30, 7));
    EXPECT_NE("", FrameSizeProblem(INPUT_FORMAT_RGB24, 0, 7));
    // Fits as a frame but not as a snapshot image (width x height x 3 past 2 GB).
    EXPECT_NE("", FrameSizeProblem(INPUT_FORMAT_YV12, 40000, 20000));

    // The layouts the filter takes only when asked: 4:2:2 needs an even width, 4:2:0 an even
    // width and height, the others any size.
    static const struct
    {
        InputFormatCode code;
        int32_t w, h;
        const char *pszProblem; // part of the message, "" when the size fits
    } kCases[] = {
        {INPUT_FORMAT_UYVY, 30, 7, ""},
        {INPUT_FORMAT_UYVY, 29, 8, "does not fit UYVY: two pixels"},
        {INPUT_FORMAT_YVYU, 29, 8, "does not fit YVYU"},
        {INPUT_FORMAT_NV12, 30, 8, ""},
        {INPUT_FORMAT_NV12, 30, 7, "does not fit NV12: 2x2 pixels"},
        {INPUT_FORMAT_I420, 29, 8, "does not fit I420"},
        {INPUT_FORMAT_Y800, 29, 7, ""},
        {INPUT_FORMAT_RGB565, 29, 7, ""},
        {INPUT_FORMAT_RGB555, 1, 1, ""},
        {INPUT_FORMAT_ARGB32, 29, 7, ""},
        {INPUT_FORMAT_P010, 30, 8, ""},
        {INPUT_FORMAT_P010, 30, 7, "does not fit P010: 2x2 pixels"},
        {INPUT_FORMAT_V210, 29, 8, "does not fit V210: two pixels"},
        {INPUT_FORMAT_Y210, 29, 8, "does not fit Y210"},
        {INPUT_FORMAT_AYUV, 29, 7, ""},
        {INPUT_FORMAT_ARGB32, 40000, 20000, "exceeds 2 GB"},
    };
    for (const auto &c : kCases)
    {
        const std::string problem = FrameSizeProblem(c.code, c.w, c.h);
        // An empty expected text needs its own branch: searching for an empty string succeeds in
        // any message, so the check below would pass even for a size that was wrongly refused.
        if (*c.pszProblem == 0)
            EXPECT_EQ("", problem) << c.code << " " << c.w << "x" << c.h;
        else
            EXPECT_NE(std::string::npos, problem.find(c.pszProblem)) << c.code << ": " << problem;
    }
}

// JPEG frames state their own size: a raw file of them needs only --format, and any size that
// a decoded picture fits in is a size of the built-in source's MJPG frames.
TEST(GrabOptions, MjpgFramesNeedNoSizeForARawFileAndTakeOddSizes)
{
    GrabOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--raw", "in.mjpg", "--format", "mjpg"}, &o, &error)) << error;
    EXPECT_EQ(GRAB_SOURCE_RAW, o.source);
    EXPECT_EQ(INPUT_FORMAT_MJPG, o.format);
    // The size fields still hold numbers at this point, so bSizeGiven is what tells a reader of
    // the options that they do not describe the file.
    EXPECT_FALSE(o.bSizeGiven);
    EXPECT_STREQ("MJPG", LayoutName(o.format));
    InputFormatCode code = INPUT_FORMAT_NONE;
    EXPECT_FALSE(ParseLayoutName("MJPG", &code)) << "the filter takes MJPG only when asked to";

    ASSERT_TRUE(Parse({"--format", "MJPG", "--size", "29x7"}, &o, &error)) << error;
    EXPECT_EQ(29, o.nWidth);
    // Odd sizes are fine, but the decoded picture must still fit: 65535 x 65535 x 3 is about 12.9
    // billion bytes.
    EXPECT_FALSE(Parse({"--format", "MJPG", "--size", "65535x65535"}, &o, &error));
    EXPECT_NE(error.find("exceeds 2 GB"), std::string::npos) << error;
    EXPECT_FALSE(Parse({"--raw", "in.yuv", "--format", "YUY2"}, &o, &error)) << "other layouts still need a size";
}
