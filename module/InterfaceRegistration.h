// InterfaceRegistration.h - what registration adds for the public interfaces beside the server
// and filter entries: the type library (resource 1 of the module) and the proxy/stub class with
// the Interface keys that name it.
#ifndef QRX_MODULE_INTERFACEREGISTRATION_H
#define QRX_MODULE_INTERFACEREGISTRATION_H

#include <windows.h>

// Registers the module's type library and its proxy/stub under HKEY_CLASSES_ROOT (as the
// process sees it). The first failure.
HRESULT RegisterInterfaces();

// Removes what RegisterInterfaces wrote; what is not there is no failure.
HRESULT UnregisterInterfaces();

#endif // QRX_MODULE_INTERFACEREGISTRATION_H
