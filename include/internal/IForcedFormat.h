// ForcedFormat.h - how the format selection page reads the filter's forced input type.
//
// ISnapshotControl::GetFormat lends the filter's own record, which another thread's SetFormat
// may replace (and free the format block of) while the page still compares it. The module's
// filter therefore also answers IForcedFormat, whose copy is taken under the same control lock
// that SetFormat holds. Module-internal: not part of the public contract in qrxsnap.h.
#ifndef QRX_INTERNAL_IFORCEDFORMAT_H
#define QRX_INTERNAL_IFORCEDFORMAT_H

#include <windows.h>
#include <unknwn.h>
#include <strmif.h>

// {5D1F7A43-3B2E-4C6A-8E15-27B9D04C6A31}
EXTERN_C const IID DECLSPEC_SELECTANY IID_IForcedFormat =
    {0x5d1f7a43, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

struct IForcedFormat : public IUnknown
{
    // Deep copy of the forced type (the empty type when any type is allowed) into *pmt, which
    // holds no format block and no pUnk on entry; the caller frees it with FreeMediaType (a
    // CMediaType does). Taken under the filter's control lock, so never a half-replaced record.
    // S_OK; E_POINTER for a null pointer; E_OUTOFMEMORY when the block could not be copied (the
    // record then holds the GUIDs without a block).
    virtual HRESULT STDMETHODCALLTYPE CopyFormat(AM_MEDIA_TYPE *pmt) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IForcedFormat, 0x5d1f7a43, 0x3b2e, 0x4c6a, 0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31)
#endif

#endif // QRX_INTERNAL_IFORCEDFORMAT_H
