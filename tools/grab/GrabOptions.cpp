/*
 * Turns the command line into a GrabOptions and prints the help for it, both driven by one table,
 * kOptions. ParseGrabOptions walks the arguments; FindOption picks the row, ReadOption reads the
 * value by the row's kind, and the row's setter stores it in a ParseState. The options may come in
 * any order, so rules that involve several of them wait for CheckCombination, which runs after the
 * last argument and also settles the source, the shot count and the warm-up. The caller's
 * GrabOptions is written only when all of this has succeeded. The layout names and the frame size
 * rules are functions of their own, which the setters and checks share.
 */
#include "GrabOptions.h"

#include "OutputName.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace
{
// One accepted spelling of a layout. A code may have several rows, as I420 has with IYUV: every
// spelling parses, while LayoutName shows the first one found, so the order of such rows matters.
struct LayoutNameEntry
{
    // Must be in capitals, since FindLayoutName raises only the user's text before comparing.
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
    {"ARGB32", INPUT_FORMAT_ARGB32, false}, {"P010", INPUT_FORMAT_P010, false},
    {"P210", INPUT_FORMAT_P210, false},     {"Y210", INPUT_FORMAT_Y210, false},
    {"V210", INPUT_FORMAT_V210, false},     {"AYUV", INPUT_FORMAT_AYUV, false},
    {"HDYC", INPUT_FORMAT_HDYC, false},     {"MJPG", INPUT_FORMAT_MJPG, false},
};

// A whole decimal number from lo to hi, nothing before or after it.
bool ParseNumber(const std::string &text, int64_t lo, int64_t hi, int64_t *pValue)
{
    // Eighteen digits are at most 999999999999999999, which fits in int64_t, so strtoll below
    // cannot overflow and errno need not be looked at. Empty text is refused here because the
    // digit loop would let it through.
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text)
    {
        // A sign, a space or a decimal point fails this test, so "-1", "+5" and "1.5" are all
        // refused; leading zeros pass, and "007" is 7. The cast is needed because isdigit is
        // undefined for negative char values, which bytes above 127 may be.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    const int64_t v = std::strtoll(text.c_str(), nullptr, 10);
    // The value is written only after the range check, so a caller's default survives a failure.
    if (v < lo || v > hi)
        return false;
    *pValue = v;
    return true;
}

// Works on its own copy byte by byte, through unsigned char because toupper is undefined for
// negative values.
std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Looks a layout up in any letter case, so "yuy2" finds YUY2. The result points into the static
// table and stays valid; nullptr means that no row has the name.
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

} // namespace

// The narrow variant of ParseAnyLayoutName: a known name is still refused unless its row has
// bFilterTakes, which leaves RGB24, RGB32, YUY2 and YV12. *pCode is untouched on failure.
bool ParseLayoutName(const std::string &text, InputFormatCode *pCode)
{
    const LayoutNameEntry *pEntry = FindLayoutName(text);
    if (!pEntry || !pEntry->bFilterTakes)
        return false;
    *pCode = pEntry->code;
    return true;
}

// Joins the names for an error message, with commas and an " or " before the last: "RGB24, RGB32,
// ... HDYC or MJPG". It lists every row, including those ParseLayoutName refuses, so it suits
// messages about ParseAnyLayoutName.
std::string LayoutNameList()
{
    std::string list;
    const size_t n = sizeof(kLayoutNames) / sizeof(kLayoutNames[0]);
    for (size_t i = 0; i < n; ++i)
        list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + kLayoutNames[i].pszName;
    return list;
}

// Accepts every name in the table, whether or not the filter connects to the layout unasked;
// --format uses this one. *pCode is untouched on failure.
bool ParseAnyLayoutName(const std::string &text, InputFormatCode *pCode)
{
    const LayoutNameEntry *pEntry = FindLayoutName(text);
    if (!pEntry)
        return false;
    *pCode = pEntry->code;
    return true;
}

// The reverse lookup, for messages. The first matching row wins, so I420 never shows as IYUV. A
// code without a row gives "none" rather than a null pointer, so the result can be joined to a
// string directly.
const char *LayoutName(InputFormatCode code)
{
    for (const LayoutNameEntry &e : kLayoutNames)
    {
        if (e.code == code)
            return e.pszName;
    }
    return "none";
}

// Reads "640x480" or "640X480". Neither output is written unless both numbers are good, so a
// failure cannot leave a new width beside an old height.
bool ParseFrameSize(const std::string &text, int32_t *pWidth, int32_t *pHeight)
{
    // Splits at the first x only. In "640x480x2" the second part is then "480x2", which
    // ParseNumber refuses; "x480" fails on its empty first part.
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

// Returns the reason a layout cannot hold a frame of this size, or an empty string when it can.
// The tests run from the plainest to the most general, so the message names the first rule broken.
std::string FrameSizeProblem(InputFormatCode code, int32_t nWidth, int32_t nHeight)
{
    const std::string size = std::to_string(nWidth) + "x" + std::to_string(nHeight);
    if (nWidth <= 0 || nHeight <= 0)
        return "size " + size + " has no pixels";
    // Layouts that share chroma between two neighbours in a row need an even width but take any
    // height: YUY2 accepts 320x241 and refuses 321x240.
    const bool bPairs = code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_UYVY || code == INPUT_FORMAT_YVYU ||
                        code == INPUT_FORMAT_P210 || code == INPUT_FORMAT_Y210 || code == INPUT_FORMAT_V210 ||
                        code == INPUT_FORMAT_HDYC;
    // Layouts that share chroma over 2x2 blocks need both sides even, so YV12 refuses 320x241 as
    // well. A layout in neither group, such as RGB24 or Y800, takes odd sizes.
    const bool bBlocks = code == INPUT_FORMAT_YV12 || code == INPUT_FORMAT_NV12 || code == INPUT_FORMAT_I420 ||
                         code == INPUT_FORMAT_P010;
    if (bPairs && nWidth % 2 != 0)
        return "size " + size + " does not fit " + LayoutName(code) +
               ": two pixels share their chroma, so the width must be even";
    if (bBlocks && (nWidth % 2 != 0 || nHeight % 2 != 0))
        return "size " + size + " does not fit " + LayoutName(code) +
               ": 2x2 pixels share their chroma, so width and height must be even";
    // A JPEG frame has no fixed byte count; its decoded picture must fit all the same.
    uint32_t cbFrame = 0;
    const bool bFrameFits = code == INPUT_FORMAT_MJPG || FrameByteCount(code, nWidth, nHeight, &cbFrame);
    // The second test bounds the picture at three bytes a pixel: INT32_MAX / 3 is 715827882
    // pixels. It applies to every layout, so a compact one such as Y800 is held to it too. The
    // product is taken in 64 bits because 65535 x 65535 is 4294836225, too large for int32_t.
    if (!bFrameFits || int64_t(nWidth) * nHeight > INT32_MAX / 3)
        return "size " + size + " does not fit: a " + LayoutName(code) + " frame of it exceeds 2 GB";
    return std::string();
}


namespace
{
// The parts of --help, in the order they are printed.
enum OptionSection
{
    // The values index kSectionTitles, and GrabUsageText casts its loop counter back to this type.
    // A new section needs its title at the same position there.
    SECTION_SOURCE = 0,
    SECTION_SHOT = 1,
    SECTION_SERIES = 2,
    SECTION_OUTPUT = 3,
};

// Tells ReadOption whether to take the next argument and how to read it before the setter runs.
enum OptionKind
{
    OPTION_FLAG = 0,   // no value
    OPTION_NUMBER = 1, // a whole number from lo to hi
    OPTION_CHOICE = 2, // one of the row's names, in any letter case
    OPTION_TEXT = 3,   // any text, which the setter checks
};

// A name and the enum value it stands for, held as an int so that one type serves the colour,
// range and row tables; the setter casts it back. A list carries no count and ends with a null
// name.
struct OptionChoice
{
    const char *pszName;
    int nValue;
};

// What parsing has gathered so far. It is kept apart from the caller's GrabOptions so that a
// failure halfway changes nothing there.
struct ParseState
{
    GrabOptions o;
    // Needed where a value alone cannot tell a default from the same value typed by the user, as
    // with --count and --quality.
    std::vector<std::string> given; // the long names of the options seen
    // Set by a bare file name and by --output alike; a bare name that comes after either is
    // refused.
    bool bOutputGiven = false;

    // Expects the long name exactly as the table spells it. Asking for "-o" finds nothing even if
    // the user typed it, since ReadOption records "--output" for both.
    bool Given(const char *pszName) const
    {
        for (const std::string &name : given)
        {
            if (name == pszName)
                return true;
        }
        return false;
    }
};

// An option's value as its kind reads it: the text as given, and for a number or a choice
// its value.
struct OptionValue
{
    std::string text;
    // Stays 0 for flags and text; setters of those kinds have no use for it.
    int64_t n = 0;
};

// Puts the value into the options; false with the reason when the value cannot be used.
using OptionSetter = bool (*)(ParseState &s, const OptionValue &v, std::string *pError);

// One option: how it is read, how it is stored and how the help shows it. The setters in the table
// are lambdas without captures, which is what lets them convert to plain function pointers; all
// they work on comes in through ParseState.
struct OptionRow
{
    OptionSection section;
    const char *pszName;
    const char *pszShort; // nullptr: none
    const char *pszValue; // what the value is called in the help; nullptr for a flag
    OptionKind kind;
    // Both bounds are inclusive and are read for OPTION_NUMBER only. They also appear in the error
    // message, and they must stay within the type the setter casts to.
    int64_t lo;
    int64_t hi;
    const OptionChoice *pChoices; // OPTION_CHOICE: ended by a null name
    OptionSetter pfnSet;
    const char *pszHelp; // its lines, separated by '\n'
};

// The order here is the order in the error message: "auto, as-specified, bt601, bt709 or bt2020".
// The null entry ends the loops in ReadOption and ChoiceNames, so it must stay last.
const OptionChoice kColourChoices[] = {{"auto", GRAB_COLOR_AUTO},   {"as-specified", GRAB_COLOR_AS_SPECIFIED},
                                       {"bt601", GRAB_COLOR_BT601}, {"bt709", GRAB_COLOR_BT709},
                                       {"bt2020", GRAB_COLOR_BT2020}, {nullptr, 0}};
// GRAB_RANGE_DEFAULT has no name here because it stands for no --range at all; CheckCombination
// relies on that.
const OptionChoice kRangeChoices[] = {{"limited", GRAB_RANGE_LIMITED}, {"full", GRAB_RANGE_FULL}, {nullptr, 0}};
// GRAB_ROWS_AS_TAKEN cannot be asked for by name; CheckCombination takes any other value to mean
// that --rows was used.
const OptionChoice kRowChoices[] = {{"top-down", GRAB_ROWS_TOP_DOWN}, {"bottom-up", GRAB_ROWS_BOTTOM_UP}, {nullptr, 0}};

// Seven days, 604800 seconds, well inside the int32_t that the setter stores.
const int64_t DURATION_MAX_S = 7 * 24 * 3600;

// Every option of the command line. Adding an option is one row here (and, for a new field,
// one member of GrabOptions); the parser and --help both read this table.
const OptionRow kOptions[] = {
    {SECTION_SOURCE, "--format", nullptr, "F", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *pError) {
         if (!ParseAnyLayoutName(v.text, &s.o.format))
         {
             *pError = "unknown format \"" + v.text + "\": expected " + LayoutNameList();
             return false;
         }
         // Kept beside the value because naming the default layout differs from naming none: --raw
         // insists on a named one, and --force refuses it for a device.
         s.o.bFormatGiven = true;
         return true;
     },
     "layout of the built-in or raw frames: YUY2 (default), YV12, RGB24, RGB32,\n"
     "NV12, I420 (IYUV), UYVY, YVYU, Y800, RGB565, RGB555, ARGB32, and the\n"
     "capture cards' P010, P210, Y210, V210, AYUV, HDYC, and a camera's MJPG\n"
     "(all but the first four need ISnapshotControl2, which the tool opts\n"
     "in); any letter case;\n"
     "of a device: the layout of the mode to use"},
    {SECTION_SOURCE, "--size", nullptr, "WxH", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *pError) {
         if (!ParseFrameSize(v.text, &s.o.nWidth, &s.o.nHeight))
         {
             *pError = "size \"" + v.text + "\": expected WIDTHxHEIGHT, each from 1 to 65535";
             return false;
         }
         // As with the layout, --raw and --force need to know that a size was typed, even if it
         // equals the default.
         s.o.bSizeGiven = true;
         return true;
     },
     "size of the built-in or raw frames (default 320x240); of a device: the\n"
     "size of the mode to use, which the device then makes"},
    {SECTION_SOURCE, "--raw", nullptr, "FILE", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // The path is only stored here. --format and --size may still follow, so CheckCombination
         // judges whether they are there.
         s.o.rawPath = v.text;
         return true;
     },
     "frames read from FILE one after the other, looping; needs --format\n"
     "and --size (RGB rows padded to 4 bytes, bottom row first, as in a DIB);\n"
     "MJPG: JPEG frames back to back, of one size, which they state"},
    {SECTION_SOURCE, "--device", nullptr, "N|NAME", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *pError) {
         // All digits: an index; anything else: a friendly name.
         if (v.text.empty() || v.text.size() > 256)
         {
             *pError = "--device \"" + v.text.substr(0, 40) +
                       "\": expected a device number from 0 or a device name of 1 to 256 bytes";
             return false;
         }
         int64_t n = 0;
         // Any non-digit makes the text a name: "2" is an index, "2nd camera" a name. Text of
         // digits only is never tried as a name, so "12345" is an error rather than a search.
         // Empty text was refused above; here it would have passed for digits.
         if (v.text.find_first_not_of("0123456789") != std::string::npos)
             s.o.deviceName = v.text;
         else if (ParseNumber(v.text, 0, 9999, &n))
             s.o.nDevice = static_cast<int32_t>(n);
         else
         {
             *pError = "--device " + v.text + ": expected a whole number from 0 to 9999 (or a device name)";
             return false;
         }
         return true;
     },
     "--device N: the N-th device of the system's video input category (from 0);\n"
     "--device NAME: the device of that category with this friendly name"},
    {SECTION_SOURCE, "--fps", nullptr, "N", OPTION_NUMBER, 1, 1000, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // ReadOption has already held the value to the row's 1 to 1000, so the narrowing cast
         // loses nothing. The other number setters depend on their rows in the same way.
         s.o.nFramesPerSecond = static_cast<int32_t>(v.n);
         s.o.bFpsGiven = true;
         return true;
     },
     "frame rate of the built-in or raw source (default 30); of a device: the\n"
     "mode whose rates come closest, at the closest rate it takes"},
    {SECTION_SOURCE, "--frames", nullptr, "N", OPTION_NUMBER, 1, INT32_MAX, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // The range starts at 1, which leaves 0 to mean no limit; CheckCombination tests for
         // that.
         s.o.nFrameLimit = v.n;
         return true;
     },
     "the built-in or raw source ends after N frames"},

    {SECTION_SHOT, "--list-devices", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bListDevices = true;
         return true;
     },
     "print the video input devices, numbered from 0, with the media\n"
     "types and the modes (IAMStreamConfig: layout, sizes, rates) each\n"
     "offers, and exit; with --json as one JSON document"},
    {SECTION_SHOT, "--list-formats", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bListFormats = true;
         return true;
     },
     "print the media types the source offers, numbered from 0, and exit"},
    {SECTION_SHOT, "--force", nullptr, "N", OPTION_NUMBER, 0, 9999, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // Type 0 is a valid choice, so "not given" has to be a negative number, and
         // CheckCombination tests for nForce >= 0.
         s.o.nForce = static_cast<int32_t>(v.n);
         return true;
     },
     "force the N-th of those types through SetFormat before running"},
    {SECTION_SHOT, "--skip", nullptr, "N", OPTION_NUMBER, 0, 10000, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nSkip = static_cast<int32_t>(v.n);
         return true;
     },
     "let N frames pass before the first snapshot (through ISnapshotControl:\n"
     "N snapshots dropped)"},
    {SECTION_SHOT, "--warmup", nullptr, "MS", OPTION_NUMBER, 0, 600000, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nWarmupMs = static_cast<int32_t>(v.n);
         // Lets an explicit --warmup 0 stand for a device; without the flag, CheckCombination
         // would replace that 0 with the device default.
         s.o.bWarmupGiven = true;
         return true;
     },
     "the first snapshot is of a frame at least MS milliseconds into the\n"
     "stream (through ISnapshotControl: a wait of MS after the graph runs);\n"
     "default 1000 for a device, whose first frames are often dark, 0 for\n"
     "the built-in and raw sources; --warmup 0 takes the first frame"},
    {SECTION_SHOT, "--timeout", nullptr, "MS", OPTION_NUMBER, 1, GRAB_TIMEOUT_MAX_MS, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nTimeoutMs = static_cast<int32_t>(v.n);
         s.o.bTimeoutGiven = true;
         return true;
     },
     "how long to wait for each frame, 1 to 3600000 (default 2500); through\n"
     "ISnapshotControl at least 2500, since it waits up to 2500 ms a call\n"
     "and cannot be cut short (a longer time-out asks again while time is\n"
     "left, so it may end up to 2500 ms late)"},
    {SECTION_SHOT, "--color", nullptr, "MODE", OPTION_CHOICE, 0, 0, kColourChoices,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.color = static_cast<GrabColorMode>(v.n);
         s.o.bColorGiven = true;
         return true;
     },
     "colour matrix of YUV frames: auto (default), as-specified, bt601,\n"
     "bt709 or bt2020. auto: the matrix and range the stream's\n"
     "VIDEOINFOHEADER2 names, else BT.601 for frames up to 576 lines and\n"
     "BT.709 for taller ones, limited range (the built-in pattern, packed\n"
     "with the original tables, falls back to them unless --range is given);\n"
     "as-specified: the original tables (full range, so limited-range camera\n"
     "video looks washed out), the only mode of ISnapshotControl"},
    {SECTION_SHOT, "--range", nullptr, "RANGE", OPTION_CHOICE, 0, 0, kRangeChoices,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.range = static_cast<GrabColorRange>(v.n);
         return true;
     },
     "value range of YUV frames: limited or full (default limited; with\n"
     "--color auto, the range where the stream names none)"},
    {SECTION_SHOT, "--still", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bStill = true;
         return true;
     },
     "snapshots of the device's still pin (PIN_CATEGORY_STILL): each shot\n"
     "triggers a still through IAMVideoControl; the capture pin streams\n"
     "into a Null Renderer meanwhile"},
    {SECTION_SHOT, "--paused", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bPaused = true;
         return true;
     },
     "pause the graph instead of running it: the snapshot is the most\n"
     "recent frame"},
    {SECTION_SHOT, "--module", nullptr, "PATH", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.modulePath = v.text;
         return true;
     },
     "create the filter from this module file, without registration\n"
     "(default: CoCreateInstance of the registered filter)"},

    {SECTION_SERIES, "--count", nullptr, "N", OPTION_NUMBER, 0, 100000, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // 0 means no limit on the number. With --duration and no --count, CheckCombination sets 0
         // itself, so "--duration 60" fills the minute, while "--duration 60 --count 1" still
         // takes one shot.
         s.o.nCount = static_cast<int32_t>(v.n);
         return true;
     },
     "take N snapshots (default 1; 0: until Ctrl+C or the end of\n"
     "--duration); unless OUTPUT is a pattern, it gets -001, -002...\n"
     "before its extension"},
    {SECTION_SERIES, "--interval", nullptr, "MS", OPTION_NUMBER, 0, 3600000, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nIntervalMs = static_cast<int32_t>(v.n);
         return true;
     },
     "the period of a series (default 500): shot k is due MS x k after the\n"
     "first, however long each one took; a shot that falls behind is\n"
     "reported and the next due time taken, never a burst to catch up"},
    {SECTION_SERIES, "--duration", nullptr, "S", OPTION_NUMBER, 1, DURATION_MAX_S, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nDurationS = static_cast<int32_t>(v.n);
         return true;
     },
     "end the series S seconds after its first shot (with --count N,\n"
     "whichever comes first; alone, as many shots as fit)"},
    {SECTION_SERIES, "--update", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bUpdate = true;
         return true;
     },
     "every shot of the series replaces OUTPUT (no numbers), which is\n"
     "always a whole image: each is written aside and renamed over it"},

    {SECTION_OUTPUT, "--output", "-o", "FILE", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         // An empty name is let through here, as a bare "" argument is, and CheckCombination
         // refuses both in one place.
         s.o.outputPath = v.text;
         s.bOutputGiven = true;
         return true;
     },
     "the output file (instead of OUTPUT)"},
    {SECTION_OUTPUT, "--output-dir", nullptr, "DIR", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *pError) {
         // An empty outputDir means that no folder was asked for, so an empty value would
         // otherwise be ignored without a word.
         if (v.text.empty())
         {
             *pError = "--output-dir needs a folder name";
             return false;
         }
         s.o.outputDir = v.text;
         return true;
     },
     "write OUTPUT (and --raw-out files) into folder DIR, made with its\n"
     "parents when missing"},
    {SECTION_OUTPUT, "--no-overwrite", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bNoOverwrite = true;
         return true;
     },
     "fail (exit status 1) instead of replacing a file that exists"},
    {SECTION_OUTPUT, "--raw-out", nullptr, "FILE", OPTION_TEXT, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *pError) {
         // Refused for the same reason as an empty folder: CheckCombination reads an empty
         // rawOutPath as no --raw-out.
         if (v.text.empty())
         {
             *pError = "--raw-out needs a file name";
             return false;
         }
         s.o.rawOutPath = v.text;
         return true;
     },
     "also write the frame's own bytes to FILE (a pattern as OUTPUT) and\n"
     "its type to FILE.txt (needs ISnapshotControl2)"},
    {SECTION_OUTPUT, "--rows", nullptr, "ORDER", OPTION_CHOICE, 0, 0, kRowChoices,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.rows = static_cast<GrabRowOrder>(v.n);
         return true;
     },
     "row order of BMP files: top-down or bottom-up (default: the order the\n"
     "snapshot comes in; the header states it, so the image is upright)"},
    {SECTION_OUTPUT, "--quality", nullptr, "N", OPTION_NUMBER, 1, 100, nullptr,
     [](ParseState &s, const OptionValue &v, std::string *) {
         s.o.nQuality = static_cast<int32_t>(v.n);
         s.o.bQualityGiven = true;
         return true;
     },
     "JPEG quality from 1 to 100 (default 90); where the system's encoder\n"
     "ignores it (Wine's does), the tool says so"},
    {SECTION_OUTPUT, "--json", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bJson = true;
         return true;
     },
     "one JSON object per written image on standard output, nothing else\n"
     "there (number, path, width, height, format, frame, sample_start,\n"
     "sample_stop: null where the interface does not report them,\n"
     "input_type, interface, elapsed_ms: when the shot was taken, in\n"
     "milliseconds from the first)"},
    {SECTION_OUTPUT, "--quiet", "-q", nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bQuiet = true;
         return true;
     },
     "print errors only (and the JSON lines of --json)"},
    {SECTION_OUTPUT, "--verbose", "-v", nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bVerbose = true;
         return true;
     },
     "say which snapshot interface the filter is used through\n"
     "(ISnapshotControl2 when it has it, else ISnapshotControl)"},
    {SECTION_OUTPUT, "--help", "-h", nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         // Only noted here; the arguments after it are still parsed, and CheckCombination is then
         // skipped.
         s.o.bHelp = true;
         return true;
     },
     "this text (also /?)"},
    {SECTION_OUTPUT, "--version", nullptr, nullptr, OPTION_FLAG, 0, 0, nullptr,
     [](ParseState &s, const OptionValue &, std::string *) {
         s.o.bVersion = true;
         return true;
     },
     "print the tool's version and exit"},
};

// The match is exact and minds letter case, unlike the values: "--FPS" and "--fps=30" are both
// unknown. The short name is tested for null first because most rows have none.
const OptionRow *FindOption(const std::string &arg)
{
    for (const OptionRow &row : kOptions)
    {
        if (arg == row.pszName || (row.pszShort && arg == row.pszShort))
            return &row;
    }
    return nullptr;
}

// Counts the names first, since the list has only an end mark and the " or " must go before the
// last one. Two names give "limited or full", and a single name would get no separator.
std::string ChoiceNames(const OptionChoice *pChoices)
{
    size_t n = 0;
    while (pChoices[n].pszName)
        ++n;
    std::string list;
    for (size_t i = 0; i < n; ++i)
        list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + pChoices[i].pszName;
    return list;
}

// Reads the option's value (the next argument) as its kind says, and sets it.
bool ReadOption(const OptionRow &row, const std::string &arg, int argc, const char *const *argv, int *pi,
                ParseState *pState, std::string *pError)
{
    OptionValue v;
    if (row.kind != OPTION_FLAG)
    {
        // Whatever comes next is the value, even if it looks like an option: in "--fps --json" the
        // value is "--json", which then fails as a number. Only the end of the command line counts
        // as no value.
        if (*pi + 1 >= argc)
        {
            *pError = arg + " needs a value";
            return false;
        }
        // Moves the caller's own loop index onto the value, so that its next step passes it. With
        // "--fps" at argv[1] and "30" at argv[2], the index becomes 2 here and the loop goes on at
        // 3.
        v.text = argv[++*pi];
    }
    if (row.kind == OPTION_NUMBER && !ParseNumber(v.text, row.lo, row.hi, &v.n))
    {
        *pError = arg + " " + v.text + ": expected a whole number from " + std::to_string(row.lo) + " to " +
                  std::to_string(row.hi);
        return false;
    }
    if (row.kind == OPTION_CHOICE)
    {
        // Both sides are raised to capitals because the choice names are stored in lower case, so
        // "BT709" matches "bt709".
        const std::string upper = Upper(v.text);
        const OptionChoice *pChoice = row.pChoices;
        while (pChoice->pszName && Upper(pChoice->pszName) != upper)
            ++pChoice;
        // The search stopped at the end mark, so no name matched.
        if (!pChoice->pszName)
        {
            *pError = arg + " \"" + v.text + "\": expected " + ChoiceNames(row.pChoices);
            return false;
        }
        v.n = pChoice->nValue;
    }
    // The long name is recorded even when arg is the short one, so the checks need to know one
    // spelling only. A setter that then fails ends the whole parse, so the early entry is never
    // looked at.
    pState->given.push_back(row.pszName);
    return row.pfnSet(*pState, v, pError);
}

// Names like C:\x, \x, /x and \\server\x name a place of their own.
bool IsAbsolutePath(const std::string &path)
{
    // "C:shot.png" counts as well, since a drive letter names a place even without a backslash. An
    // empty path does not, which matters for an unused --raw-out.
    return (!path.empty() && (path[0] == '\\' || path[0] == '/')) || (path.size() >= 2 && path[1] == ':');
}

// The checks that need the whole command line; false with the reason.
bool CheckCombination(ParseState &s, std::string *pError)
{
    // Besides refusing, this function completes the options: it sets the source, the count of a
    // timed series and a device's warm-up. Several steps below depend on their order.
    GrabOptions &o = s.o;
    // Asks whether the option was typed, not whether rawPath holds text, so --raw with an empty
    // name still selects the raw source and its rules.
    const bool bRaw = s.Given("--raw");
    const bool bDevice = s.Given("--device");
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
        // nFrameLimit is 0 unless --frames was given, so this refuses the option itself.
        if (o.nFrameLimit != 0)
        {
            *pError = "--frames ends the built-in or raw source; a device streams until the tool stops it";
            return false;
        }
        // Only options the user typed conflict with --force. The default layout, size and rate are
        // always present, and testing their values would refuse every --force.
        if (o.nForce >= 0 && (o.bFormatGiven || o.bSizeGiven || o.bFpsGiven))
        {
            *pError = "--force takes a media type by number; --format, --size and --fps choose a device's mode "
                      "by what they name: use one way or the other";
            return false;
        }
        o.source = GRAB_SOURCE_DEVICE;
    }
    // Must follow the choice of source above. For a device, format and size name a mode to look
    // for, and nothing is packed in them, so they are not checked here. The other sources are:
    // --size 321x240 fails with YUY2.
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
    const std::string extensionProblem = ImageExtensionProblem(o.outputPath);
    if (!extensionProblem.empty())
    {
        *pError = extensionProblem;
        return false;
    }
    // Taken after the extension has passed its check, so the --rows and --quality rules below work
    // on a format that is really one of the supported ones.
    const ImageFileFormat fileFormat = ImageFileFormatOf(o.outputPath);
    if (o.rows != GRAB_ROWS_AS_TAKEN && fileFormat != IMAGE_FILE_BMP)
    {
        *pError = std::string("--rows sets the row order of BMP files; ") + ImageFileFormatName(fileFormat) +
                  " files are always stored top row first";
        return false;
    }
    // Asks for the option rather than the value, because nQuality has a default, and a BMP or PNG
    // file without --quality must pass.
    if (s.Given("--quality") && fileFormat != IMAGE_FILE_JPEG)
    {
        *pError = "--quality applies to JPEG files (a name ending in .jpg or .jpeg), not to " + o.outputPath;
        return false;
    }
    // Must come before the device warm-up is filled in at the end. Here nWarmupMs is above 0 only
    // if the user asked for it; a default set earlier would make "--device 0 --paused" fail for a
    // wait nobody typed. An explicit --warmup 0 passes.
    if (o.bPaused && (o.nSkip > 0 || o.nWarmupMs > 0))
    {
        *pError = "--skip and --warmup wait for newer frames, which a paused graph does not deliver";
        return false;
    }
    // The raw file follows the pattern rules of OUTPUT but not its extension rule, since it holds
    // frame bytes and not an image. The prefix tells the user which of the two names is meant.
    if (!o.rawOutPath.empty())
    {
        const std::string rawProblem = NamePatternProblem(o.rawOutPath);
        if (!rawProblem.empty())
        {
            *pError = "--raw-out: " + rawProblem;
            return false;
        }
    }
    if (o.range != GRAB_RANGE_DEFAULT && o.color == GRAB_COLOR_AS_SPECIFIED)
    {
        *pError = "--range does not apply to --color as-specified, whose tables fix the range";
        return false;
    }
    if (o.bJson && o.bListFormats)
    {
        *pError = "--json reports written images (and with --list-devices, the devices); --list-formats writes none";
        return false;
    }
    // Needs the source settled above. The message puts the lack of a device first, so "--still
    // --paused" alone reports that one and not the pause.
    if (o.bStill && (o.source != GRAB_SOURCE_DEVICE || o.bPaused || o.nSkip > 0))
    {
        *pError = o.source != GRAB_SOURCE_DEVICE ? "--still takes stills from a device's still pin: it needs --device"
                                                 : "--still takes one triggered still a shot, which --paused and "
                                                   "--skip do not fit";
        return false;
    }
    if (o.bQuiet && o.bVerbose)
    {
        *pError = "--quiet and --verbose cannot be combined";
        return false;
    }
    if (o.bUpdate && IsNamePattern(o.outputPath))
    {
        *pError = "--update keeps replacing one file, but " + o.outputPath + " is a name pattern";
        return false;
    }
    if (o.bUpdate && IsNamePattern(o.rawOutPath))
    {
        *pError = "--update keeps replacing one file, but --raw-out " + o.rawOutPath + " is a name pattern";
        return false;
    }
    // Both names go into the folder, so both must be relative: "--output-dir shots C:\a.png" is
    // refused, "--output-dir shots a.png" is not. An empty raw name passes, as it is not absolute.
    for (const std::string *pName : {&o.outputPath, &o.rawOutPath})
        if (!o.outputDir.empty() && IsAbsolutePath(*pName))
        {
            *pError = "--output-dir " + o.outputDir + " takes an output name relative to it, not " + *pName;
            return false;
        }
    if (o.bUpdate && o.bNoOverwrite)
    {
        *pError = "--update replaces its file with every shot, which --no-overwrite refuses";
        return false;
    }
    // A time limit alone takes as many shots as fit in it.
    if (o.nDurationS > 0 && !s.Given("--count"))
        o.nCount = 0;
    // Fills in the default only where neither --warmup nor --paused was given: a paused graph
    // brings no newer frames to wait for. It stays after the checks so that they see the user's
    // own value.
    if (o.source == GRAB_SOURCE_DEVICE && !o.bWarmupGiven && !o.bPaused)
        o.nWarmupMs = GRAB_DEVICE_WARMUP_MS;
    return true;
}

// In the order of OptionSection, whose values index this array.
const char *const kSectionTitles[] = {
    "source (default: the built-in moving colour bars with a frame counter):",
    "options:",
    "series:",
    "output:",
};

// The columns a label may take before the help text starts. The longest now, "-o, --output FILE",
// has 17 characters and so keeps one space after it.
const int HELP_LABEL_WIDTH = 18;
} // namespace

// Starts at argv[1], as argv[0] is the program. Each argument is tried as "/?", then as a row of
// kOptions, then as the output name. On false, *pError holds the reason and *pOptions is
// unchanged; the first error ends the parse.
bool ParseGrabOptions(int argc, const char *const *argv, GrabOptions *pOptions, std::string *pError)
{
    ParseState s;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Tested by itself because it has no leading dash and no row in the table; it would
        // otherwise be taken for an output file.
        if (arg == "/?")
        {
            s.o.bHelp = true;
            continue;
        }
        const OptionRow *pRow = FindOption(arg);
        if (pRow)
        {
            if (!ReadOption(*pRow, arg, argc, argv, &i, &s, pError))
                return false;
            continue;
        }
        // Reached only when no row matched. A lone "-" is refused too, and a file whose name
        // starts with a dash can still be given through --output. An empty argument goes on as an
        // output name, which CheckCombination then refuses.
        if (!arg.empty() && arg[0] == '-')
        {
            *pError = "unknown option " + arg;
            return false;
        }
        if (s.bOutputGiven)
        {
            *pError = "more than one output file: " + s.o.outputPath + " and " + arg;
            return false;
        }
        s.o.outputPath = arg;
        s.bOutputGiven = true;
    }
    // Help and version need no usable set of options, so "--help --raw x" works although --raw
    // alone would lack its format and size. The defaults that CheckCombination fills in are then
    // left unset.
    if (!s.o.bHelp && !s.o.bVersion && !CheckCombination(s, pError))
        return false;
    *pOptions = s.o;
    return true;
}

// Builds the whole --help text from kOptions, so a new row shows up without a change here. The
// opening, the notes on patterns, the examples and the exit status are fixed text to be kept in
// step by hand.
std::string GrabUsageText()
{
    std::string text = "usage: qrxsnap-grab [source] [options] [OUTPUT]\n"
                       "\n"
                       "Builds a DirectShow graph  source -> \"Tarvessen Zemvo SnapShot\" -> Null Renderer,\n"
                       "runs it and writes snapshots taken through ISnapshotControl2 (or ISnapshotControl) to OUTPUT\n"
                       "(default snapshot.bmp). The extension chooses the file format: .bmp BMP, .png PNG,\n"
                       ".jpg or .jpeg JPEG; any other is refused. Each file is written under a temporary\n"
                       "name and renamed when it is complete.\n";
    const size_t cSections = sizeof(kSectionTitles) / sizeof(kSectionTitles[0]);
    for (size_t section = 0; section < cSections; ++section)
    {
        text += std::string("\n") + kSectionTitles[section] + "\n";
        for (const OptionRow &row : kOptions)
        {
            // Scans the whole table once per section. Rows print in table order within their
            // section and need not stand together in the table.
            if (row.section != static_cast<OptionSection>(section))
                continue;
            std::string label = row.pszShort ? std::string(row.pszShort) + ", " + row.pszName : row.pszName;
            if (row.pszValue)
                label += std::string(" ") + row.pszValue;
            // Two spaces of margin and the label column make 20, the column at which every line of
            // help text starts.
            const std::string indent(2 + HELP_LABEL_WIDTH, ' ');
            std::string line = "  " + label;
            // A label of 18 characters or more leaves no gap before the text, so the text then
            // starts on the next line. Shorter labels are padded: "--raw FILE" has 10 characters
            // and gets 8 spaces.
            if (label.size() >= size_t(HELP_LABEL_WIDTH))
                line += "\n" + indent;
            else
                line += std::string(size_t(HELP_LABEL_WIDTH) - label.size(), ' ');
            // Each line break inside a row's help gets the indent after it, so the table can hold
            // plain lines without knowing the column.
            for (const char *p = row.pszHelp; *p; ++p)
                line += *p == '\n' ? "\n" + indent : std::string(1, *p);
            text += line + "\n";
        }
    }
    // Joined as plain text and not passed through a formatter here, so %d, %03d and %% stand
    // exactly as the user should type them. Whoever prints the result must not use it as a printf
    // format.
    text += "\n"
            "OUTPUT may be a pattern: %d (or %03d) is the image number, %T a time stamp\n"
            "(20261225-063001-250), %% a percent sign; exactly one %d or %T, e.g. shot-%03d.png.\n"
            "Each written image gets a progress line on standard error (on a terminal, one line\n"
            "kept up to date with the time elapsed and the time to the next shot). Ctrl+C ends a\n"
            "series after the file being written; the files written stay whole.\n"
            "\n"
            "examples:\n"
            "  qrxsnap-grab --device 0 cam.png               one picture, after 1 s of warm-up\n"
            "  qrxsnap-grab --device 0 --size 1280x720 --fps 30 --format YUY2 hd.png\n"
            "                                                one picture in the mode these name\n"
            "  qrxsnap-grab --device 0 --count 0 --interval 60000 --output-dir lapse shot-%T.jpg\n"
            "                                                one picture a minute until Ctrl+C\n"
            "  qrxsnap-grab --device 0 --still button.png    one still from the still pin\n"
            "  qrxsnap-grab --list-devices --json            the devices and their modes as JSON\n"
            "  qrxsnap-grab --output-dir shots --no-overwrite --quiet --count 5 shot.png\n"
            "                                                five pictures, none replaced, errors only\n"
            "  qrxsnap-grab --device 0 --update --interval 1000 --duration 3600 live.jpg\n"
            "                                                live.jpg replaced every second for an hour\n"
            "\n"
            "Exit status: 0 when every snapshot was written, 1 on a failure (also when Ctrl+C ended\n"
            "a series of --count N early; with --count 0 Ctrl+C is its end, and 0 once an image\n"
            "was written), 2 on a usage error.\n";
    return text;
}
