/*
 * Defines the module's shared globals with their values before initialisation.
 */
#include "ModuleState.h"

HINSTANCE g_hInst = nullptr;
DWORD g_amPlatform = VER_PLATFORM_WIN32_WINDOWS;
