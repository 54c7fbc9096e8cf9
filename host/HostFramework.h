// HostFramework.h - the one place through which the module reaches the Windows platform and the
// DirectShow runtime outside it: neighbouring pins, the filter graph, media samples, media type
// enumerators, the property page site, the filter database, COM and Win32.
//
// What the module relies on from those objects (everything else about them is theirs):
//   IPin::QueryAccept           only S_OK means acceptance.
//   IFilterGraph::Reconnect     renegotiates the given pin's connection; the result is ignored.
//                               Wine performs it at once, nested on the caller's thread.
//   IMediaSample::GetMediaType  S_OK with a record when the stream's type changed; the receiver
//                               frees the record whole (DeleteMediaType).
//   IMediaSample::GetPointer / GetActualDataLength / GetSize
//                               the data and its byte counts; the smaller count is the frame.
//   IPin::EnumMediaTypes, IEnumMediaTypes::Next/Skip
//                               Next(1) fetching one record means one record to free.
//   IPropertyPageSite::OnStatusChange(PROPPAGESTATUS_DIRTY)
//                               the frame enables its Apply button; the result is ignored.
//   CoTaskMemAlloc              null on failure; arrays handed out are freed by the receiver.
#ifndef QRX_HOST_FRAMEWORK_H
#define QRX_HOST_FRAMEWORK_H

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#include <ocidl.h>
#include <strmif.h>
#include <control.h>
#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <vfwmsgs.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

#endif // QRX_HOST_FRAMEWORK_H
