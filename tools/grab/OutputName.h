// OutputName.h - the names of the files a run writes, and the image file format each name asks
// for.
//
// Platform-free. An output name with a '%' in it is a pattern: "%d" (or "%03d", "%5u": an
// optional 0 flag and a width up to 20) is the image's number in the series, "%T" a time stamp
// (local time, year to millisecond, "20261225-063001-250"), "%%" a percent sign. A pattern holds exactly
// one number or time stamp and nothing else that starts with '%'. The pattern is expanded here,
// never handed to a formatting function, so no pattern can read or write beyond its arguments.
#ifndef QRX_TOOLS_OUTPUTNAME_H
#define QRX_TOOLS_OUTPUTNAME_H

#include <cstdint>
#include <string>

enum ImageFileFormat
{
    IMAGE_FILE_BMP = 0,
    IMAGE_FILE_PNG = 1,
    IMAGE_FILE_JPEG = 2,
};

// By the name's extension, in any letter case: ".png" PNG, ".jpg" or ".jpeg" JPEG, anything
// else BMP.
ImageFileFormat ImageFileFormatOf(const std::string &path);
// Why the name's extension chooses no format the tool writes (".tif", ".gif", none), or empty
// for ".bmp", ".png", ".jpg" and ".jpeg" in any letter case.
std::string ImageExtensionProblem(const std::string &path);
const char *ImageFileFormatName(ImageFileFormat format); // "BMP", "PNG", "JPEG"

// The longest pattern and the longest name a pattern may expand to, in bytes.
const size_t NAME_PATTERN_MAX_BYTES = 240;
const size_t EXPANDED_NAME_MAX_BYTES = 300;
const int NAME_NUMBER_MAX_WIDTH = 20;

bool IsNamePattern(const std::string &path);

// How many leading characters of a folder path name what must exist already and cannot be made
// with CreateDirectory: a drive ("C:", "C:\\"), the root ("\\"), or a share
// ("\\\\server\\share", the whole path while it names no more); 0 for a relative path.
size_t FolderRootLength(const std::string &dir);

// Why the pattern cannot be used, or empty when it can (also for a name that is no pattern).
std::string NamePatternProblem(const std::string &pattern);

// The moment a file is named for (the tool gives local time).
struct NameTime
{
    int32_t nYear;
    int32_t nMonth;
    int32_t nDay;
    int32_t nHour;
    int32_t nMinute;
    int32_t nSecond;
    int32_t nMillisecond;
};

// Name of image i (from 1) of nCount: a pattern expanded (it must have passed
// NamePatternProblem); otherwise the name itself for a single image, or with "-001", "-002"...
// before its extension for a series.
std::string OutputPathFor(const std::string &output, int32_t i, int32_t nCount, const NameTime &when);

#endif // QRX_TOOLS_OUTPUTNAME_H
