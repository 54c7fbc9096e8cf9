// The two halves of the methods that cannot be marshalled as they are declared ([call_as] in
// qrxsnap.idl). The proxy half runs in the caller's process and keeps the local signature's
// promises; the stub half runs beside the filter and calls it.
//
// GetFormat lends a record the caller must not free. From another process the record is a copy,
// so the proxy keeps it in fiber-local storage of the calling thread until that thread's next
// GetFormat (or its end), which matches what the local contract lets a caller rely on.
//
// GetSnapshot's in-and-out count cannot size the returned buffer (the image size it returns may
// exceed the capacity); the remote form carries the capacity in, and the image size and the
// length written out apart. Nothing past the capacity is marshalled or written on either side.
// ISnapshotControl2::GetImage does the same with its DWORD capacity, and its header and frame
// facts travel in and out, so that what the filter leaves alone stays as the caller had it.
//
// A call means the same marshalled or not. The marshalling hands the stub no buffer for a
// capacity of 0, which the filter would take for a size query: the stub gives it one of its own
// then, so that the filter refuses the call as it does in-process. Both halves allocate the
// whole capacity (the stub's marshalling before the filter is called, the proxy's because the
// marshalling clears that much): a capacity larger than any image the filter gives (a signed
// 32-bit byte count) is cut to that size before any arithmetic, and one beyond DIRECT_CAPACITY
// is first cut to the size of the image the call would give (a size query ahead of it), so that
// a generous, or hostile, capacity costs neither process more memory than the image. Should the
// image grow between the two, the call is made once more with its new size (the filter refuses a
// short buffer before it waits for a frame; that refused first attempt shows in the filter's
// counters as a refusal, the one way such a call differs from the same call in-process).
#include "RemoteCallHalves.h"

#include "../include/internal/IForcedFormat.h"
#include "MediaType.h"
#include "Unknown.h"
#include "qrxsnap.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
DWORD g_dwCopySlot = FLS_OUT_OF_INDEXES;

// The largest image either call gives: its size is a signed 32-bit byte count.
const DWORD MAX_IMAGE_BYTES = 0x7FFFFFFF;
// Capacities up to this cross as they are; a larger one is first cut to the image's size.
const DWORD DIRECT_CAPACITY = 64u << 20;

// The capacity to send for the caller's (at most MAX_IMAGE_BYTES): as it is up to
// DIRECT_CAPACITY; beyond, the call's image size (cbImage, when a size query told it) if that
// is smaller, else DIRECT_CAPACITY when nothing told it.
DWORD CutCapacity(DWORD cbCaller, bool bImageKnown, DWORD cbImage)
{
    if (cbCaller <= DIRECT_CAPACITY)
        return cbCaller;
    if (!bImageKnown)
        return DIRECT_CAPACITY;
    return cbImage < cbCaller ? cbImage : cbCaller;
}

void NTAPI FreeKeptCopy(void *pData)
{
    DeleteMediaType(static_cast<AM_MEDIA_TYPE *>(pData));
}

// Keeps *pmt (its block and reference moved in) as the calling thread's lent record, freeing the
// one before. Null, with *pmt left to the caller, when it cannot.
AM_MEDIA_TYPE *KeepForThread(AM_MEDIA_TYPE *pmt)
{
    if (g_dwCopySlot == FLS_OUT_OF_INDEXES)
        return nullptr;
    AM_MEDIA_TYPE *pKept = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pKept)
        return nullptr;
    *pKept = *pmt;
    AM_MEDIA_TYPE *pOld = static_cast<AM_MEDIA_TYPE *>(FlsGetValue(g_dwCopySlot));
    if (!FlsSetValue(g_dwCopySlot, pKept))
    {
        CoTaskMemFree(pKept);
        return nullptr;
    }
    DeleteMediaType(pOld);
    return pKept;
}
} // namespace

void CALLBACK RemoteCallHalvesInit(BOOL bLoading, const CLSID * /*rclsid*/)
{
    if (bLoading)
    {
        if (g_dwCopySlot == FLS_OUT_OF_INDEXES)
            g_dwCopySlot = FlsAlloc(FreeKeptCopy);
        return;
    }
    // Frees the copies of every thread while the callback is still in the process.
    if (g_dwCopySlot != FLS_OUT_OF_INDEXES)
        FlsFree(g_dwCopySlot);
    g_dwCopySlot = FLS_OUT_OF_INDEXES;
}

// ISnapshotControl::GetFormat

HRESULT CALLBACK ISnapshotControl_GetFormat_Proxy(ISnapshotControl *This, AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = ISnapshotControl_RemoteGetFormat_Proxy(This, &mt);
    if (FAILED(hr))
    {
        FreeMediaType(mt);
        return hr;
    }
    AM_MEDIA_TYPE *pKept = KeepForThread(&mt);
    if (!pKept)
    {
        FreeMediaType(mt);
        return E_OUTOFMEMORY;
    }
    *ppmt = pKept;
    return hr;
}

HRESULT __RPC_STUB ISnapshotControl_GetFormat_Stub(ISnapshotControl *This, AM_MEDIA_TYPE *pmt)
{
    // Our filter copies under the lock its SetFormat replaces the record under; a lent record
    // could be freed by another caller while it is marshalled.
    ComPtr<IForcedFormat> pForced;
    if (SUCCEEDED(This->QueryInterface(IID_IForcedFormat, reinterpret_cast<void **>(pForced.GetAddressOf()))))
        return pForced->CopyFormat(pmt);
    AM_MEDIA_TYPE *pLent = nullptr;
    const HRESULT hr = This->GetFormat(&pLent);
    if (FAILED(hr))
        return hr;
    return pLent ? CopyMediaType(pmt, pLent) : E_POINTER;
}

// ISnapshotControl::GetSnapshot

HRESULT CALLBACK ISnapshotControl_GetSnapshot_Proxy(ISnapshotControl *This, LONG *pcbBuffer, BYTE *pBuffer)
{
    if (!pcbBuffer)
        return E_FAIL;
    const BOOL bSizeQuery = pBuffer == nullptr;
    // A size query sends no buffer; a negative capacity is none. The count is at most
    // MAX_IMAGE_BYTES already.
    const LONG cbCaller = bSizeQuery || *pcbBuffer < 0 ? 0 : *pcbBuffer;
    LONG cbImage = *pcbBuffer;
    LONG cbWritten = 0;
    BYTE bNone = 0;
    bool bImageKnown = false;
    if (DWORD(cbCaller) > DIRECT_CAPACITY)
    {
        bImageKnown = ISnapshotControl_RemoteGetSnapshot_Proxy(This, TRUE, 0, &cbImage, &cbWritten, &bNone) == S_OK &&
                      cbImage >= 0;
    }
    HRESULT hr = S_OK;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt)
    {
        const LONG cbCapacity = LONG(CutCapacity(DWORD(cbCaller), bImageKnown, DWORD(cbImage)));
        // The platform's marshalling clears an [out] buffer of the capacity before the call; the
        // caller's is written only on the way to S_OK, so the image lands in a buffer of our own.
        std::unique_ptr<BYTE[]> pImage(new (std::nothrow) BYTE[size_t(cbCapacity) + 1]);
        if (!pImage)
            return E_OUTOFMEMORY;
        // The filter reads the capacity from the count: the one sent, or the caller's negative one.
        cbImage = bSizeQuery || *pcbBuffer < 0 ? *pcbBuffer : cbCapacity;
        cbWritten = 0;
        hr = ISnapshotControl_RemoteGetSnapshot_Proxy(This, bSizeQuery, cbCapacity, &cbImage, &cbWritten,
                                                      pImage.get());
        if (hr == S_OK && !bSizeQuery && cbWritten > 0 && cbWritten <= cbCapacity)
            std::memcpy(pBuffer, pImage.get(), size_t(cbWritten));
        // Refused for an image that grew past what was sent, while the caller's buffer holds it.
        const bool bGrown = hr == E_FAIL && cbCapacity < cbCaller && cbImage > cbCapacity && cbImage <= cbCaller;
        if (!bGrown)
            break;
        bImageKnown = true;
    }
    *pcbBuffer = cbImage;
    return hr;
}

HRESULT __RPC_STUB ISnapshotControl_GetSnapshot_Stub(ISnapshotControl *This, BOOL bSizeQuery, LONG cbCapacity,
                                                     LONG *pcbImage, LONG *pcbWritten, BYTE *pBuffer)
{
    *pcbWritten = 0;
    // The filter writes at most the count it is given: never more than the buffer marshalled here.
    if (!bSizeQuery && (cbCapacity < 0 || *pcbImage > cbCapacity))
        return E_INVALIDARG;
    // A capacity of 0 arrives without a buffer; the filter must still see one, or it would answer
    // a size query. It writes nothing into it: no image fits.
    BYTE bNone = 0;
    BYTE *pTarget = bSizeQuery ? nullptr : (pBuffer ? pBuffer : &bNone);
    const HRESULT hr = This->GetSnapshot(pcbImage, pTarget);
    if (hr == S_OK && !bSizeQuery && pBuffer && *pcbImage >= 0 && *pcbImage <= cbCapacity)
        *pcbWritten = *pcbImage;
    return hr;
}

// ISnapshotControl2::GetImage

HRESULT CALLBACK ISnapshotControl2_GetImage_Proxy(ISnapshotControl2 *This, const SNAPSHOT_REQUEST *pRequest,
                                                  BITMAPINFOHEADER *pHeader, BYTE *pBuffer, DWORD cbBuffer,
                                                  SNAPSHOT_FRAME_INFO *pInfo)
{
    if (!pHeader)
        return E_POINTER;
    const BOOL bSizeQuery = pBuffer == nullptr;
    const DWORD cbCaller = bSizeQuery ? 0 : (cbBuffer < MAX_IMAGE_BYTES ? cbBuffer : MAX_IMAGE_BYTES);
    // The marshalling sends a whole record: one from before the colour field goes as a whole
    // copy, its size kept, so that nothing past the caller's bytes is read.
    SNAPSHOT_REQUEST request = {};
    if (pRequest && pRequest->cbSize == SNAPSHOT_REQUEST_SIZE_NO_COLOUR)
    {
        std::memcpy(&request, pRequest, SNAPSHOT_REQUEST_SIZE_NO_COLOUR);
        pRequest = &request;
    }
    // The caller's header as it came, for a call made once more.
    const BITMAPINFOHEADER headerIn = *pHeader;
    BYTE bNone = 0;
    DWORD cbWritten = 0;
    bool bImageKnown = false;
    DWORD cbImage = 0;
    if (cbCaller > DIRECT_CAPACITY)
    {
        BITMAPINFOHEADER probe = headerIn;
        bImageKnown = ISnapshotControl2_RemoteGetImage_Proxy(This, pRequest, &probe, TRUE, 0, &cbWritten, &bNone,
                                                             nullptr) == S_OK;
        cbImage = probe.biSizeImage;
    }
    HRESULT hr = S_OK;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt)
    {
        const DWORD cbCapacity = CutCapacity(cbCaller, bImageKnown, cbImage);
        // As for GetSnapshot: the caller's buffer is written only on the way to S_OK.
        std::unique_ptr<BYTE[]> pImage(new (std::nothrow) BYTE[size_t(cbCapacity) + 1]);
        if (!pImage)
            return E_OUTOFMEMORY;
        *pHeader = headerIn;
        cbWritten = 0;
        hr = ISnapshotControl2_RemoteGetImage_Proxy(This, pRequest, pHeader, bSizeQuery, cbCapacity, &cbWritten,
                                                    pImage.get(), pInfo);
        if (hr == S_OK && !bSizeQuery && cbWritten > 0 && cbWritten <= cbCapacity)
            std::memcpy(pBuffer, pImage.get(), cbWritten);
        // Refused for an image that grew past what was sent, while the caller's buffer holds it.
        const bool bGrown = hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && cbCapacity < cbCaller &&
                            pHeader->biSizeImage > cbCapacity && pHeader->biSizeImage <= cbCaller;
        if (!bGrown)
            break;
        bImageKnown = true;
        cbImage = pHeader->biSizeImage;
    }
    return hr;
}

HRESULT __RPC_STUB ISnapshotControl2_GetImage_Stub(ISnapshotControl2 *This, const SNAPSHOT_REQUEST *pRequest,
                                                   BITMAPINFOHEADER *pHeader, BOOL bSizeQuery, DWORD cbCapacity,
                                                   DWORD *pcbWritten, BYTE *pBuffer, SNAPSHOT_FRAME_INFO *pInfo)
{
    *pcbWritten = 0;
    // The filter writes at most the capacity it is given, never more than the buffer marshalled
    // here; no image is larger than MAX_IMAGE_BYTES. A capacity of 0 arrives without a buffer,
    // and the filter must still see one, or it would answer a size query.
    const DWORD cbTarget = cbCapacity < MAX_IMAGE_BYTES ? cbCapacity : MAX_IMAGE_BYTES;
    BYTE bNone = 0;
    BYTE *pTarget = bSizeQuery ? nullptr : (pBuffer ? pBuffer : &bNone);
    const HRESULT hr = This->GetImage(pRequest, pHeader, pTarget, cbTarget, pInfo);
    if (hr == S_OK && !bSizeQuery && pBuffer && pHeader->biSizeImage <= cbTarget)
        *pcbWritten = pHeader->biSizeImage;
    return hr;
}
