/*
 * Turns image files into one common form, packed BGR with the top row first, and judges that form
 * against the test pattern. ReadBmp parses the bytes itself and insists on one exact header
 * layout, while ReadWicImage lets the system decode and convert. Both keep the row order in the
 * sign of the height, so ShowsPatternUpright takes its absolute value and works on either result.
 * It reads the frame number from the picture first, then draws that frame again for comparison.
 */
#include "GrabPictures.h"

#include "GrabToolRunner.h"
#include "TestPattern.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdlib>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
// Reads little-endian. The bytes are widened before shifting so that the top one cannot run into a
// sign bit. There is no bounds check: ReadBmp makes sure of 54 bytes first.
uint32_t Get32(const std::vector<uint8_t> &b, size_t off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

// The tolerance is inclusive and applies to each channel alone, so 0 demands equality and 255
// accepts any colour.
bool Near(const uint8_t *a, const uint8_t *b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
    {
        if (std::abs(int(a[i]) - int(b[i])) > tolerance)
            return false;
    }
    return true;
}
} // namespace

::testing::AssertionResult ReadBmp(const std::string &path, Picture *pPicture)
{
    std::vector<uint8_t> file;
    if (!ReadFileBytes(path, &file))
        return ::testing::AssertionFailure() << "no file " << path;
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M')
        return ::testing::AssertionFailure() << path << " is not a BMP";
    const int32_t w = int32_t(Get32(file, 18));
    const int32_t h = int32_t(Get32(file, 22));
    // Stored rows are padded to a multiple of four bytes: 2 pixels take 6 bytes, and (6 + 3) & ~3
    // gives 8.
    const uint32_t cbRow = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t rows = uint32_t(std::abs(h));
    // The value at 26 packs two 16-bit fields, planes in the low half and bits per pixel in the
    // high half. The exact file size checked here also keeps the row reads below within the
    // buffer.
    if (Get32(file, 2) != file.size() || Get32(file, 10) != 54 || Get32(file, 14) != 40 ||
        (Get32(file, 26) & 0xFFFF) != 1 || (Get32(file, 26) >> 16) != 24 || Get32(file, 30) != 0 ||
        Get32(file, 34) != cbRow * rows || file.size() != 54 + size_t(cbRow) * rows)
        return ::testing::AssertionFailure() << path << ": unexpected header fields or size";
    pPicture->nWidth = w;
    pPicture->nHeight = h;
    pPicture->bgr.assign(size_t(w) * rows * 3, 0);
    for (uint32_t y = 0; y < rows; ++y)
    {
        // With a height of 240, picture row 0 is stored row 239; with -240 it is stored row 0.
        const uint32_t stored = h > 0 ? rows - 1 - y : y; // the stored row that is picture row y
        const uint8_t *pbRow = &file[54 + size_t(stored) * cbRow];
        std::memcpy(&pPicture->bgr[size_t(y) * w * 3], pbRow, size_t(w) * 3);
        for (uint32_t k = uint32_t(w) * 3; k < cbRow; ++k)
        {
            if (pbRow[k] != 0)
                return ::testing::AssertionFailure() << path << ": padding of stored row " << stored << " not zero";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadWicImage(const std::string &path, const GUID &container, Picture *pPicture)
{
    ComPtr<IWICImagingFactory> pFactory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void **>(pFactory.GetAddressOf()))))
        return ::testing::AssertionFailure() << "no imaging factory";
    // Widens each char by itself, which is right for ASCII paths only.
    std::wstring wide(path.begin(), path.end());
    ComPtr<IWICBitmapDecoder> pDecoder;
    if (FAILED(pFactory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                   pDecoder.GetAddressOf())))
        return ::testing::AssertionFailure() << "cannot decode " << path;
    GUID found = {};
    pDecoder->GetContainerFormat(&found);
    if (found != container)
        return ::testing::AssertionFailure() << path << " is not of the expected container format";
    ComPtr<IWICBitmapFrameDecode> pFrame;
    if (FAILED(pDecoder->GetFrame(0, pFrame.GetAddressOf())))
        return ::testing::AssertionFailure() << "no frame in " << path;
    UINT w = 0, h = 0;
    pFrame->GetSize(&w, &h);
    ComPtr<IWICFormatConverter> pConverter;
    pFactory->CreateFormatConverter(pConverter.GetAddressOf());
    // Converting to 24-bit BGR gives the same byte order as ReadBmp, whatever pixel format the
    // file holds.
    if (FAILED(pConverter->Initialize(pFrame.Get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom)))
        return ::testing::AssertionFailure() << "cannot convert " << path;
    pPicture->nWidth = int32_t(w);
    // CopyPixels delivers the top row first, so the height is always stated negative here: a
    // 160x120 picture reports -120.
    pPicture->nHeight = -int32_t(h);
    pPicture->bgr.assign(size_t(w) * h * 3, 0);
    if (FAILED(pConverter->CopyPixels(nullptr, w * 3, UINT(pPicture->bgr.size()), pPicture->bgr.data())))
        return ::testing::AssertionFailure() << "cannot read the pixels of " << path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ShowsPatternUpright(const Picture &p, int tolerance, uint64_t *pnFrame)
{
    const int32_t w = p.nWidth;
    const int32_t h = std::abs(p.nHeight);
    uint64_t n = 0;
    // Without the counter there is no telling which frame to compare with. The caller's *pnFrame
    // is set only when every check has passed.
    if (!CTestPattern::ReadCounter(p.bgr.data(), w, h, &n))
        return ::testing::AssertionFailure() << "no readable counter in the top left corner";
    std::vector<uint8_t> want(size_t(w) * h * 3);
    CTestPattern::DrawPicture(w, h, n, want.data());
    const int32_t barWidth = w / 8;
    const int32_t shift = CTestPattern::BarShift(w, n);
    for (int bar = 0; bar < 8; ++bar)
    {
        // Samples the middle of each bar, away from its edges, and wraps round the picture. At
        // width 320 a bar is 40 wide; with a shift of 30, bar 0 is sampled at 20 - 30 + 320 = 310.
        const int32_t x = ((bar * barWidth + barWidth / 2) - shift + w) % w;
        const size_t i = (size_t(h / 2) * w + x) * 3;
        if (!Near(&p.bgr[i], &want[i], tolerance))
            return ::testing::AssertionFailure() << "bar " << bar << " at x " << x << " has the wrong colour";
    }
    // Takes the green byte one pixel in from either side, on the last row but one. The limits are
    // fixed, so the ramp still proves the picture upright when a tolerance of 255 lets any bar
    // colour through.
    const size_t iLeft = (size_t(h - 2) * w + 1) * 3;
    const size_t iRight = (size_t(h - 2) * w + w - 2) * 3;
    if (p.bgr[iLeft + 1] > 20 || p.bgr[iRight + 1] < 235)
        return ::testing::AssertionFailure() << "no grey ramp at the bottom";
    *pnFrame = n;
    return ::testing::AssertionSuccess();
}
