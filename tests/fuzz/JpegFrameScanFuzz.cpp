// libFuzzer target for the marker scan of camera JPEG frames. The frame is a heap block of
// exactly its stated size, so AddressSanitizer stops at the first byte read past it. A frame
// the scan takes must also come out of the table insertion whole: an exact-size output that
// scans again with the same picture, with its tables, ending where the insertion said; and
// without its tables, as a camera would send it.
#include "JpegFrameScan.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 24))
        return 0;
    std::unique_ptr<uint8_t[]> frame(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(frame.get(), data, size);
    JpegFrameInfo info;
    if (ScanJpegFrame(frame.get(), uint32_t(size), &info) != JPEG_SCAN_OK)
        return 0;
    if (info.cbFrame > size || info.offFirstScan >= info.cbFrame || !info.nWidth || !info.nHeight ||
        info.nComponents < 1 || info.nComponents > 4)
        std::abort();
    const uint32_t cbOut = DecodableJpegBytes(info);
    std::unique_ptr<uint8_t[]> out(new uint8_t[cbOut]);
    if (!WriteDecodableJpeg(frame.get(), info, out.get(), cbOut))
        std::abort();
    JpegFrameInfo again;
    if (ScanJpegFrame(out.get(), cbOut, &again) != JPEG_SCAN_OK)
        std::abort();
    if (again.cbFrame != cbOut || again.nWidth != info.nWidth || again.nHeight != info.nHeight ||
        again.nComponents != info.nComponents || JpegNeedsStandardTables(again))
        std::abort();

    std::unique_ptr<uint8_t[]> stripped(new uint8_t[info.cbFrame]);
    const uint32_t cbStripped = WriteJpegWithoutHuffmanTables(frame.get(), info, stripped.get(), info.cbFrame);
    if (!cbStripped || ScanJpegFrame(stripped.get(), cbStripped, &again) != JPEG_SCAN_OK ||
        again.bHasHuffmanTables || again.cbFrame != cbStripped || again.nWidth != info.nWidth)
        std::abort();
    return 0;
}
