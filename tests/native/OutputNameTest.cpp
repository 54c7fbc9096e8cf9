// The names a run writes: patterns accepted and refused (with the reason), their expansion
// with numbers, widths, time stamps and percent signs, and the file format each name asks for.
#include "OutputName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Most fields have a single digit, so the expansion shows the zero padding: 7, 3, 9 and 42 become
// 070309-042.
const NameTime kWhen = {2026, 12, 5, 7, 3, 9, 42};
}

// The ending after the last dot decides, without regard to case. A dot in a folder name does not
// count, and a missing or unknown ending falls back to BMP.
TEST(OutputName, FormatByExtension)
{
    static const struct
    {
        const char *pszPath;
        ImageFileFormat format;
    } kCases[] = {
        {"a.png", IMAGE_FILE_PNG},     {"A.PNG", IMAGE_FILE_PNG},         {"a.jpg", IMAGE_FILE_JPEG},
        {"a.JPeG", IMAGE_FILE_JPEG},   {"a.bmp", IMAGE_FILE_BMP},         {"snapshot", IMAGE_FILE_BMP},
        {"a.png.bmp", IMAGE_FILE_BMP}, {"dir.jpg\\shot", IMAGE_FILE_BMP}, {"shot-%03d.jpg", IMAGE_FILE_JPEG},
        {"a.tiff", IMAGE_FILE_BMP},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.format, ImageFileFormatOf(c.pszPath)) << c.pszPath;
}

// A name without a percent sign passes. Once one appears, exactly one number or %T is needed, and
// "%%" does not count as either, so "100%%.png" is refused.
TEST(OutputName, PatternsAreCheckedBeforeUse)
{
    // The edges: a width of 20 passes and 21 fails; 232 characters pass and 243 fail. After "%d",
    // 198 percent signs form 99 pairs, while 199 leave one alone at the end, which is refused.
    static const struct
    {
        std::string pattern;
        const char *pszProblem; // part of the reason; null: accepted
    } kCases[] = {
        {"shot.png", nullptr},
        {"shot-%d.png", nullptr},
        {"shot-%03d.png", nullptr},
        {"shot-%5i.bmp", nullptr},
        {"%u", nullptr},
        {"shot-%020d.png", nullptr},
        {"100%%-%T.jpg", nullptr},
        {"shot-%021d.png", "\"%021d\" is not allowed"},
        {"shot-%0999d.png", "is not allowed"},
        {"shot-%s.png", "\"%s\" is not allowed"},
        {"shot-%n.png", "\"%n\" is not allowed"},
        {"shot-%x.png", "\"%x\" is not allowed"},
        {"shot-%-3d.png", "\"%-\" is not allowed"},
        {"shot-%ld.png", "\"%l\" is not allowed"},
        {"shot-%.3d.png", "\"%.\" is not allowed"},
        {"shot-%*d.png", "\"%*\" is not allowed"},
        {"shot-%3$d.png", "is not allowed"},
        {"shot%", "\"%\" is not allowed"},
        {"100%%.png", "has no %d and no %T"},
        {"%d-%d.png", "more than one %d or %T"},
        {"%T-%d.png", "more than one %d or %T"},
        {std::string(241, 'a') + "%d", "at most 240"},
        {std::string(230, 'a') + "%d", nullptr},
        {"%d" + std::string(198, '%'), nullptr},
        {"%d" + std::string(199, '%'), "\"%\" is not allowed"},
    };
    for (const auto &c : kCases)
    {
        // An empty string means the pattern is accepted. Otherwise just a part of the reason is
        // compared, so its other wording may change.
        const std::string problem = NamePatternProblem(c.pattern);
        if (!c.pszProblem)
            EXPECT_EQ("", problem) << c.pattern;
        else
            EXPECT_NE(std::string::npos, problem.find(c.pszProblem)) << c.pattern << ": " << problem;
    }
}

// A plain name stays as it is for a single image and gets a three-digit number before its
// extension for several. A pattern is expanded even when the count is 1.
TEST(OutputName, NamesForEachImage)
{
    // A width is a minimum: 1234 in "%03d" keeps its four digits, and 12 in "%4d" is padded with
    // two spaces. The folder part is expanded as well.
    static const struct
    {
        const char *pszOutput;
        int32_t i;
        int32_t nCount;
        const char *pszName;
    } kCases[] = {
        {"shot.bmp", 1, 1, "shot.bmp"},
        {"shot.bmp", 2, 3, "shot-002.bmp"},
        {"shot-%03d.png", 7, 10, "shot-007.png"},
        {"shot-%03d.png", 1234, 9999, "shot-1234.png"},
        {"shot-%d.png", 1, 1, "shot-1.png"},
        {"shot-%4d.png", 12, 20, "shot-  12.png"},
        {"%u", 5, 5, "5"},
        {"cam-%T.jpg", 3, 3, "cam-20261205-070309-042.jpg"},
        {"100%%-%02i.bmp", 4, 9, "100%-04.bmp"},
        {"dir-%d\\x.bmp", 2, 2, "dir-2\\x.bmp"},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(c.pszName, OutputPathFor(c.pszOutput, c.i, c.nCount, kWhen)) << c.pszOutput;
    // The widest number fills its width and no more.
    EXPECT_EQ("n" + std::string(19, '0') + "1", OutputPathFor("n%020d", 1, 1, kWhen));
}

// What MakeOutputFolder leaves alone: a share's server alone is no folder it could create.
TEST(OutputName, FolderRootsAreNeverCreated)
{
    // The root is the count of leading characters to pass over. In "\\srv\share\shots\a" that is 2
    // + 3 + 1 + 5 = 11, without the separator that follows. "C:" gives 2, "C:\" gives 3, and a
    // relative path gives 0. Both kinds of slash count alike.
    const struct
    {
        const char *dir;
        size_t root;
    } cases[] = {
        {"shots\\a", 0},
        {"C:", 2},
        {"C:shots", 2},
        {"C:\\shots", 3},
        {"\\shots", 1},
        {"/shots", 1},
        {"\\\\srv\\share\\shots\\a", 11},
        {"//srv/share/shots", 11},
        {"\\\\srv\\share", 11},
        {"\\\\srv", 5},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.root, FolderRootLength(c.dir)) << c.dir;
}
