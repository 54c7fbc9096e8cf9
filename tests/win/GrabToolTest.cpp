// qrxsnap-grab run as a user runs it, for what needs no snapshot filter: the help, the list of
// the source's media types, and each error that stops the tool before a graph runs, with its
// message and exit status.
#include "GrabToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Splits the text at line feeds, which are not kept. Empty lines are: "a\n\nb" gives "a", "" and
// "b". A line feed at the very end starts no further line, and a carriage return would stay in its
// line and break a whole-line comparison.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed: end becomes the text's size and start one more,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class GrabTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh directory named after the running test, used as the tool's working directory;
        // files written there can be passed to the tool by bare name.
        m_dir = MakeWorkDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::string m_dir;
};
} // namespace

TEST_F(GrabTool, HelpListsTheOptions)
{
    const ToolResult r = RunGrabTool({"--help"}, m_dir);
    // Not finished means killed at the time limit; the exit status would say nothing then, so the
    // test stops here.
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(0u, r.nExitCode);
    // Each text only has to occur somewhere in the help. The longer entries also pin the wording
    // and the spacing between an option and its description.
    for (const char *psz : {"--raw FILE",
                            "--format F",
                            "--size WxH",
                            "--device N",
                            "--list-formats",
                            "--force N",
                            "--count N",
                            "--interval MS",
                            "--paused",
                            "--module PATH",
                            "--device NAME",
                            "--list-devices",
                            "--skip N",
                            "--warmup MS",
                            "--timeout MS",
                            "--rows ORDER",
                            "--quality N",
                            "--json",
                            "--verbose",
                            "--color MODE",
                            "--range RANGE",
                            "--raw-out FILE",
                            "--color MODE      colour matrix of YUV frames: auto (default)",
                            "bt2020",
                            "default 1000 for a device",
                            "--count N",
                            "0: until Ctrl+C",
                            "--duration S",
                            "--update",
                            "--output-dir DIR",
                            "--no-overwrite",
                            "-q, --quiet",
                            "--count 0 --interval 60000 --output-dir lapse shot-%T.jpg",
                            "--still",
                            "--list-devices --json",
                            "--size 1280x720 --fps 30 --format YUY2",
                            "shot-%03d.png",
                            "Ctrl+C",
                            "Exit status: 0 when every snapshot was written, 1 on a failure",
                            "2 on a usage error"})
        EXPECT_NE(std::string::npos, r.out.find(psz)) << psz;
}

TEST_F(GrabTool, ListFormatsPrintsOneNumberedLinePerSourceType)
{
    static const struct
    {
        std::vector<std::string> args;
        // The layout asked for comes first and the rest follow in their usual order: YV12 moves
        // ahead of YUY2 in the last case. At 29x7 the odd width and height rule out YUY2 and YV12,
        // which leaves the two RGB layouts.
        std::vector<std::string> layouts; // in the order listed
    } kCases[] = {
        {{"--list-formats"}, {"YUY2", "YV12", "RGB24", "RGB32"}},
        {{"--list-formats", "--format", "RGB32", "--size", "29x7"}, {"RGB32", "RGB24"}},
        {{"--list-formats", "--format", "YV12", "--size", "64x48"}, {"YV12", "YUY2", "RGB24", "RGB32"}},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const ToolResult r = RunGrabTool(kCases[i].args, m_dir);
        ASSERT_TRUE(r.bFinished) << i;
        EXPECT_EQ(0u, r.nExitCode) << i << r.err;
        std::vector<std::string> typeLines;
        for (const std::string &line : Lines(r.out))
        {
            // Only lines that begin with a digit are taken as types, so headings or notes around
            // the list do not matter.
            if (!line.empty() && line[0] >= '0' && line[0] <= '9')
                typeLines.push_back(line);
        }
        // Stops on a mismatch, because the loop below indexes layouts by the number of lines
        // found.
        ASSERT_EQ(kCases[i].layouts.size(), typeLines.size()) << i << ":\n" << r.out;
        for (size_t k = 0; k < typeLines.size(); ++k)
        {
            // Position 0 means that the line starts with its number; counting from 0, the third
            // line starts with "2: ".
            EXPECT_EQ(0u, typeLines[k].find(std::to_string(k) + ": ")) << typeLines[k];
            EXPECT_NE(std::string::npos, typeLines[k].find(kCases[i].layouts[k])) << typeLines[k];
        }
    }
}

TEST_F(GrabTool, ListFormatsUsesTheFiltersDescriptionText)
{
    const ToolResult r = RunGrabTool({"--list-formats"}, m_dir);
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    // Whole lines, spaces included. Both RGB types are called RGB, set to the right in four
    // columns, and differ by the bit count. YV12 has 12 bits a pixel: 8 of luma and two chroma
    // planes at a quarter of the size, 2 bits each.
    static const char *const kLines[] = {
        "0: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 320x240, 16 bits",
        "1: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YV12 - Format:  YV12 320x240, 12 bits",
        "2: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits",
        "3: Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 320x240, 32 bits",
    };
    // Each expected line must equal one printed line; other lines may come between.
    const std::vector<std::string> lines = Lines(r.out);
    for (const char *pszLine : kLines)
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), pszLine)) << pszLine << " in\n" << r.out;
}

TEST_F(GrabTool, ErrorsNameTheProblemAndFail)
{
    // YUY2 at 16x16 takes 16 x 16 x 2 = 512 bytes, so 1000 bytes are one frame and 488 left over,
    // which the tool must refuse. The file of zero length is a case of its own, with its own
    // message.
    WriteFileBytes(m_dir + "\\short.yuv", std::vector<uint8_t>(1000, 0x80));
    WriteFileBytes(m_dir + "\\empty.yuv", {});
    static const struct
    {
        // The arguments, the exit status and a piece of the message. Status 2 is for a usage
        // error, 1 for a well-formed command line that fails on a file, module or device. 65535 x
        // 65535 in RGB32 comes to about 17 GB, beyond 32 bits, so the size has to be computed
        // wider to be refused.
        std::vector<std::string> args;
        unsigned long nExitCode;
        const char *pszMessage;
    } kCases[] = {
        {{"--format", "NV13"}, 2, "unknown format \"NV13\": expected RGB24, RGB32, YUY2, YV12, NV12, I420"},
        {{"--format", "H264"}, 2, "unknown format \"H264\": expected RGB24, RGB32, YUY2, YV12, NV12"},
        {{"--size", "33x24"}, 2, "size 33x24 does not fit YUY2"},
        {{"--format", "YV12", "--size", "64x47"}, 2, "size 64x47 does not fit YV12"},
        {{"--format", "RGB32", "--size", "65535x65535"}, 2, "exceeds 2 GB"},
        {{"--size", "wide"}, 2, "size \"wide\": expected WIDTHxHEIGHT"},
        {{"--raw", "short.yuv"}, 2, "--raw needs --format and --size"},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--raw", "short.yuv", "--format", "YUY2", "--size", "16x16"},
         1,
         "raw file short.yuv is 1000 bytes long, not a whole number of frames of 512 bytes"},
        {{"--raw", "empty.yuv", "--format", "YUY2", "--size", "16x16"}, 1, "raw file empty.yuv is empty"},
        {{"--raw", "missing.yuv", "--format", "RGB24", "--size", "4x4"}, 1, "cannot open raw file missing.yuv"},
        {{"--device", "0"}, 1, "--device 0: no video capture device found"},
        // A type number past the source's list is a usage error like any value out of range.
        {{"--force", "4"}, 2, "--force 4: built-in colour bars 320x240 offers 4 media types, numbered 0 to 3"},
        {{"--module", "missing.ax"}, 1, "cannot load module missing.ax"},
        {{"--module", "C:\\windows\\system32\\kernel32.dll"}, 1, "exports no DllGetClassObject"},
        {{"--device", "Some Camera"}, 1, "--device \"Some Camera\": no video capture device found"},
        {{"--device", ""}, 2, "--device \"\": expected a device number from 0 or a device name"},
        {{"--skip", "x"}, 2, "--skip x: expected a whole number from 0 to 10000"},
        {{"--warmup", "-5"}, 2, "--warmup -5: expected a whole number from 0 to 600000"},
        {{"--timeout", "0"}, 2, "--timeout 0: expected a whole number from 1 to 3600000"},
        {{"--color", "sepia"}, 2, "--color \"sepia\": expected auto, as-specified, bt601, bt709 or bt2020"},
        {{"--range", "wide"}, 2, "--range \"wide\": expected limited or full"},
        {{"--raw-out", ""}, 2, "--raw-out needs a file name"},
        {{"--raw-out", "f-%x.raw"}, 2, "--raw-out: name pattern \"f-%x.raw\""},
        {{"--rows", "sideways"}, 2, "--rows \"sideways\": expected top-down or bottom-up"},
        {{"--rows", "top-down", "a.png"}, 2, "--rows sets the row order of BMP files"},
        {{"--quality", "0", "a.jpg"}, 2, "--quality 0: expected a whole number from 1 to 100"},
        {{"--quality", "80", "a.bmp"}, 2, "--quality applies to JPEG files"},
        {{"shot-%s.png"}, 2, "name pattern \"shot-%s.png\": \"%s\" is not allowed"},
        {{"shot-%d-%d.png"}, 2, "has more than one %d or %T"},
        {{"--count", "3", "shot%%.png"}, 2, "has no %d and no %T"},
        {{"--json", "--list-formats"}, 2, "--json reports written images"},
        {{"--paused", "--skip", "1"}, 2, "a paused graph does not deliver"},
        // A name the tool writes no format for was once written as BMP.
        {{"shot.tif"}, 2, "extension .tif names no format the tool writes"},
        {{"shot"}, 2, "output file shot has no extension"},
        // Loading a file that is no module of the tool's bitness: the system's text has a
        // "%1" for the file's name, which never reaches the user.
        {{"--module", "short.yuv"}, 1, "cannot load module short.yuv: it is no "},
        {{"--update", "--no-overwrite"}, 2, "which --no-overwrite refuses"},
    };
    for (size_t i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i)
    {
        const ToolResult r = RunGrabTool(kCases[i].args, m_dir);
        ASSERT_TRUE(r.bFinished) << i;
        EXPECT_EQ(kCases[i].nExitCode, r.nExitCode) << i << ": " << r.err;
        // Two separate searches: the prefix marks the tool's own error line, while the piece of
        // message may stand anywhere in the error output.
        EXPECT_NE(std::string::npos, r.err.find("qrxsnap-grab: error: ")) << i << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(kCases[i].pszMessage)) << i << ": " << r.err;
        // Standard output must not announce an image for a run that failed.
        EXPECT_EQ(std::string::npos, r.out.find("wrote ")) << i;
    }
    // Nothing was written on the way.
    std::vector<uint8_t> bytes;
    // One check after the loop covers the cases together, as they share m_dir.
    EXPECT_FALSE(ReadFileBytes(m_dir + "\\snapshot.bmp", &bytes));
}

TEST_F(GrabTool, WindowsHelpSwitchPrintsTheHelp)
{
    // "/?" was once taken for the output file's name.
    const ToolResult r = RunGrabTool({"/?"}, m_dir);
    ASSERT_TRUE(r.bFinished);
    EXPECT_EQ(0u, r.nExitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("usage: qrxsnap-grab")) << r.out;
    // Help that was asked for is no error, so it goes to standard output and the error output
    // stays empty.
    EXPECT_EQ("", r.err);
    // "%1" is the insert marker of Windows message texts; seeing it would mean that such a text
    // was printed unfilled.
    EXPECT_EQ(std::string::npos, r.out.find("%1"));
}
