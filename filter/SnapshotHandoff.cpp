// The snapshot hand-off between the streaming thread (Transform) and GetSnapshot.
#include "SnapshotFilter.h"

// CTransInPlaceFilter

HRESULT CSnapshotFilter::Transform(IMediaSample *pSample)
{
    if (!pSample || !m_pInput)
        return S_OK;
    AM_MEDIA_TYPE *pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt)
    {
        // The stream changed its format: frames from here on are in this type.
        const CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        UseInputType(&mt);
    }
    return S_OK;
}

// ISnapshotControl

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetSnapshot(LONG * /*pcbBuffer*/, BYTE * /*pBuffer*/)
{
    return E_NOTIMPL;
}

// CSnapshotFilter

void CSnapshotFilter::DropCapturedFrame()
{
    m_pLastFrame = nullptr;
    delete[] m_pSnapBuffer;
    m_pSnapBuffer = nullptr;
}
