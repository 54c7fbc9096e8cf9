// PeerPlatform.h - the Windows and DirectShow headers the test peers use, included directly from
// the platform (not through the module's host layer), plus the CLSIDs of Wine's qedit objects
// that qedit.h does not declare (their definitions are in libstrmiids).
#ifndef QRX_PEER_PLATFORM_H
#define QRX_PEER_PLATFORM_H

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <vfwmsgs.h>
#include <qedit.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

extern "C" const CLSID CLSID_NullRenderer;
extern "C" const CLSID CLSID_SampleGrabber;

#endif // QRX_PEER_PLATFORM_H
