// libFuzzer target for the snapshot step: any layout, geometry, colour mode, vector path, frame
// length and image capacity. The frame and the image are heap blocks of exactly their stated sizes, so
// AddressSanitizer stops at the first byte read or written past either. Beyond that:
//  - a refused conversion leaves the image untouched;
//  - every vector path gives the table path's bytes;
//  - a YUV conversion gives the table routines' bytes.
#include "Rgb24Converter.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
struct Reader
{
    const uint8_t *p;
    size_t n;
    uint32_t Take(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes && n; ++i, ++p, --n)
            v = v << 8 | *p;
        return v;
    }
};

CRgb24Converter &Converter(YuvColourMode mode)
{
    static CRgb24Converter *convs[YUV_COLOUR_MODE_COUNT] = {};
    if (!convs[mode])
        convs[mode] = new CRgb24Converter(mode);
    return *convs[mode];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r{data, size};
    // Every layout, no layout, and one code past the last.
    const InputFormatCode code = InputFormatCode(r.Take(1) % (INPUT_FORMAT_MJPG + 2));
    // Mostly small sizes, now and then a value from the whole signed range.
    const uint32_t sel = r.Take(1);
    const int32_t S = (sel & 1) ? int32_t(r.Take(4)) : int32_t(r.Take(1) % 80) - 2;
    const int32_t W = (sel & 2) ? int32_t(r.Take(4)) : int32_t(r.Take(1) % 80) - 2;
    const int32_t H = (sel & 4) ? int32_t(r.Take(4)) : int32_t(r.Take(1) % 40) - 2;
    const Rgb24VectorPath path = Rgb24VectorPath(r.Take(1) % RGB24_PATH_COUNT);
    // The size selector's spare bits: the seeds' zeros keep the default mode.
    const YuvColourMode mode = YuvColourMode((sel >> 3) % YUV_COLOUR_MODE_COUNT);
    const uint32_t cbImageWanted = r.Take(2) % 20000;

    // Heap blocks of exactly the sizes passed (malloc of 0 may give null: keep one byte).
    const size_t cbFrame = r.n;
    std::unique_ptr<uint8_t, decltype(&std::free)> frame(static_cast<uint8_t *>(std::malloc(cbFrame ? cbFrame : 1)),
                                                         &std::free);
    if (cbFrame)
        std::memcpy(frame.get(), r.p, cbFrame);
    const uint32_t cbImage = cbImageWanted;
    std::vector<uint8_t> image(cbImage ? cbImage : 1, 0xA5), reference(image.size(), 0xA5);

    CRgb24Converter &conv = Converter(mode);
    if (!conv.UseVectorPath(path))
        conv.UseVectorPath(RGB24_PATH_TABLE);
    const bool ok = conv.ConvertFrameToRgb24(code, S, W, H, frame.get(), uint32_t(cbFrame), image.data(), cbImage);
    conv.UseVectorPath(RGB24_PATH_TABLE);
    const bool okTable =
        conv.ConvertFrameToRgb24(code, S, W, H, frame.get(), uint32_t(cbFrame), reference.data(), cbImage);
    if (ok != okTable || image != reference)
        std::abort();
    if (!ok)
    {
        for (uint8_t b : image)
            if (b != 0xA5)
                std::abort();
        return 0;
    }
    if (code == INPUT_FORMAT_YUY2 || code == INPUT_FORMAT_YV12)
    {
        std::vector<uint8_t> direct(size_t(W) * size_t(H) * 3);
        if (code == INPUT_FORMAT_YUY2)
            conv.ConvertYUY2ToRGB24(frame.get(), direct.data(), S, H, W, true);
        else
            conv.ConvertYV12ToRGB24(frame.get(), direct.data(), S, H, W, true);
        if (std::memcmp(direct.data(), image.data(), direct.size()) != 0)
            std::abort();
    }
    return 0;
}
