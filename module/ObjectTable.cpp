// The object table: what the module's class factories create, and what it registers.
#include "FactoryTemplate.h"
#include "RemoteCallHalves.h"
#include "SnapshotSetup.h"

#include "SnapshotFilter.h"
#include "SnapshotFormatPage.h"
#include "qrxsnap.h"

const CFactoryTemplate g_Templates[] = {
    {SNAPSHOT_FILTER_NAME, &CLSID_SnapshotFilter, CSnapshotFilter::CreateInstance, RemoteCallHalvesInit,
     &sudSnapshotFilter},
    {SNAPSHOT_PAGE_NAME, &CLSID_SnapshotFormatPage, CSnapshotFormatPage::CreateInstance, nullptr, nullptr},
};

const int g_cTemplates = int(sizeof(g_Templates) / sizeof(g_Templates[0]));
