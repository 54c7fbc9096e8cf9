#include "MjpgPattern.h"

#include "HResultText.h"
#include "JpegFrameEncoder.h"
#include "TestPattern.h"

#include <new>

bool MakeMjpgPattern(int32_t nWidth, int32_t nHeight, MjpgTables tables, CMjpgFrames *pFrames, std::string *pError)
{
    const uint32_t cbStride = uint32_t(nWidth) * 3;
    std::vector<uint8_t> picture(size_t(cbStride) * size_t(nHeight));
    std::vector<std::vector<uint8_t>> frames(MJPG_PATTERN_FRAMES);
    for (uint32_t i = 0; i < MJPG_PATTERN_FRAMES; ++i)
    {
        CTestPattern::DrawPicture(nWidth, nHeight, i, picture.data());
        const HRESULT hr = EncodeJpegFrame(picture.data(), cbStride, nWidth, nHeight, 0.9f, &frames[i]);
        if (FAILED(hr))
        {
            *pError = "cannot encode the pattern as JPEG: " + HResultText(hr);
            return false;
        }
        const bool bDrop = tables == MJPG_TABLES_DROPPED || (tables == MJPG_TABLES_ALTERNATE && (i & 1));
        if (bDrop && !DropJpegHuffmanTables(&frames[i]))
        {
            *pError = "the JPEG encoder wrote a frame that does not scan";
            return false;
        }
    }
    return pFrames->SetFrames(std::move(frames), nWidth, nHeight, pError);
}

std::unique_ptr<CMjpgFrames> OpenMjpgSource(const GrabOptions &options, std::string *pName, std::string *pError)
{
    std::unique_ptr<CMjpgFrames> pFrames(new (std::nothrow) CMjpgFrames);
    if (!pFrames)
    {
        *pError = "out of memory";
        return nullptr;
    }
    const std::string size = std::to_string(options.nWidth) + "x" + std::to_string(options.nHeight);
    if (options.source != GRAB_SOURCE_RAW)
    {
        if (!MakeMjpgPattern(options.nWidth, options.nHeight, MJPG_TABLES_ALTERNATE, pFrames.get(), pError))
            return nullptr;
        *pName = "built-in colour bars " + size + " as MJPG (every other frame without Huffman tables)";
        return pFrames;
    }
    if (!pFrames->Open(options.rawPath, pError))
        return nullptr;
    if (options.bSizeGiven && (pFrames->Width() != options.nWidth || pFrames->Height() != options.nHeight))
    {
        *pError = options.rawPath + " holds JPEG frames of " + std::to_string(pFrames->Width()) + "x" +
                  std::to_string(pFrames->Height()) + ", not of the --size " + size;
        return nullptr;
    }
    *pName = "raw file " + options.rawPath + " (" + std::to_string(pFrames->FrameCount()) + " MJPG frames of " +
             std::to_string(pFrames->Width()) + "x" + std::to_string(pFrames->Height()) + ")";
    return pFrames;
}
