#include "TypeDescription.h"

#include "GrabOptions.h"
#include "SourceMediaType.h"

#include <cstdio>

#ifdef QRX_HAVE_MEDIA_TYPE_TEXT
#include "MediaTypeText.h"
#endif

std::string DescribeSourceType(const AM_MEDIA_TYPE &mt)
{
#ifdef QRX_HAVE_MEDIA_TYPE_TEXT
    // The separators of the property page's list, so that the lines read the same.
    char szLine[512] = {};
    DescribeMediaType(&mt, szLine, sizeof(szLine), " - ", " - ", "");
    return szLine;
#else
    // Until the description text is linked in: layout and size, or the subtype's code.
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    if (ReadFrameFormat(mt, &fmt, &nBitmapHeight))
        return std::string(LayoutName(fmt.code)) + " " + std::to_string(fmt.nWidth) + "x" +
               std::to_string(nBitmapHeight);
    char text[64];
    const DWORD fourcc = mt.subtype.Data1;
    std::snprintf(text, sizeof(text), "subtype %c%c%c%c", char(fourcc & 0xFF), char((fourcc >> 8) & 0xFF),
                  char((fourcc >> 16) & 0xFF), char((fourcc >> 24) & 0xFF));
    return text;
#endif
}
