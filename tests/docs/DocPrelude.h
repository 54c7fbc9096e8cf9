// What the guide's C++ fragments say they compile after: forced in front of each one.
#ifndef QRX_DOC_PRELUDE_H
#define QRX_DOC_PRELUDE_H

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <new>
#include <vector>

#include "qrxsnap.h"

using Microsoft::WRL::ComPtr;

#endif
