// ModuleState.h - what the module records about itself when it is loaded.
#ifndef QRX_BASE_MODULESTATE_H
#define QRX_BASE_MODULESTATE_H

#include "../host/HostFramework.h"

// Instance handle of the module (the DLL's, or the test executable's when the base layer is
// linked into one): resources (dialog 101, the string table) are loaded from it.
extern HINSTANCE g_hInst;

// VER_PLATFORM_WIN32_WINDOWS (1) until the entry routine's version query succeeds.
extern DWORD g_amPlatform;

#endif // QRX_BASE_MODULESTATE_H
