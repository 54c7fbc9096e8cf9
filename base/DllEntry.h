// DllEntry.h - the module's entry routine and its COM server exports DllGetClassObject and
// DllCanUnloadNow (declared by the platform's headers), over the module's object table.
#ifndef QRX_BASE_DLLENTRY_H
#define QRX_BASE_DLLENTRY_H

#include "FactoryTemplate.h"

// Records the instance handle and the platform identifier, and calls the rows' init routines.
// The module's DllMain forwards to it. Always TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pReserved);

#endif // QRX_BASE_DLLENTRY_H
