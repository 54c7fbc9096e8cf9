#include "TypeDescription.h"

#include "MediaTypeText.h"

std::string DescribeSourceType(const AM_MEDIA_TYPE &mt)
{
    // The labels and separators of the property page's list, so that the lines read the same.
    static const MediaTypeLabels labels = {"Major Type:  ", "Sub Type:  ", "Format:  "};
    char szLine[512] = {};
    DescribeMediaType(&mt, labels, szLine, sizeof(szLine), " - ", " - ", "");
    return szLine;
}
