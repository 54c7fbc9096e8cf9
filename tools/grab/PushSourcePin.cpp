#include "PushSourcePin.h"

#include "FramePacking.h"
#include "SourceMediaType.h"

namespace
{
// Enough for the in-place filter and a renderer that holds one sample while paused.
const long REQUESTED_BUFFERS = 3;
// Pause before asking the allocator again when it has no free sample.
const DWORD RETRY_MS = 10;

// Joins COM's multithreaded apartment for the pushing thread's life.
class CComThread
{
public:
    CComThread() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ~CComThread()
    {
        if (SUCCEEDED(m_hr))
            CoUninitialize();
    }

private:
    HRESULT m_hr;
};
} // namespace

CPushSourcePin::CPushSourcePin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, CFrameProducer *pProducer,
                               int32_t nFramesPerSecond, int64_t nFrameLimit)
    : CBaseOutputPin(TEXT("grab source pin"), pFilter, pLock, phr, L"Output"), m_pProducer(pProducer),
      m_nFramesPerSecond(nFramesPerSecond), m_nFrameLimit(nFrameLimit)
{
    for (const FrameFormat &fmt : m_pProducer->Formats())
    {
        CMediaType mt;
        if (BuildSourceMediaType(fmt, m_nFramesPerSecond, &mt, m_pProducer->SampleBytes(fmt)))
        {
            m_formats.push_back(fmt);
            m_types.push_back(mt);
        }
    }
}

CPushSourcePin::~CPushSourcePin()
{
    CPushSourcePin::Inactive();
}

int CPushSourcePin::FindType(const CMediaType &mt, bool bTolerant) const
{
    for (size_t i = 0; i < m_types.size(); ++i)
    {
        if (mt.IsPartiallySpecified() ? m_types[i].MatchesPartial(&mt) : m_types[i] == mt)
            return static_cast<int>(i);
    }
    FrameFormat fmt;
    if (bTolerant && !mt.IsPartiallySpecified() && ReadFrameFormat(mt, &fmt, nullptr))
    {
        for (size_t i = 0; i < m_formats.size(); ++i)
        {
            if (m_formats[i].code == fmt.code && m_formats[i].nWidth == fmt.nWidth &&
                m_formats[i].nHeight == fmt.nHeight)
                return static_cast<int>(i);
        }
    }
    return -1;
}

// CBasePin

HRESULT CPushSourcePin::CheckMediaType(const CMediaType *pmt)
{
    return FindType(*pmt, true) >= 0 ? S_OK : S_FALSE;
}

HRESULT CPushSourcePin::SetMediaType(const CMediaType *pmt)
{
    const int i = FindType(*pmt, true);
    if (i < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    m_format = m_formats[size_t(i)];
    m_cbFrame = m_pProducer->SampleBytes(m_format);
    return S_OK;
}

HRESULT CPushSourcePin::GetMediaType(int iPosition, CMediaType *pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (size_t(iPosition) >= m_types.size())
        return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_types[size_t(iPosition)]);
}

HRESULT CPushSourcePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt)
{
    if (pmt && !pmt->IsPartiallySpecified())
    {
        const int i = FindType(*pmt, false);
        if (i < 0 || FAILED(AttemptConnection(pReceivePin, &m_types[size_t(i)])))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const CMediaType &mt : m_types)
    {
        if (pmt && !mt.MatchesPartial(pmt))
            continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &mt);
        if (SUCCEEDED(hr))
            return S_OK;
        hrLast = hr;
    }
    return hrLast;
}

// CBaseOutputPin

HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest)
{
    ALLOCATOR_PROPERTIES request = *pRequest;
    if (request.cBuffers < REQUESTED_BUFFERS)
        request.cBuffers = REQUESTED_BUFFERS;
    if (request.cbBuffer < long(m_cbFrame))
        request.cbBuffer = long(m_cbFrame);
    if (request.cbAlign <= 0)
        request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cbBuffer < long(m_cbFrame))
        return VFW_E_NO_ALLOCATOR;
    *pRequest = actual;
    return S_OK;
}

// Streaming

HRESULT CPushSourcePin::Active()
{
    if (m_thread.joinable())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hStop)
    {
        hr = HRESULT_FROM_WIN32(GetLastError());
        CBaseOutputPin::Inactive();
        return hr;
    }
    try
    {
        m_thread = std::thread(&CPushSourcePin::PushFrames, this);
    }
    catch (...)
    {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CPushSourcePin::Inactive()
{
    if (m_hStop)
        SetEvent(m_hStop);
    // The thread never blocks in GetBuffer, and downstream (stopped before us) returns from
    // Receive: it ends by itself. Decommitting only then means no sample of ours comes back to
    // a decommitted allocator.
    if (m_thread.joinable())
        m_thread.join();
    if (m_hStop)
    {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
    return CBaseOutputPin::Inactive();
}

void CPushSourcePin::PushFrames()
{
    CComThread com;
    const ULONGLONG tStart = GetTickCount64();
    uint64_t n = 0;
    bool bEnded = false;
    for (;;)
    {
        // Frame n is due n periods after the start; a late frame goes at once.
        DWORD dwWait = INFINITE;
        if (!bEnded)
        {
            const ULONGLONG tDue = tStart + n * 1000 / uint64_t(m_nFramesPerSecond);
            const ULONGLONG tNow = GetTickCount64();
            dwWait = tDue > tNow ? static_cast<DWORD>(tDue - tNow) : 0;
        }
        if (WaitForSingleObject(m_hStop, dwWait) != WAIT_TIMEOUT)
            return;

        if (m_nFrameLimit > 0 && n >= uint64_t(m_nFrameLimit))
        {
            DeliverEndOfStream();
            bEnded = true;
            continue;
        }
        ComPtr<IMediaSample> pSample;
        if (GetDeliveryBuffer(pSample.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) != S_OK || !pSample)
        {
            // Every sample is downstream (a paused renderer holds one): ask again a little later,
            // unless the pin is to stop.
            if (WaitForSingleObject(m_hStop, RETRY_MS) != WAIT_TIMEOUT)
                return;
            continue;
        }
        BYTE *pbData = nullptr;
        uint32_t cbUsed = 0;
        if (FAILED(pSample->GetPointer(&pbData)) || !pbData || pSample->GetSize() < long(m_cbFrame) ||
            !m_pProducer->NextSample(m_format, pbData, m_cbFrame, &cbUsed))
        {
            pSample.Reset();
            DeliverEndOfStream();
            bEnded = true;
            continue;
        }
        pSample->SetActualDataLength(static_cast<long>(cbUsed));
        pSample->SetSyncPoint(TRUE);
        // Stream times a frame period apart from 0, as a capture source stamps its frames, so
        // that a warm-up by stream time and the reported sample times have something to read.
        REFERENCE_TIME rtStart = REFERENCE_TIME(n) * 10000000 / m_nFramesPerSecond;
        REFERENCE_TIME rtStop = REFERENCE_TIME(n + 1) * 10000000 / m_nFramesPerSecond;
        pSample->SetTime(&rtStart, &rtStop);
        const HRESULT hr = Deliver(pSample.Get());
        pSample.Reset();
        ++n;
        if (hr == S_FALSE)
        {
            // Downstream wants no more samples.
            DeliverEndOfStream();
            bEnded = true;
        }
    }
}
