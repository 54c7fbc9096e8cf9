// RemoteCallHalves.h - what the module keeps for the local halves of the remote calls: the
// per-thread record that GetFormat lends from another process.
#ifndef QRX_MODULE_REMOTECALLHALVES_H
#define QRX_MODULE_REMOTECALLHALVES_H

#include <windows.h>

// The object table's init routine for the filter row: takes the per-thread slot of the remote
// GetFormat copies at load and gives it back (with every copy still held) at unload.
void CALLBACK RemoteCallHalvesInit(BOOL bLoading, const CLSID *rclsid);

#endif // QRX_MODULE_REMOTECALLHALVES_H
