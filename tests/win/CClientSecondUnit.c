/* A second C translation unit that includes the public header: the identifiers it defines
 * (selectany) link once, and both units see the same one. */
#include <dshow.h>
#include <windows.h>

#include "qrxsnap.h"

const IID *SecondUnitInterfaceId(void)
{
    return &IID_ISnapshotControl;
}
