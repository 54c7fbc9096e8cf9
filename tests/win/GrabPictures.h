// GrabPictures.h - reading back what qrxsnap-grab wrote: BMP files as the tool writes them
// (header checked), PNG and JPEG files through WIC, and the built-in pattern recognised in a
// picture, the right way up, with its frame counter.
#ifndef QRX_TESTS_GRABPICTURES_H
#define QRX_TESTS_GRABPICTURES_H

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct Picture
{
    int32_t nWidth = 0;
    int32_t nHeight = 0;      // as the file states it: negative for top-down rows
    std::vector<uint8_t> bgr; // top row first, packed
};

// Reads a 24-bit BMP as the tool writes it, checking the header on the way.
::testing::AssertionResult ReadBmp(const std::string &path, Picture *pPicture);

// Decodes the file with WIC, checking its container format (GUID_ContainerFormatPng, ...).
// COM must be initialised.
::testing::AssertionResult ReadWicImage(const std::string &path, const GUID &container, Picture *pPicture);

// The snapshot shows the pattern the right way up: a readable counter in the top left, the
// bars of that frame above, the ramp below (dark on the left, bright on the right).
::testing::AssertionResult ShowsPatternUpright(const Picture &p, int tolerance, uint64_t *pnFrame);

#endif // QRX_TESTS_GRABPICTURES_H
