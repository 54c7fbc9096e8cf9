// DllSetup.h - registration of the module: the COM server entries of every row of the object
// table under HKEY_CLASSES_ROOT, and each filter's entry in the filter database.
#ifndef QRX_BASE_DLLSETUP_H
#define QRX_BASE_DLLSETUP_H

#include "FactoryTemplate.h"

// Registers (TRUE) or unregisters (FALSE) every row of the object table. Initialises COM on the
// calling thread for its own duration. Returns the first failure; unregistering something that
// was never registered succeeds.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// Creates the filter mapper that registration talks to: asked for CLSID_FilterMapper2 /
// IID_IFilterMapper2 first, then CLSID_FilterMapper / IID_IFilterMapper.
typedef HRESULT (*PFN_CREATE_FILTER_MAPPER)(REFCLSID rclsid, REFIID riid, void **ppv);

// Replaces how the mapper is created (a test double, say); null restores the in-process COM
// server. Returns the previous creator. Not synchronised with a registration in progress.
PFN_CREATE_FILTER_MAPPER SetFilterMapperCreator(PFN_CREATE_FILTER_MAPPER pfnCreate);

#endif // QRX_BASE_DLLSETUP_H
