// GuidNameList.h - the published names of the DirectShow identifiers, for showing a GUID to a
// person.
//
// The rows are the platform's own declarations (the media types, subtypes, format types, time
// formats, filter and category class identifiers, pin categories and property sets that the
// platform headers publish), in the headers' order. Lookup compares all 16 bytes, row by row,
// and the first equal row gives the name, so where the headers publish a GUID under two names
// the earlier one wins (FORMAT_VideoInfo2 rather than FORMAT_VIDEOINFO2). The null GUID has the
// row TIME_FORMAT_NONE.
//
// Platform-free: the Windows build adds an index operator for the platform's GUID.
#ifndef QRX_TEXT_GUIDNAMELIST_H
#define QRX_TEXT_GUIDNAMELIST_H

#include "PortableGuid.h"

#include <cstddef>

#ifdef _WIN32
struct _GUID;
#endif

struct GuidNameRow
{
    const char *pszName;
    QrxGuid guid;
};

class CGuidNameList
{
public:
    // The name of the first row equal to guid; "GUID_NULL" for the null GUID and
    // "Unknown GUID Name" for any other GUID that no row holds. Never null.
    const char *operator[](const QrxGuid &guid) const;
#ifdef _WIN32
    const char *operator[](const _GUID &guid) const;
#endif

    static size_t RowCount();
    // Row i of the table, 0 <= i < RowCount().
    static const GuidNameRow &Row(size_t i);
};

extern const CGuidNameList GuidNames;

#endif // QRX_TEXT_GUIDNAMELIST_H
