/*
 * Converts the platform's media types and GUIDs to their portable forms and hands them to the
 * overloads of the same names, which write the text.
 */
#include "MediaTypeText.h"

#include <cstring>

namespace
{
static_assert(sizeof(GUID) == sizeof(QrxGuid), "GUID and QrxGuid must have one layout");

QrxGuid ToPortable(const GUID &guid)
{
    QrxGuid value;
    // A byte copy avoids reading one struct type through a pointer to another.
    std::memcpy(&value, &guid, sizeof(value));
    return value;
}
} // namespace

void DescribeMediaType(const AM_MEDIA_TYPE *pmt, const MediaTypeLabels &labels, char *pszLine, int cchLine,
                       const char *pszSep1, const char *pszSep2, const char *pszTail)
{
    if (!pszLine || cchLine <= 0)
        return;
    // A null record gives an empty line.
    if (!pmt)
    {
        pszLine[0] = '\0';
        return;
    }

    // The format block is borrowed, not copied, so it must stay valid during the call.
    const MediaTypeFields fields = {ToPortable(pmt->majortype), ToPortable(pmt->subtype), ToPortable(pmt->formattype),
                                    pmt->pbFormat, pmt->cbFormat};
    DescribeMediaType(fields, labels, pszLine, cchLine, pszSep1, pszSep2, pszTail);
}

void CopyGuidName(char *pszName, UINT cchName, const GUID &guid)
{
    CopyGuidName(pszName, uint32_t(cchName), ToPortable(guid));
}

void DescribeFormat(char *pszText, int cchText, const GUID &formattype, const BYTE *pbFormat, ULONG cbFormat)
{
    DescribeFormat(pszText, int32_t(cchText), ToPortable(formattype), pbFormat, uint32_t(cbFormat));
}
