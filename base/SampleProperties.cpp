/*
 * Carries a sample's properties, and optionally its bytes, over to another sample. CopySample
 * settles a byte count that fits both buffers, copies the data and passes the count on as the
 * actual length. CopySampleProperties tries the IMediaSample2 block transfer first, falls back to
 * the individual setters if that fails, and handles the attached media type separately in both
 * cases.
 */
#include "SampleProperties.h"

#include "MediaType.h"

#include <cstddef>
#include <cstring>

namespace
{
// Needs IMediaSample2 on both samples. A failure at any step makes the caller redo the whole copy
// one property at a time.
HRESULT CopyWithSample2(IMediaSample *pSource, IMediaSample *pDest, LONG lActual)
{
    ComPtr<IMediaSample2> pSource2;
    ComPtr<IMediaSample2> pDest2;
    if (FAILED(pSource->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(pSource2.GetAddressOf()))) ||
        FAILED(pDest->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(pDest2.GetAddressOf()))))
        return E_NOINTERFACE;
    AM_SAMPLE2_PROPERTIES props = {};
    HRESULT hr = pSource2->GetProperties(sizeof(props), reinterpret_cast<BYTE *>(&props));
    if (FAILED(hr))
        return hr;
    // The type travels separately: the source's record pointer must not be shared.
    props.pMediaType = nullptr;
    // The type-changed flag must go along with the pointer, or the block would announce a new type
    // while carrying none.
    props.dwSampleFlags &= ~DWORD(AM_SAMPLE_TYPECHANGED);
    props.lActual = lActual;
    // Ending the block just before pbBuffer leaves the destination's buffer pointer and size out
    // of the update, so it keeps its own memory.
    props.cbData = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
    return pDest2->SetProperties(props.cbData, reinterpret_cast<BYTE *>(&props));
}

// The one property the block above does not carry: capture sources put frame numbers there.
void CopyMediaTimes(IMediaSample *pSource, IMediaSample *pDest)
{
    LONGLONG tStart = 0;
    LONGLONG tStop = 0;
    if (pSource->GetMediaTime(&tStart, &tStop) == S_OK)
        pDest->SetMediaTime(&tStart, &tStop);
    else
        pDest->SetMediaTime(nullptr, nullptr);
}

void CopyOneByOne(IMediaSample *pSource, IMediaSample *pDest, LONG lActual)
{
    REFERENCE_TIME tStart = 0;
    REFERENCE_TIME tStop = 0;
    // There are three outcomes: both times, a start without a stop, or no times. Passing null
    // clears whatever a reused destination sample still held.
    const HRESULT hrTime = pSource->GetTime(&tStart, &tStop);
    if (hrTime == S_OK)
        pDest->SetTime(&tStart, &tStop);
    else if (hrTime == VFW_S_NO_STOP_TIME)
        pDest->SetTime(&tStart, nullptr);
    else
        pDest->SetTime(nullptr, nullptr);
    CopyMediaTimes(pSource, pDest);
    // The Is* methods answer no with S_FALSE, which is a success code, so only a comparison with
    // S_OK gives a correct boolean.
    pDest->SetSyncPoint(pSource->IsSyncPoint() == S_OK);
    pDest->SetPreroll(pSource->IsPreroll() == S_OK);
    pDest->SetDiscontinuity(pSource->IsDiscontinuity() == S_OK);
    pDest->SetActualDataLength(lActual);
}
} // namespace

HRESULT CopySampleProperties(IMediaSample *pSource, IMediaSample *pDest, LONG lActual)
{
    if (SUCCEEDED(CopyWithSample2(pSource, pDest, lActual)))
        CopyMediaTimes(pSource, pDest);
    else
        CopyOneByOne(pSource, pDest, lActual);
    AM_MEDIA_TYPE *pmt = nullptr;
    // GetMediaType hands out a record the caller owns, so it is deleted whether or not
    // SetMediaType succeeds. S_FALSE means that no type is attached.
    if (pSource->GetMediaType(&pmt) == S_OK && pmt)
    {
        const HRESULT hr = pDest->SetMediaType(pmt);
        DeleteMediaType(pmt);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CopySample(IMediaSample *pSource, IMediaSample *pDest)
{
    LONG cb = pSource->GetActualDataLength();
    const LONG cbSource = pSource->GetSize();
    const LONG cbDest = pDest->GetSize();
    // An actual length of 5000 with a source buffer of 4096 and a destination of 2048 is cut to
    // 4096 and then to 2048. A negative length becomes 0.
    if (cb > cbSource)
        cb = cbSource;
    if (cb > cbDest)
        cb = cbDest;
    if (cb < 0)
        cb = 0;
    BYTE *pbSource = nullptr;
    BYTE *pbDest = nullptr;
    if (cb > 0)
    {
        // Without both pointers the properties are still copied, but the destination is marked as
        // holding no data.
        if (FAILED(pSource->GetPointer(&pbSource)) || !pbSource || FAILED(pDest->GetPointer(&pbDest)) || !pbDest)
            cb = 0;
        else
            std::memcpy(pbDest, pbSource, size_t(cb));
    }
    return CopySampleProperties(pSource, pDest, cb);
}
