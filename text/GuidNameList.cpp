#include "GuidNameList.h"

namespace
{
// The rows come straight from the platform's uuids.h (and the ksuuids.h it includes): each
// OUR_GUID_ENTRY declaration there becomes one row here, in the header's order, so the list
// carries the published names without anyone retyping a GUID. The header path is set by the
// build (QRX_UUIDS_HEADER), the same file for the native and the Windows build.
#define OUR_GUID_ENTRY(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                                    \
    {#name, {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}},

const GuidNameRow s_aRows[] = {
#include QRX_UUIDS_HEADER

    // Subtypes that capture sources commonly offer but uuids.h does not declare; the platform
    // publishes them in wmcodecdsp.h, which is no header to include here.
    {"MEDIASUBTYPE_I420", {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}},
    {"MEDIASUBTYPE_H264", {0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}}},
};

#undef OUR_GUID_ENTRY

const size_t ROW_COUNT = sizeof(s_aRows) / sizeof(s_aRows[0]);
} // namespace

const CGuidNameList GuidNames;

const char *CGuidNameList::operator[](const QrxGuid &guid) const
{
    for (const GuidNameRow &row : s_aRows)
    {
        if (row.guid == guid)
            return row.pszName;
    }
    return guid == QRX_GUID_NULL ? "GUID_NULL" : "Unknown GUID Name";
}

size_t CGuidNameList::RowCount()
{
    return ROW_COUNT;
}

const GuidNameRow &CGuidNameList::Row(size_t i)
{
    return s_aRows[i];
}
