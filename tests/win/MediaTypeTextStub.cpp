// Stand-in for the description text (page/MediaTypeText) until it joins the build: composes the
// lines of the few types the page tests list, the way the page's list shows them.
#include "../../host/HostFramework.h"

#include <cstdio>
#include <cstring>

namespace
{
// Walks the table from the top and returns a string literal, so the caller never frees the result.
// A GUID outside the table gets the fixed fallback text, not null, which lets the callers pass the
// result straight to a %s.
const char *NameOf(const GUID &guid)
{
    static const struct
    {
        const GUID *pGuid;
        const char *pszName;
    } s_aNames[] = {
        {&MEDIATYPE_Video, "MEDIATYPE_Video"},         {&MEDIATYPE_Audio, "MEDIATYPE_Audio"},
        {&MEDIASUBTYPE_YUY2, "MEDIASUBTYPE_YUY2"},     {&MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
        {&MEDIASUBTYPE_RGB32, "MEDIASUBTYPE_RGB32"},   {&MEDIASUBTYPE_PCM, "MEDIASUBTYPE_PCM"},
        {&FORMAT_VideoInfo, "FORMAT_VideoInfo"},       {&FORMAT_WaveFormatEx, "FORMAT_WaveFormatEx"},
    };
    for (const auto &row : s_aNames)
        if (*row.pGuid == guid)
            return row.pszName;
    return "Unknown GUID Name";
}
} // namespace

void DescribeMediaType(const AM_MEDIA_TYPE *pmt, char *pszLine, int cchLine, const char *pszSep1,
                       const char *pszSep2, const char *pszTail)
{
    char szFormat[300];
    // The size is tested before the cast. A video block too short for the whole header drops to
    // the last branch, which prints just the format's name and never reads the block.
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
    {
        const auto *pvi = reinterpret_cast<const VIDEOINFOHEADER *>(pmt->pbFormat);
        // The initializer zeroes all five bytes, so the four copied by memcpy below still end in a
        // terminator.
        char szCode[5] = "";
        const DWORD dwCode = pvi->bmiHeader.biCompression;
        if (dwCode == BI_RGB)
            strcpy(szCode, "RGB");
        else if (dwCode == BI_BITFIELDS)
            strcpy(szCode, "BITF");
        else
            memcpy(szCode, &dwCode, 4);
        // Pads the code to four characters, so BI_RGB at 640x480 and 24 bits gives " RGB 640x480,
        // 24 bits".
        snprintf(szFormat, sizeof szFormat, "%4.4s %dx%d, %d bits", szCode, int(pvi->bmiHeader.biWidth),
                 int(pvi->bmiHeader.biHeight), int(pvi->bmiHeader.biBitCount));
    }
    else if (pmt->formattype == FORMAT_WaveFormatEx && pmt->cbFormat >= 16)
    {
        // Sixteen bytes reach the end of wBitsPerSample, the last member read here, so a block
        // without cbSize is enough.
        const auto *pwf = reinterpret_cast<const WAVEFORMATEX *>(pmt->pbFormat);
        snprintf(szFormat, sizeof szFormat, "%s: %.3f KHz %d bit %s ", NameOf(pmt->formattype),
                 double(pwf->nSamplesPerSec) * 0.001, int(pwf->wBitsPerSample), pwf->nChannels == 1 ? "mono" : "stereo");
    }
    else
        snprintf(szFormat, sizeof szFormat, "%s", NameOf(pmt->formattype));
    snprintf(pszLine, size_t(cchLine), "Major Type:  %s%sSub Type:  %s%sFormat:  %s%s", NameOf(pmt->majortype), pszSep1,
             NameOf(pmt->subtype), pszSep2, szFormat, pszTail);
}
