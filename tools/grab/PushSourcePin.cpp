#include "PushSourcePin.h"

#include "FramePacking.h"
#include "GrabOptions.h"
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
                               int32_t nFramesPerSecond, int64_t nFrameLimit, const std::vector<VideoMode> *pModes,
                               const PushPinRole &role)
    : CBaseOutputPin(TEXT("grab source pin"), pFilter, pLock, phr, role.pwszName), m_pProducer(pProducer),
      m_nFrameLimit(nFrameLimit), m_role(role)
{
    if (m_role.bTriggered)
    {
        m_hTrigger = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_hTrigger && SUCCEEDED(*phr))
            *phr = HRESULT_FROM_WIN32(GetLastError());
    }
    std::vector<VideoMode> modes;
    if (pModes)
        modes = *pModes;
    else
    {
        // The producer's formats as modes of one size and one rate each.
        const int64_t rtInterval = nFramesPerSecond > 0 ? 10000000 / nFramesPerSecond : 0;
        for (const FrameFormat &fmt : m_pProducer->Formats())
        {
            VideoMode mode;
            mode.layout = LayoutName(fmt.code);
            mode.nWidth = mode.nMinWidth = mode.nMaxWidth = fmt.nWidth;
            mode.nHeight = mode.nMinHeight = mode.nMaxHeight = fmt.nHeight;
            mode.rtInterval = mode.rtMinInterval = mode.rtMaxInterval = rtInterval;
            modes.push_back(mode);
        }
    }
    for (const VideoMode &mode : modes)
    {
        FrameFormat fmt = {INPUT_FORMAT_NONE, mode.nWidth, mode.nHeight};
        CMediaType mt;
        if (ParseAnyLayoutName(mode.layout, &fmt.code) &&
            BuildSourceMediaTypeAt(fmt, mode.rtInterval, &mt, m_pProducer->SampleBytes(fmt)))
        {
            m_modes.push_back(mode);
            m_formats.push_back(fmt);
            m_types.push_back(mt);
        }
    }
}

CPushSourcePin::~CPushSourcePin()
{
    CPushSourcePin::Inactive();
    if (m_hTrigger)
        CloseHandle(m_hTrigger);
}

void CPushSourcePin::Trigger()
{
    if (m_hTrigger)
        SetEvent(m_hTrigger);
}

// IKsPropertySet

STDMETHODIMP CPushSourcePin::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD)
{
    return E_PROP_ID_UNSUPPORTED;
}

STDMETHODIMP CPushSourcePin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData,
                                 DWORD cbPropData, DWORD *pcbReturned)
{
    if (guidPropSet != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY || !m_role.pCategory)
        return E_PROP_ID_UNSUPPORTED;
    if (pcbReturned)
        *pcbReturned = sizeof(GUID);
    if (!pPropData)
        return S_OK;
    if (cbPropData < sizeof(GUID))
        return E_UNEXPECTED;
    *static_cast<GUID *>(pPropData) = *m_role.pCategory;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport)
{
    if (guidPropSet != AMPROPSETID_Pin)
        return E_PROP_SET_UNSUPPORTED;
    if (dwPropID != AMPROPERTY_PIN_CATEGORY || !m_role.pCategory)
        return E_PROP_ID_UNSUPPORTED;
    if (pTypeSupport)
        *pTypeSupport = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

STDMETHODIMP CPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAMStreamConfig)
        return GetInterface(static_cast<IAMStreamConfig *>(this), ppv);
    if (riid == IID_IKsPropertySet && m_role.pCategory)
        return GetInterface(static_cast<IKsPropertySet *>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

const std::vector<CMediaType> &CPushSourcePin::OfferedTypes() const
{
    return m_setTypes.empty() ? m_types : m_setTypes;
}

int CPushSourcePin::FindMode(const AM_MEDIA_TYPE &mt, bool bStrict, FrameFormat *pFormat, int64_t *prtInterval) const
{
    FrameFormat fmt;
    int32_t nBitmapHeight = 0;
    if (!ReadFrameFormat(mt, &fmt, &nBitmapHeight) || nBitmapHeight < 0 || m_pProducer->SampleBytes(fmt) == 0)
        return -1;
    const int64_t rtAsked = TimePerFrame(mt);
    for (size_t i = 0; i < m_modes.size(); ++i)
    {
        const VideoMode &mode = m_modes[i];
        if (m_formats[i].code != fmt.code || !VideoModeTakesSize(mode, fmt.nWidth, fmt.nHeight))
            continue;
        const bool bRateTaken = rtAsked >= mode.rtMinInterval && rtAsked <= mode.rtMaxInterval;
        if (bStrict && rtAsked != 0 && !bRateTaken)
            continue;
        *pFormat = fmt;
        *prtInterval = bRateTaken ? rtAsked : mode.rtInterval;
        return static_cast<int>(i);
    }
    return -1;
}

int CPushSourcePin::FindType(const CMediaType &mt, bool bTolerant) const
{
    const std::vector<CMediaType> &types = OfferedTypes();
    for (size_t i = 0; i < types.size(); ++i)
    {
        if (mt.IsPartiallySpecified() ? types[i].MatchesPartial(&mt) : types[i] == mt)
            return static_cast<int>(i);
    }
    FrameFormat fmt;
    int64_t rtInterval = 0;
    if (bTolerant && !mt.IsPartiallySpecified() && FindMode(mt, false, &fmt, &rtInterval) >= 0)
        return 0;
    return -1;
}

// CBasePin

HRESULT CPushSourcePin::CheckMediaType(const CMediaType *pmt)
{
    return FindType(*pmt, true) >= 0 ? S_OK : S_FALSE;
}

HRESULT CPushSourcePin::SetMediaType(const CMediaType *pmt)
{
    FrameFormat fmt;
    int64_t rtInterval = 0;
    if (FindType(*pmt, true) < 0 || FindMode(*pmt, false, &fmt, &rtInterval) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    m_format = fmt;
    m_cbFrame = m_pProducer->SampleBytes(m_format);
    m_rtInterval = rtInterval > 0 ? rtInterval : 10000000 / 30;
    return S_OK;
}

HRESULT CPushSourcePin::GetMediaType(int iPosition, CMediaType *pmt)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    const std::vector<CMediaType> &types = OfferedTypes();
    if (size_t(iPosition) >= types.size())
        return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(types[size_t(iPosition)]);
}

HRESULT CPushSourcePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt)
{
    const std::vector<CMediaType> &types = OfferedTypes();
    if (pmt && !pmt->IsPartiallySpecified())
    {
        const int i = FindType(*pmt, false);
        if (i < 0 || FAILED(AttemptConnection(pReceivePin, &types[size_t(i)])))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT hrLast = VFW_E_NO_ACCEPTABLE_TYPES;
    for (const CMediaType &mt : types)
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

// IAMStreamConfig

STDMETHODIMP CPushSourcePin::SetFormat(AM_MEDIA_TYPE *pmt)
{
    CAutoLock lock(m_pLock);
    if (!pmt)
        return E_POINTER;
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    FrameFormat fmt;
    int64_t rtInterval = 0;
    const int i = FindMode(*pmt, true, &fmt, &rtInterval);
    if (i < 0)
        return VFW_E_INVALIDMEDIATYPE;
    // Offered as the pin makes it: the block rebuilt from what the mode takes.
    CMediaType mt;
    if (!BuildSourceMediaTypeAt(fmt, rtInterval > 0 ? rtInterval : m_modes[size_t(i)].rtInterval, &mt,
                                m_pProducer->SampleBytes(fmt)))
        return E_OUTOFMEMORY;
    m_setTypes.assign(1, mt);
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetFormat(AM_MEDIA_TYPE **ppmt)
{
    CAutoLock lock(m_pLock);
    if (!ppmt)
        return E_POINTER;
    *ppmt = nullptr;
    if (m_types.empty())
        return E_FAIL;
    const CMediaType &mt = IsConnected() ? m_mt : OfferedTypes()[0];
    *ppmt = CreateMediaType(&mt);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPushSourcePin::GetNumberOfCapabilities(int *piCount, int *piSize)
{
    if (!piCount || !piSize)
        return E_POINTER;
    *piCount = static_cast<int>(m_modes.size());
    *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

STDMETHODIMP CPushSourcePin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE **ppmt, BYTE *pSCC)
{
    if (!ppmt || !pSCC)
        return E_POINTER;
    *ppmt = nullptr;
    if (iIndex < 0 || size_t(iIndex) >= m_modes.size())
        return S_FALSE;
    const VideoMode &mode = m_modes[size_t(iIndex)];
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = {mode.nWidth, mode.nHeight};
    caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
    caps.MinOutputSize = {mode.nMinWidth, mode.nMinHeight};
    caps.MaxOutputSize = {mode.nMaxWidth, mode.nMaxHeight};
    caps.OutputGranularityX = mode.nStepX;
    caps.OutputGranularityY = mode.nStepY;
    caps.MinFrameInterval = mode.rtMinInterval;
    caps.MaxFrameInterval = mode.rtMaxInterval;
    const uint64_t cbMin = FrameBytes({m_formats[size_t(iIndex)].code, mode.nMinWidth, mode.nMinHeight});
    const uint64_t cbMax = FrameBytes({m_formats[size_t(iIndex)].code, mode.nMaxWidth, mode.nMaxHeight});
    caps.MinBitsPerSecond = mode.rtMaxInterval > 0 ? LONG(cbMin * 8 * 10000000 / uint64_t(mode.rtMaxInterval)) : 0;
    caps.MaxBitsPerSecond = mode.rtMinInterval > 0 ? LONG(cbMax * 8 * 10000000 / uint64_t(mode.rtMinInterval)) : 0;
    CopyMemory(pSCC, &caps, sizeof(caps));
    *ppmt = CreateMediaType(&m_types[size_t(iIndex)]);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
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

REFERENCE_TIME CPushSourcePin::StreamTime(uint64_t nFrame) const
{
    // A whole number of frames a second keeps exact times (frame 3 at 30 fps is 0.1 s, not
    // 3 x 333333 units); any other rate counts in its own time per frame.
    const int64_t nFps = (10000000 + m_rtInterval / 2) / m_rtInterval;
    if (nFps > 0 && 10000000 / nFps == m_rtInterval)
        return REFERENCE_TIME(nFrame) * 10000000 / nFps;
    return REFERENCE_TIME(nFrame) * m_rtInterval;
}

void CPushSourcePin::PushFrames()
{
    CComThread com;
    const ULONGLONG tStart = GetTickCount64();
    uint64_t n = 0;
    bool bEnded = false;
    bool bPending = false; // a triggered frame waits for a free sample
    REFERENCE_TIME rtTriggered = 0;
    for (;;)
    {
        // Frame n is due n periods after the start; a late frame goes at once. A triggered pin
        // sends one when asked, stamped with the time since the start.
        if (m_role.bTriggered && !bPending && !bEnded)
        {
            const HANDLE handles[2] = {m_hStop, m_hTrigger};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
                return;
            rtTriggered = REFERENCE_TIME(GetTickCount64() - tStart) * 10000;
            bPending = true;
        }
        DWORD dwWait = INFINITE;
        if (!bEnded && !m_role.bTriggered)
        {
            const ULONGLONG tDue = tStart + uint64_t(StreamTime(n) / 10000);
            const ULONGLONG tNow = GetTickCount64();
            dwWait = tDue > tNow ? static_cast<DWORD>(tDue - tNow) : 0;
        }
        if (m_role.bTriggered && !bEnded)
            dwWait = 0;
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
        REFERENCE_TIME rtStart = m_role.bTriggered ? rtTriggered : StreamTime(n);
        REFERENCE_TIME rtStop = m_role.bTriggered ? rtTriggered + m_rtInterval : StreamTime(n + 1);
        bPending = false;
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
