/*
 * Answers the media sample interfaces from plain public fields that both the test and the code
 * under test can change. The single-value methods and the bulk GetProperties and SetProperties
 * work on the same fields, so a change made through one shows in the other. The attached media
 * type is the one thing the object owns: a private deep copy, replaced or freed through AttachType
 * and DetachType. Only the reference and call counters are updated atomically; the other fields
 * have no locking.
 */
#include "MockSample.h"

#include <algorithm>
#include <cstring>

MockSample::MockSample(BYTE *data_, LONG size_) : data(data_), size(size_), actualLength(size_)
{
}

MockSample::~MockSample()
{
    PeerDeleteMediaType(m_type);
}

void MockSample::AttachType(const AM_MEDIA_TYPE &mt)
{
    PeerDeleteMediaType(m_type);
    // If the copy cannot be allocated, m_type becomes null and the sample reports no attached
    // type.
    m_type = PeerCreateMediaType(mt);
}

void MockSample::DetachType()
{
    PeerDeleteMediaType(m_type);
    // Cleared so that the destructor or a later AttachType does not free the same block again.
    m_type = nullptr;
}

// IUnknown

STDMETHODIMP MockSample::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2)
    {
        *ppv = static_cast<IMediaSample2 *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MockSample::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) MockSample::Release()
{
    return ULONG(InterlockedDecrement(&m_refs));
}

// IMediaSample

STDMETHODIMP MockSample::GetPointer(BYTE **ppBuffer)
{
    // Counted before the null check, so rejected calls show in GetPointerCalls too.
    InterlockedIncrement(&m_getPointerCalls);
    if (ppBuffer == nullptr)
        return E_POINTER;
    *ppBuffer = data;
    // The pointer has been written whatever the result, so a test can pair a failure code with a
    // real pointer, or S_OK with null.
    return getPointerResult;
}

STDMETHODIMP_(LONG) MockSample::GetSize()
{
    return size;
}

STDMETHODIMP MockSample::GetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd)
{
    if (pStart == nullptr || pEnd == nullptr)
        return E_POINTER;
    if (!hasTimes)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *pStart = start;
    *pEnd = stop;
    return S_OK;
}

STDMETHODIMP MockSample::SetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd)
{
    // A null start clears both times. A null end alone makes stop equal to start, so a start of
    // 500 gives 500 to 500.
    if (pStart == nullptr)
    {
        hasTimes = false;
        return S_OK;
    }
    hasTimes = true;
    start = *pStart;
    stop = pEnd != nullptr ? *pEnd : *pStart;
    return S_OK;
}

STDMETHODIMP MockSample::IsSyncPoint()
{
    return syncPoint ? S_OK : S_FALSE;
}

STDMETHODIMP MockSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    syncPoint = bIsSyncPoint != FALSE;
    return S_OK;
}

STDMETHODIMP MockSample::IsPreroll()
{
    return preroll ? S_OK : S_FALSE;
}

STDMETHODIMP MockSample::SetPreroll(BOOL bIsPreroll)
{
    preroll = bIsPreroll != FALSE;
    return S_OK;
}

STDMETHODIMP_(LONG) MockSample::GetActualDataLength()
{
    return actualLength;
}

STDMETHODIMP MockSample::SetActualDataLength(LONG length)
{
    // The limit is inclusive: with size 100, a length of 100 is accepted and 101 is refused,
    // leaving actualLength unchanged. Writing the public field directly bypasses this check.
    if (length < 0 || length > size)
        return VFW_E_BUFFER_OVERFLOW;
    actualLength = length;
    return S_OK;
}

STDMETHODIMP MockSample::GetMediaType(AM_MEDIA_TYPE **ppMediaType)
{
    InterlockedIncrement(&m_getMediaTypeCalls);
    if (ppMediaType == nullptr)
        return E_POINTER;
    *ppMediaType = nullptr;
    // Without a type the caller gets S_FALSE and null. Otherwise it receives its own deep copy,
    // which it must free, and the attached type stays in place.
    if (m_type == nullptr)
        return S_FALSE;
    *ppMediaType = PeerCreateMediaType(*m_type);
    return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP MockSample::SetMediaType(AM_MEDIA_TYPE *pMediaType)
{
    if (pMediaType == nullptr)
        DetachType();
    else
        AttachType(*pMediaType);
    return S_OK;
}

STDMETHODIMP MockSample::IsDiscontinuity()
{
    return discontinuity ? S_OK : S_FALSE;
}

STDMETHODIMP MockSample::SetDiscontinuity(BOOL bDiscontinuity)
{
    discontinuity = bDiscontinuity != FALSE;
    return S_OK;
}

STDMETHODIMP MockSample::GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd)
{
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
        return E_POINTER;
    if (!hasMediaTimes)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = mediaStart;
    *pTimeEnd = mediaStop;
    return S_OK;
}

STDMETHODIMP MockSample::SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd)
{
    // Unlike in SetTime, either pointer being null clears the media times.
    if (pTimeStart == nullptr || pTimeEnd == nullptr)
    {
        hasMediaTimes = false;
        return S_OK;
    }
    hasMediaTimes = true;
    mediaStart = *pTimeStart;
    mediaStop = *pTimeEnd;
    return S_OK;
}

// IMediaSample2

STDMETHODIMP MockSample::GetProperties(DWORD cbProperties, BYTE *pbProperties)
{
    if (pbProperties == nullptr)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    // cbData tells the caller how many bytes were filled in. A 16-byte request receives the fields
    // up to lActual and nothing beyond.
    props.cbData = std::min<DWORD>(cbProperties, sizeof(props));
    props.dwSampleFlags = (syncPoint ? AM_SAMPLE_SPLICEPOINT : 0) | (preroll ? AM_SAMPLE_PREROLL : 0) |
                          (discontinuity ? AM_SAMPLE_DATADISCONTINUITY : 0) |
                          (hasTimes ? AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID : 0) |
                          (m_type != nullptr ? AM_SAMPLE_TYPECHANGED : 0);
    props.lActual = actualLength;
    // The times are copied even when unset; the valid flags above tell whether they mean anything.
    props.tStart = start;
    props.tStop = stop;
    // Lent, not copied as in GetMediaType: the caller must not free it, and it dies when the type
    // is replaced or detached or the sample is destroyed.
    props.pMediaType = m_type;
    props.pbBuffer = data;
    props.cbBuffer = size;
    memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

// Takes over the length, times and three of the flags; the media type, buffer pointer and buffer
// size in the block are ignored.
STDMETHODIMP MockSample::SetProperties(DWORD cbProperties, const BYTE *pbProperties)
{
    if (pbProperties == nullptr)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    memcpy(&props, pbProperties, std::min<DWORD>(cbProperties, sizeof(props)));
    // A value is taken only if the caller's block reaches its end: 16 bytes carry the length but
    // leave the times alone, 32 bytes carry both.
    if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG))
        actualLength = props.lActual;
    if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME))
    {
        hasTimes = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
        start = props.tStart;
        stop = props.tStop;
    }
    syncPoint = (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
    preroll = (props.dwSampleFlags & AM_SAMPLE_PREROLL) != 0;
    discontinuity = (props.dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    return S_OK;
}
