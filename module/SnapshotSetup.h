// SnapshotSetup.h - the filter's entry in the filter database: one filter of merit
// MERIT_DO_NOT_USE (applications insert it themselves; automatic graph building never picks it)
// with an input and an output pin of any video type.
#ifndef QRX_MODULE_SNAPSHOTSETUP_H
#define QRX_MODULE_SNAPSHOTSETUP_H

#include "FactoryTemplate.h"

extern const WCHAR SNAPSHOT_FILTER_NAME[];
extern const WCHAR SNAPSHOT_PAGE_NAME[];

extern const AMOVIESETUP_MEDIATYPE sudSnapshotPinType;
extern const AMOVIESETUP_PIN sudSnapshotPins[2];
extern const AMOVIESETUP_FILTER sudSnapshotFilter;

#endif // QRX_MODULE_SNAPSHOTSETUP_H
