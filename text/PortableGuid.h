// PortableGuid.h - a GUID as platform-free code holds it.
//
// Same members, sizes and order as the platform's GUID, so a Windows caller converts with a
// 16-byte copy. Code that reads names or format blocks uses this type and so builds natively too.
#ifndef QRX_TEXT_PORTABLEGUID_H
#define QRX_TEXT_PORTABLEGUID_H

#include <cstdint>
#include <cstring>

struct QrxGuid
{
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

static_assert(sizeof(QrxGuid) == 16, "QrxGuid must have the platform GUID's layout");

// All 16 bytes, as the platform compares GUIDs.
inline bool operator==(const QrxGuid &a, const QrxGuid &b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

inline bool operator!=(const QrxGuid &a, const QrxGuid &b)
{
    return !(a == b);
}

const QrxGuid QRX_GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

#endif // QRX_TEXT_PORTABLEGUID_H
