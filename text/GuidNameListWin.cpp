// The name list indexed by the platform's GUID (Windows build only).
#include "GuidNameList.h"

#include <guiddef.h>

static_assert(sizeof(GUID) == sizeof(QrxGuid), "GUID and QrxGuid must have one layout");

const char *CGuidNameList::operator[](const GUID &guid) const
{
    QrxGuid value;
    std::memcpy(&value, &guid, sizeof(value));
    return (*this)[value];
}
