#include "OutputName.h"

#include "BmpFile.h"

#include <cctype>
#include <cstdio>

namespace
{
std::string LowerExtension(const std::string &path)
{
    // A dot before the last slash belongs to a directory: "out.d/shot" has no extension, while
    // "a/Shot.PNG" gives ".png".
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = path.substr(dot);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

enum DirectiveKind
{
    DIRECTIVE_PERCENT,
    DIRECTIVE_NUMBER,
    DIRECTIVE_TIME,
    DIRECTIVE_BAD,
};

struct Directive
{
    DirectiveKind kind;
    size_t cch;    // length in the pattern, '%' included
    bool bZeroPad; // number: pad with zeros rather than spaces
    int nWidth;    // number: the least number of characters
};

// The directive at pattern[at] == '%'.
Directive ReadDirective(const std::string &pattern, size_t at)
{
    size_t i = at + 1;
    if (i < pattern.size() && pattern[i] == '%')
        return {DIRECTIVE_PERCENT, 2, false, 0};
    if (i < pattern.size() && pattern[i] == 'T')
        return {DIRECTIVE_TIME, 2, false, 0};
    // For "%03d" the zero sets bZeroPad, the 3 becomes nWidth, and cch ends as 4.
    Directive d = {DIRECTIVE_NUMBER, 0, false, 0};
    if (i < pattern.size() && pattern[i] == '0')
    {
        d.bZeroPad = true;
        ++i;
    }
    size_t digits = 0;
    // Stopping at three digits keeps nWidth at 999 or less, so it cannot overflow. A fourth digit
    // is then found where the letter should be, and the directive is bad.
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])) && digits < 3)
    {
        d.nWidth = d.nWidth * 10 + (pattern[i] - '0');
        ++i;
        ++digits;
    }
    // The bounds test comes first because the pattern may end inside a directive. For a bad one,
    // cch covers what was read before the offending character, which is at least the '%'.
    if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i' && pattern[i] != 'u') ||
        d.nWidth > NAME_NUMBER_MAX_WIDTH)
        return {DIRECTIVE_BAD, i - at, false, 0};
    d.cch = i + 1 - at;
    return d;
}

std::string Padded(int64_t n, bool bZeroPad, int nWidth)
{
    std::string digits = std::to_string(n);
    // With width 3, 7 becomes "007" or "  7"; 1234 is already longer and stays whole.
    if (static_cast<int>(digits.size()) < nWidth)
        digits.insert(0, size_t(nWidth) - digits.size(), bZeroPad ? '0' : ' ');
    return digits;
}

std::string TimeStamp(const NameTime &t)
{
    char text[40];
    // Gives, for example, "20240305-140709-042". The fixed-width fields, largest unit first, make
    // names sort by time.
    std::snprintf(text, sizeof(text), "%04d%02d%02d-%02d%02d%02d-%03d", static_cast<int>(t.nYear),
                  static_cast<int>(t.nMonth), static_cast<int>(t.nDay), static_cast<int>(t.nHour),
                  static_cast<int>(t.nMinute), static_cast<int>(t.nSecond), static_cast<int>(t.nMillisecond));
    return text;
}
} // namespace

ImageFileFormat ImageFileFormatOf(const std::string &path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".png")
        return IMAGE_FILE_PNG;
    if (ext == ".jpg" || ext == ".jpeg")
        return IMAGE_FILE_JPEG;
    // Any other extension, or none, means BMP.
    return IMAGE_FILE_BMP;
}

std::string ImageExtensionProblem(const std::string &path)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".bmp" || ext == ".png" || ext == ".jpg" || ext == ".jpeg")
        return std::string();
    return "output file " + path + (ext.empty() ? " has no extension" : ": extension " + ext + " names no format") +
           " the tool writes; expected .bmp, .png, .jpg or .jpeg";
}

const char *ImageFileFormatName(ImageFileFormat format)
{
    switch (format)
    {
    case IMAGE_FILE_PNG:
        return "PNG";
    case IMAGE_FILE_JPEG:
        return "JPEG";
    default:
        return "BMP";
    }
}

bool IsNamePattern(const std::string &path)
{
    // An escaped "%%" counts too, so such a path must also pass the pattern rules.
    return path.find('%') != std::string::npos;
}

std::string NamePatternProblem(const std::string &pattern)
{
    // An empty result means no problem, and a plain path has none to check.
    if (!IsNamePattern(pattern))
        return std::string();
    const std::string quoted = "name pattern \"" + pattern + "\"";
    if (pattern.size() > NAME_PATTERN_MAX_BYTES)
        return "name pattern of " + std::to_string(pattern.size()) + " bytes: at most " +
               std::to_string(NAME_PATTERN_MAX_BYTES) + " are allowed";
    // "img%03d.png" ends with one conversion, 7 fixed characters and a widest of 3, so its length
    // is judged as 7 + 20 = 27.
    int cConversions = 0;
    size_t cchFixed = 0;
    int nWidest = 0;
    for (size_t i = 0; i < pattern.size();)
    {
        if (pattern[i] != '%')
        {
            ++cchFixed;
            ++i;
            continue;
        }
        const Directive d = ReadDirective(pattern, i);
        // The extra character shows the user what was wrong: "%5x" has a cch of 2 but is quoted
        // whole. At the end of the pattern substr simply stops.
        if (d.kind == DIRECTIVE_BAD)
            return quoted + ": \"" + pattern.substr(i, d.cch + 1) +
                   "\" is not allowed; use %d (or %03d: a width up to " + std::to_string(NAME_NUMBER_MAX_WIDTH) +
                   ") for the image number, %T for a time stamp, %% for a percent sign";
        // "%%" takes two characters in the pattern but only one in the name.
        if (d.kind == DIRECTIVE_PERCENT)
            ++cchFixed;
        else
        {
            ++cConversions;
            nWidest = d.nWidth > nWidest ? d.nWidth : nWidest;
        }
        i += d.cch;
    }
    if (cConversions == 0)
        return quoted + " has no %d and no %T: every file of it would have the same name";
    if (cConversions > 1)
        return quoted + " has more than one %d or %T: it takes exactly one";
    // The widest expansion: a 20-digit number or a 19-character time stamp, or the width.
    if (cchFixed + size_t(nWidest > 20 ? nWidest : 20) > EXPANDED_NAME_MAX_BYTES)
        return quoted + " gives names longer than " + std::to_string(EXPANDED_NAME_MAX_BYTES) + " bytes";
    return std::string();
}

std::string OutputPathFor(const std::string &output, int32_t i, int32_t nCount, const NameTime &when)
{
    // Only a plain path uses nCount; a pattern takes its number or time stamp from i or when.
    if (!IsNamePattern(output))
        return NumberedOutputPath(output, i, nCount);
    std::string name;
    for (size_t k = 0; k < output.size();)
    {
        if (output[k] != '%')
        {
            name += output[k++];
            continue;
        }
        // With i = 7, "shot%03d_100%%.bmp" becomes "shot007_100%.bmp".
        const Directive d = ReadDirective(output, k);
        switch (d.kind)
        {
        case DIRECTIVE_PERCENT:
            name += '%';
            break;
        case DIRECTIVE_NUMBER:
            name += Padded(i, d.bZeroPad, d.nWidth);
            break;
        case DIRECTIVE_TIME:
            name += TimeStamp(when);
            break;
        default:
            // Refused by NamePatternProblem; kept as it stands rather than guessed at.
            name += output.substr(k, d.cch);
            break;
        }
        // Moving by at least 1 guarantees that the loop ends.
        k += d.cch ? d.cch : 1;
    }
    return name;
}

size_t FolderRootLength(const std::string &dir)
{
    const auto isSlash = [](char c) { return c == '\\' || c == '/'; };
    if (dir.size() >= 2 && isSlash(dir[0]) && isSlash(dir[1]))
    {
        // Past the server and the share, each up to the next separator.
        const size_t share = dir.find_first_of("\\/", 2);
        if (share == std::string::npos)
            return dir.size();
        const size_t end = dir.find_first_of("\\/", share + 1);
        return end == std::string::npos ? dir.size() : end;
    }
    if (dir.size() >= 2 && dir[1] == ':')
        return dir.size() >= 3 && isSlash(dir[2]) ? 3 : 2;
    return !dir.empty() && isSlash(dir[0]) ? 1 : 0;
}
