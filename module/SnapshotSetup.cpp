#include "SnapshotSetup.h"

#include "qrxsnap.h"

const WCHAR SNAPSHOT_FILTER_NAME[] = L"Tarvessen Zemvo SnapShot";
const WCHAR SNAPSHOT_PAGE_NAME[] = L"Tarvessen Zemvo SnapShot Property Page";

const AMOVIESETUP_MEDIATYPE sudSnapshotPinType = {
    &MEDIATYPE_Video,
    &MEDIASUBTYPE_NULL,
};

// The platform's pin record has non-const name pointers; the mapper only reads them.
const AMOVIESETUP_PIN sudSnapshotPins[2] = {
    {
        const_cast<LPWSTR>(L"Input"),
        FALSE, // bRendered
        FALSE, // bOutput
        FALSE, // bZero
        FALSE, // bMany
        &CLSID_NULL,
        L"Output",
        1,
        &sudSnapshotPinType,
    },
    {
        const_cast<LPWSTR>(L"Output"),
        FALSE, // bRendered
        TRUE,  // bOutput
        FALSE, // bZero
        FALSE, // bMany
        &CLSID_NULL,
        L"Input",
        1,
        &sudSnapshotPinType,
    },
};

const AMOVIESETUP_FILTER sudSnapshotFilter = {
    &CLSID_SnapshotFilter,
    SNAPSHOT_FILTER_NAME,
    MERIT_DO_NOT_USE,
    2,
    sudSnapshotPins,
};
