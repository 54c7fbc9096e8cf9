/*
 * Lists the modes a capture pin offers and builds the media type that selects one of them at a
 * chosen size and rate. ReadDeviceModes fills two parallel vectors, so that the type at a mode's
 * index can be handed to TypeForMode. Both find the bitmap header through Header, which returns
 * pointers into the type's own format block and also empties its rectangles; they therefore work
 * on copies of the types.
 */
#include "DeviceModes.h"

#include "FramePacking.h"
#include "GrabOptions.h"
#include "SourceMediaType.h"

namespace
{
// Where a video-info block of either kind keeps its bitmap header and time per frame.
BITMAPINFOHEADER *Header(AM_MEDIA_TYPE &mt, REFERENCE_TIME **pprtInterval)
{
    // The block's size is checked before the cast, because the format type alone does not prove
    // that the whole structure is there.
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    {
        VIDEOINFOHEADER *pvi = reinterpret_cast<VIDEOINFOHEADER *>(mt.pbFormat);
        *pprtInterval = &pvi->AvgTimePerFrame;
        // Empty rectangles mean the whole picture. Ones kept from the mode's own size would no
        // longer fit once TypeForMode changes it.
        SetRectEmpty(&pvi->rcSource);
        SetRectEmpty(&pvi->rcTarget);
        return &pvi->bmiHeader;
    }
    if (mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    {
        VIDEOINFOHEADER2 *pvi = reinterpret_cast<VIDEOINFOHEADER2 *>(mt.pbFormat);
        *pprtInterval = &pvi->AvgTimePerFrame;
        SetRectEmpty(&pvi->rcSource);
        SetRectEmpty(&pvi->rcTarget);
        return &pvi->bmiHeader;
    }
    // *pprtInterval is left unset here, so callers test the returned header before they use the
    // interval.
    return nullptr;
}
} // namespace

std::string SubtypeLayoutName(const AM_MEDIA_TYPE &mt)
{
    FrameFormat fmt;
    if (ReadFrameFormat(mt, &fmt, nullptr))
        return LayoutName(fmt.code);
    // A FourCC subtype: the code in Data1, then the base GUID's fixed part.
    const GUID &g = mt.subtype;
    static const BYTE kBase[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    if (g.Data2 != 0x0000 || g.Data3 != 0x0010 || memcmp(g.Data4, kBase, sizeof(kBase)) != 0)
        return "other";
    std::string name;
    for (int k = 0; k < 4; ++k)
    {
        // The lowest byte is the first character: 0x47504A4D reads as "MJPG".
        const char c = char((g.Data1 >> (8 * k)) & 0xff);
        if (c < 0x20 || c > 0x7e)
            return "other";
        name += c;
    }
    return name;
}

HRESULT ReadDeviceModes(IPin *pPin, std::vector<VideoMode> *pModes, std::vector<CMediaType> *pTypes)
{
    pModes->clear();
    pTypes->clear();
    ComPtr<IAMStreamConfig> pConfig;
    HRESULT hr = pPin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(pConfig.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    int cCaps = 0;
    int cbCaps = 0;
    hr = pConfig->GetNumberOfCapabilities(&cCaps, &cbCaps);
    if (FAILED(hr))
        return hr;
    if (cbCaps < int(sizeof(VIDEO_STREAM_CONFIG_CAPS)))
        return S_OK; // not video capabilities
    // The buffer has the size the pin reported, which may exceed the structure, since
    // GetStreamCaps fills it by the pin's own measure.
    std::vector<BYTE> caps(size_t(cbCaps), 0);
    for (int i = 0; i < cCaps; ++i)
    {
        AM_MEDIA_TYPE *pmt = nullptr;
        if (pConfig->GetStreamCaps(i, &pmt, caps.data()) != S_OK || !pmt)
            continue;
        CMediaType mt(*pmt);
        // The caller of GetStreamCaps owns the returned type. Freeing it right after the copy
        // covers every later way out of this iteration.
        DeleteMediaType(pmt);
        REFERENCE_TIME *prtInterval = nullptr;
        const BITMAPINFOHEADER *pbih = Header(mt, &prtInterval);
        if (mt.majortype != MEDIATYPE_Video || !pbih)
            continue;
        VIDEO_STREAM_CONFIG_CAPS scc;
        CopyMemory(&scc, caps.data(), sizeof(scc));
        VideoMode mode;
        mode.layout = SubtypeLayoutName(mt);
        mode.nWidth = pbih->biWidth;
        mode.nHeight = pbih->biHeight < 0 ? -pbih->biHeight : pbih->biHeight;
        mode.nMinWidth = scc.MinOutputSize.cx;
        mode.nMaxWidth = scc.MaxOutputSize.cx;
        mode.nStepX = scc.OutputGranularityX;
        mode.nMinHeight = scc.MinOutputSize.cy;
        mode.nMaxHeight = scc.MaxOutputSize.cy;
        mode.nStepY = scc.OutputGranularityY;
        mode.rtInterval = *prtInterval;
        mode.rtMinInterval = scc.MinFrameInterval;
        mode.rtMaxInterval = scc.MaxFrameInterval;
        // Both vectors grow only here, after the last skip, so their indices stay in step even
        // when some capabilities are left out.
        pModes->push_back(mode);
        pTypes->push_back(mt);
    }
    return S_OK;
}

bool TypeForMode(const AM_MEDIA_TYPE &modeType, const VideoModeChoice &choice, CMediaType *pmt)
{
    if (FAILED(pmt->Set(modeType)))
        return false;
    REFERENCE_TIME *prtInterval = nullptr;
    BITMAPINFOHEADER *pbih = Header(*pmt, &prtInterval);
    // Besides unusable types, this keeps the pixel count below from being zero, which the scaling
    // divides by.
    if (!pbih || pbih->biWidth <= 0 || pbih->biHeight == 0)
        return false;
    // For a compressed type the image size scales with the area: 614400 bytes at 640x480 become
    // 614400 x 76800 / 307200 = 153600 at 320x240. This count must be taken before the header gets
    // its new size.
    const int64_t nOldPixels = int64_t(pbih->biWidth) * (pbih->biHeight < 0 ? -pbih->biHeight : pbih->biHeight);
    FrameFormat fmt;
    uint32_t cbImage = 0;
    if (ReadFrameFormat(*pmt, &fmt, nullptr))
        cbImage = FrameBytes({fmt.code, choice.nWidth, choice.nHeight});
    else // a compressed layout: its largest frame grows with the picture
        cbImage = uint32_t(uint64_t(pbih->biSizeImage) * uint64_t(choice.nWidth) * uint64_t(choice.nHeight) /
                           uint64_t(nOldPixels));
    pbih->biWidth = choice.nWidth;
    // The sign carries the row order, so a top-down mode stays top-down at the new height.
    pbih->biHeight = pbih->biHeight < 0 ? -choice.nHeight : choice.nHeight;
    pbih->biSizeImage = cbImage;
    if (choice.rtInterval > 0)
        *prtInterval = choice.rtInterval;
    if (pmt->bFixedSizeSamples)
        pmt->SetSampleSize(cbImage);
    return true;
}
