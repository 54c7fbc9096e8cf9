// CaptureDevices.h - the devices of the system's video input category.
#ifndef QRX_TOOLS_CAPTUREDEVICES_H
#define QRX_TOOLS_CAPTUREDEVICES_H

#include "HostFramework.h"

#include <string>
#include <vector>

struct CaptureDevice
{
    std::string name; // friendly name, UTF-8
    ComPtr<IMoniker> pMoniker;
};

// The category's devices in the system's order. S_OK (also for none), or the failure of the
// system device enumerator.
HRESULT ListVideoInputDevices(std::vector<CaptureDevice> *pDevices);

#endif // QRX_TOOLS_CAPTUREDEVICES_H
