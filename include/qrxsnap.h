// qrxsnap.h - public contract of the "Tarvessen Zemvo SnapShot" filter (QRXSnap.ax).
//
// An application inserts the filter between a video source and a renderer. Every frame passes
// through unchanged; ISnapshotControl hands back one frame as a packed 24-bit RGB image.
//
// Snapshot image: width x height x 3 bytes, no header, pixels blue, green, red, rows packed
// without padding. Frames that arrive as YUY2 or YV12 give a bottom-up image (the first row is
// the frame's last); RGB24 and RGB32 frames keep their own row order.
//
// Threads: every method may be called from any application thread. All methods but
// GetVideoSize serialise on one re-entrant lock held for the whole call (including the message
// box that SetFormat may show and the wait of GetSnapshot), so do not call them from the
// streaming thread: a GetSnapshot made there cannot be answered and ends by its time-out.
#ifndef QRXSNAP_H
#define QRXSNAP_H

#include <windows.h>
#include <strmif.h>

// {5D1F7A40-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_ISnapshotControl =
    {0x5d1f7a40, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
// {5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}: the filter.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_SnapshotFilter =
    {0x5d1f7a42, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
// {5D1F7A41-3B2E-4C6A-8E15-27B9D04C6A31}: the format selection property page.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_SnapshotFormatPage =
    {0x5d1f7a41, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

struct ISnapshotControl : public IUnknown
{
    // Forces the filter's input media type; NULL allows any type again.
    // Refused with E_UNEXPECTED while the filter runs. The upstream pin, then the downstream
    // pin, is asked with QueryAccept; any answer but S_OK shows a warning box ("Format
    // Selection") and returns VFW_E_TYPE_NOT_ACCEPTED with nothing changed. Otherwise the type
    // is recorded (deep copy) and, when the input is connected with another type, the graph is
    // asked to reconnect the input. While a type is forced the input connects only with it.
    // Returns S_OK, E_UNEXPECTED or VFW_E_TYPE_NOT_ACCEPTED.
    virtual HRESULT STDMETHODCALLTYPE SetFormat(const AM_MEDIA_TYPE *pmt) = 0;

    // Lends the filter's own forced-type record (empty GUIDs and no format block when any type
    // is allowed). The caller must not free or change it, and must read it before the next
    // SetFormat. E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE **ppmt) = 0;

    // The upstream output pin connected to the filter's input, with a reference the caller
    // releases, or NULL when the input is not connected. S_OK; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetUpstreamPin(IPin **ppPin) = 0;

    // State_Stopped, State_Paused or State_Running. S_OK; E_POINTER for a null pointer.
    virtual HRESULT STDMETHODCALLTYPE GetFilterState(FILTER_STATE *pState) = 0;

    // *pcbBuffer in: capacity of pBuffer in bytes; out: the image size (width x height x 3),
    // written as soon as the input connection's video size is known, also when the call fails.
    // pBuffer NULL: size query, S_OK. Running: the next frame, waiting at most 2500 ms.
    // Paused: the most recent frame at once, as it was when it passed (also after its sample
    // went back to its source). Stopped, no frame, too small a buffer, time-out, a frame whose
    // size differs from the input connection's (the stream changed its format), a frame shorter
    // than its format says, or any other failure: E_FAIL. pBuffer is written only on the way
    // to S_OK, and never beyond the image size. YUY2 rows of odd length convert too: the last
    // pixel of a row as wide as the image takes its V from the 2 bytes after the row, so such a
    // frame fails only when those bytes lie past its end (a narrower image needs none of them).
    virtual HRESULT STDMETHODCALLTYPE GetSnapshot(LONG *pcbBuffer, BYTE *pBuffer) = 0;

    // Visible width and height of the input connection, in pixels. Takes no lock.
    // E_FAIL (values untouched) when a pointer is null or the input is not connected with a
    // video-info format block.
    virtual HRESULT STDMETHODCALLTYPE GetVideoSize(LONG *pWidth, LONG *pHeight) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISnapshotControl, 0x5d1f7a40, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

#endif // QRXSNAP_H
