// ISnapshotControl2: the extended snapshot, on the same hand-off as GetSnapshot. A caller's
// request adds a warm-up that the streaming thread checks against each frame's facts as it
// passes; everything else (the wait, the conversion, the raw copy) runs on the caller's thread.
#include "SnapshotFilter.h"

#include "SampleTimes.h"
#include "SnapshotInputPin.h"
#include "SnapshotRequest.h"
#include "VideoInfoBlock.h"

#include <cstring>
#include <utility>

namespace
{
// Which counter slot a failed call counts in.
int FailureSlot(HRESULT hr)
{
    switch (hr)
    {
    case E_POINTER:
    case E_INVALIDARG:
        return SNAPSHOT_FAIL_INVALID_ARG;
    case VFW_E_NOT_CONNECTED:
        return SNAPSHOT_FAIL_NOT_CONNECTED;
    case VFW_E_WRONG_STATE:
        return SNAPSHOT_FAIL_WRONG_STATE;
    case VFW_E_TIMEOUT:
        return SNAPSHOT_FAIL_TIMEOUT;
    case SNAPSHOT_E_NO_FRAME:
        return SNAPSHOT_FAIL_NO_FRAME;
    case HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER):
        return SNAPSHOT_FAIL_BUFFER;
    case SNAPSHOT_E_FORMAT_CHANGED:
    case SNAPSHOT_E_SHORT_FRAME:
        return SNAPSHOT_FAIL_FORMAT_CHANGED;
    case E_OUTOFMEMORY:
        return SNAPSHOT_FAIL_OUT_OF_MEMORY;
    case SNAPSHOT_E_STREAMING_THREAD:
        return SNAPSHOT_FAIL_STREAMING_THREAD;
    case SNAPSHOT_E_NO_IMAGE:
    case SNAPSHOT_E_RECT_OUTSIDE:
        return SNAPSHOT_FAIL_NO_IMAGE;
    case SNAPSHOT_E_BAD_FRAME:
        return SNAPSHOT_FAIL_BAD_FRAME;
    default:
        return SNAPSHOT_FAIL_OTHER;
    }
}

InputFormatCode CodeOfSubtype(const GUID &subtype)
{
    if (subtype == MEDIASUBTYPE_YUY2)
        return INPUT_FORMAT_YUY2;
    if (subtype == MEDIASUBTYPE_YV12)
        return INPUT_FORMAT_YV12;
    if (subtype == MEDIASUBTYPE_RGB24)
        return INPUT_FORMAT_RGB24;
    if (subtype == MEDIASUBTYPE_RGB32)
        return INPUT_FORMAT_RGB32;
    return INPUT_FORMAT_NONE;
}

bool InfoSizeIsWrong(const SNAPSHOT_FRAME_INFO *pInfo)
{
    return pInfo && pInfo->cbSize != sizeof(SNAPSHOT_FRAME_INFO);
}

// An owner of CoTaskMem memory until it is handed out.
template <typename T> class CTaskMem
{
public:
    explicit CTaskMem(T *p) : m_p(p)
    {
    }
    ~CTaskMem()
    {
        CoTaskMemFree(m_p);
    }
    CTaskMem(const CTaskMem &) = delete;
    CTaskMem &operator=(const CTaskMem &) = delete;
    T *Get() const
    {
        return m_p;
    }
    T *Detach()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T *m_p;
};

// Holds the receiving thread's id in *pdw for the length of a scope.
class CReceivingThread
{
public:
    explicit CReceivingThread(volatile LONG *pdw)
        : m_pdw(pdw), m_dwPrevious(InterlockedExchange(pdw, LONG(GetCurrentThreadId())))
    {
    }
    ~CReceivingThread()
    {
        InterlockedExchange(m_pdw, m_dwPrevious);
    }
    CReceivingThread(const CReceivingThread &) = delete;
    CReceivingThread &operator=(const CReceivingThread &) = delete;

private:
    volatile LONG *m_pdw;
    LONG m_dwPrevious;
};
} // namespace

// CTransInPlaceFilter

HRESULT CSnapshotFilter::Receive(IMediaSample *pSample)
{
    CReceivingThread receiving(&m_dwReceivingThread);
    return CTransInPlaceFilter::Receive(pSample);
}

// ISnapshotControl2

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetImage(const SNAPSHOT_REQUEST *pRequest, BITMAPINFOHEADER *pHeader,
                                                    BYTE *pBuffer, DWORD cbBuffer, SNAPSHOT_FRAME_INFO *pInfo)
{
    const bool bQuery = pBuffer == nullptr;
    if (!pHeader)
        return bQuery ? E_POINTER : Account(E_POINTER);
    CSnapshotRequest request;
    HRESULT hr = CheckSnapshotCall(pRequest, pInfo, &request);
    if (FAILED(hr))
        return bQuery ? hr : Account(hr);

    // The plan comes from the connection's type under the connection lock only, so that a size
    // query never waits behind a Stop or a snapshot's wait.
    SnapshotImagePlan plan;
    hr = PlanConnection(request, &plan);
    if (FAILED(hr))
        return bQuery ? hr : Account(hr);
    if (bQuery)
    {
        *pHeader = CSnapshotRequest::HeaderOf(plan);
        return S_OK;
    }
    if (cbBuffer < plan.cbImage)
    {
        *pHeader = CSnapshotRequest::HeaderOf(plan);
        return Account(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    }
    CAutoLock control(&m_csControl);
    // The frame stays ours while `frame` lives: a held sample by its reference, the snapshot
    // buffer until the next capture, which only this lock's holder makes.
    CapturedFrame frame;
    hr = CaptureByRules(request, &frame);
    if (FAILED(hr))
        return Account(hr);

    // A frame whose image is not the one planned cannot fill it.
    const FrameFacts &facts = frame.facts;
    SnapshotImagePlan framePlan;
    if (FAILED(request.Plan(facts.code, facts.fields, &framePlan)) || framePlan.nWidth != plan.nWidth ||
        framePlan.nHeight != plan.nHeight)
        return Account(SNAPSHOT_E_FORMAT_CHANGED);
    const CRgb24Converter *pConverter = ConverterFor(request.ColourModeFor(FilterColourMode(), facts));
    if (!pConverter)
        return Account(E_OUTOFMEMORY);
    return Account(CSnapshotRequest::WriteImage(*pConverter, &m_JpegDecoder, framePlan, facts, frame.pData,
                                                DWORD(frame.cbData), pBuffer, cbBuffer, pHeader, pInfo));
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetRawFrame(const SNAPSHOT_REQUEST *pRequest, AM_MEDIA_TYPE **ppmt,
                                                       BYTE **ppData, DWORD *pcbData, SNAPSHOT_FRAME_INFO *pInfo)
{
    if (!ppmt || !ppData || !pcbData)
        return Account(E_POINTER);
    *ppmt = nullptr;
    *ppData = nullptr;
    *pcbData = 0;
    CSnapshotRequest request;
    HRESULT hr = CheckSnapshotCall(pRequest, pInfo, &request);
    if (FAILED(hr))
        return Account(hr);

    CAutoLock control(&m_csControl);
    if (!m_pInput || !m_pInput->IsConnected())
        return Account(VFW_E_NOT_CONNECTED);
    CapturedFrame frame;
    hr = CaptureByRules(request, &frame);
    if (FAILED(hr))
        return Account(hr);

    CTaskMem<BYTE> pData(static_cast<BYTE *>(CoTaskMemAlloc(size_t(frame.cbData))));
    if (!pData.Get())
        return Account(E_OUTOFMEMORY);
    AM_MEDIA_TYPE *pmt = nullptr;
    {
        CAutoLock lock(&m_csFrame);
        // The type record follows the stream: it describes this frame only while no other type
        // was put in use after it.
        if (frame.facts.nTypeSerial != m_nTypeSerial || frame.facts.code == INPUT_FORMAT_NONE)
            return Account(SNAPSHOT_E_FORMAT_CHANGED);
        pmt = CreateMediaType(&m_mtInUse);
    }
    if (!pmt)
        return Account(E_OUTOFMEMORY);
    memcpy(pData.Get(), frame.pData, size_t(frame.cbData));
    if (pInfo)
        CSnapshotRequest::FillInfo(frame.facts, DWORD(frame.cbData), nullptr, pInfo);
    *ppmt = pmt;
    *pcbData = DWORD(frame.cbData);
    *ppData = pData.Detach();
    return Account(S_OK);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormatCopy(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    // The leaf lock SetFormat replaces the record under: no wait behind a snapshot's wait.
    CAutoLock lock(&m_csForced);
    *ppmt = CreateMediaType(&m_mtForced);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::SetFormatWarning(BOOL bShow)
{
    InterlockedExchange(&m_bFormatWarning, bShow ? 1 : 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormatWarning(BOOL *pbShow)
{
    if (!pbShow)
        return E_POINTER;
    *pbShow = InterlockedCompareExchange(&m_bFormatWarning, 0, 0) ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetCounters(SNAPSHOT_COUNTERS *pCounters)
{
    if (!pCounters)
        return E_POINTER;
    if (pCounters->cbSize != sizeof(SNAPSHOT_COUNTERS))
        return E_INVALIDARG;
    CAutoLock lock(&m_csFrame);
    pCounters->hrLastFailure = m_hrLastFailure;
    pCounters->ullFramesSeen = m_ullFramesSeen;
    pCounters->ullSnapshotsServed = m_ullServed;
    memcpy(pCounters->aullFailures, m_aullFailures, sizeof(m_aullFailures));
    return S_OK;
}

// CSnapshotFilter

HRESULT CSnapshotFilter::CheckSnapshotCall(const SNAPSHOT_REQUEST *pRequest, const SNAPSHOT_FRAME_INFO *pInfo,
                                           CSnapshotRequest *pParsed) const
{
    const HRESULT hr = pParsed->Read(pRequest);
    if (FAILED(hr))
        return hr;
    if (InfoSizeIsWrong(pInfo))
        return E_INVALIDARG;
    // Checked before any lock: a call from inside the stream must not wait for the control lock
    // that a waiting application thread holds.
    if (OnStreamingThread())
        return SNAPSHOT_E_STREAMING_THREAD;
    return S_OK;
}

CSnapshotFilter::FrameFacts CSnapshotFilter::FactsOf(IMediaSample *pSample)
{
    const SampleTimes t = SampleTimesOf(pSample);
    FrameFacts facts = {};
    facts.dwFlags = t.dwFlags;
    facts.rtStart = t.rtStart;
    facts.rtStop = t.rtStop;
    facts.llMediaStart = t.llMediaStart;
    facts.llMediaStop = t.llMediaStop;
    return facts;
}

void CSnapshotFilter::NoteFrame(const FrameFacts &facts)
{
    ++m_ullFramesSeen;
    m_LastFrameFacts = facts;
    m_LastFrameFacts.ullNumber = ++m_ullStreamFrames;
    m_LastFrameFacts.code = m_nInputFormat;
    m_LastFrameFacts.fields = m_InUseFields;
    m_LastFrameFacts.nTypeSerial = m_nTypeSerial;
    m_LastFrameFacts.colour = m_InUseColour;
    m_LastFrameFacts.subtype = m_mtInUse.subtype;
}

void CSnapshotFilter::RecordInputType(const CMediaType *pmt)
{
    VideoHeaderFields fields = {};
    if (pmt && !ReadVideoInfoFields(*pmt, &fields))
        fields = VideoHeaderFields{};
    CAutoLock lock(&m_csFrame);
    ++m_nTypeSerial;
    m_InUseFields = fields;
    VideoInfoLayout layout = VIDEO_INFO_LAYOUT;
    m_InUseColour = pmt && VideoInfoLayoutOf(*pmt, &layout)
                        ? ReadStreamColourInfo(layout, pmt->pbFormat, uint32_t(pmt->cbFormat))
                        : StreamColourInfo{};
    // A type whose block cannot be copied leaves the GUIDs only: a raw snapshot of its frames
    // then describes no geometry, which the caller sees from the block's absence.
    if (pmt)
        m_mtInUse.Set(*pmt);
    else
        m_mtInUse.InitMediaType();
    // The record describes frames; it holds no object alive past the connection that sent it.
    if (m_mtInUse.pUnk)
    {
        m_mtInUse.pUnk->Release();
        m_mtInUse.pUnk = nullptr;
    }
}

bool CSnapshotFilter::RequestTakes(const FrameFacts &facts)
{
    if (m_dwRequestSkip > 0)
    {
        --m_dwRequestSkip;
        return false;
    }
    if (m_bRequestNotBefore &&
        ((facts.dwFlags & SNAPSHOT_FRAME_START_SET) == 0 || facts.rtStart < m_rtRequestNotBefore))
        return false;
    return true;
}

HRESULT CSnapshotFilter::CaptureByRules(const CSnapshotRequest &rules, CapturedFrame *pFrame)
{
    *pFrame = CapturedFrame();
    FILTER_STATE state = State_Stopped;
    GetFilterState(&state);
    const bool bWarmUp = rules.WarmsUp();
    if (state == State_Stopped)
    {
        if (!rules.AfterStop())
            return VFW_E_WRONG_STATE;
        return TakeLastFrame(pFrame);
    }
    if (rules.TimeoutMs() == 0)
        return TakeLastFrame(pFrame);
    if (state == State_Paused && !bWarmUp)
    {
        const HRESULT hr = TakeLastFrame(pFrame);
        // Paused before the first frame came: the next one (a preroll) is worth the wait.
        if (hr != SNAPSHOT_E_NO_FRAME)
            return hr;
    }
    return WaitForFrame(rules, pFrame);
}

HRESULT CSnapshotFilter::TakeLastFrame(CapturedFrame *pFrame)
{
    CAutoLock lock(&m_csFrame);
    if (!m_pLastFrame)
        return SNAPSHOT_E_NO_FRAME;
    // The most recent frame in whatever state it is kept: a held sample, or a copy that goes to
    // the snapshot buffer (which can run out of memory).
    return CaptureLastFrame(State_Paused, pFrame) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSnapshotFilter::WaitForFrame(const CSnapshotRequest &rules, CapturedFrame *pFrame)
{
    // Without the event no capture could be told apart from a time-out.
    if (!m_hSnapEvent)
        return E_OUTOFMEMORY;
    const bool bWarmUp = rules.WarmsUp();
    const ULONGLONG ullDeadline = GetTickCount64() + rules.TimeoutMs();
    {
        CAutoLock lock(&m_csFrame);
        m_dwRequestSkip = rules.SkipFrames();
        m_bRequestNotBefore = rules.NotBefore();
        m_rtRequestNotBefore = rules.NotBeforeTime();
    }
    for (;;)
    {
        {
            CAutoLock lock(&m_csFrame);
            // The state as it is now: an event may have come since the caller read it, and no
            // request may slip in behind a Stop under way.
            if (m_State == State_Stopped || m_cStopping != 0)
                return EndRequest(VFW_E_WRONG_STATE);
            // A signal left by a capture that completed after an earlier time-out must not count.
            ResetEvent(m_hSnapEvent);
            m_WaitEnd = WaitEnd::Pending;
            m_bSnapRequested = 1;
        }
        const ULONGLONG ullNow = GetTickCount64();
        const DWORD dwWait = WaitForSingleObject(m_hSnapEvent, ullNow >= ullDeadline ? 0 : DWORD(ullDeadline - ullNow));
        // Declared before the lock, so that a sample the answer held that this call does not keep
        // (a time-out racing the capture) is released after it.
        CapturedFrame captured;
        CAutoLock lock(&m_csFrame);
        // Whatever answered, the answer's sample is taken here, so none stays held for nobody.
        captured.pSample.Swap(m_Captured.pSample);
        captured.pData = m_Captured.pData;
        captured.cbData = m_Captured.cbData;
        captured.layout = m_Captured.layout;
        captured.facts = m_Captured.facts;
        m_Captured = CapturedFrame();
        if (dwWait != WAIT_OBJECT_0 || m_bSnapRequested)
            return EndRequest(m_State == State_Stopped || m_cStopping != 0 ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT);
        switch (m_WaitEnd)
        {
        case WaitEnd::Captured:
            if (captured.pSample)
                *pFrame = std::move(captured);
            else
                SnapshotBufferFrame(pFrame);
            return EndRequest(S_OK);
        case WaitEnd::Paused:
            // A Pause answers with the most recent frame, unless the caller wants frames to come
            // first: then the wait goes on for the rest of its time, warm-up as it stands.
            if (!bWarmUp)
                return EndRequest(TakeLastFrame(pFrame));
            continue;
        default:
            // Stop, a flush, the end of the stream, a disconnection or leaving the graph.
            return EndRequest(m_pInput && m_pInput->IsConnected() ? VFW_E_WRONG_STATE : VFW_E_NOT_CONNECTED);
        }
    }
}

HRESULT CSnapshotFilter::EndRequest(HRESULT hr)
{
    CAutoLock lock(&m_csFrame);
    // Withdrawn in every case, so that no capture can start after this and write the snapshot
    // buffer behind a later caller; the warm-up of a request never outlives it.
    m_bSnapRequested = 0;
    m_dwRequestSkip = 0;
    m_bRequestNotBefore = false;
    return hr;
}

HRESULT CSnapshotFilter::PlanConnection(const CSnapshotRequest &request, SnapshotImagePlan *pPlan)
{
    CMediaType mt;
    if (!m_pInput || SnapshotInputPin()->ConnectionTypeCopy(&mt) != S_OK)
        return VFW_E_NOT_CONNECTED;
    VideoHeaderFields fields;
    if (!ReadVideoInfoFields(mt, &fields))
        return SNAPSHOT_E_NO_IMAGE;
    // The four by their subtype alone, as the negotiation takes them; an opted-in layout by its
    // bitmap header too.
    InputFormatCode code = CodeOfSubtype(mt.subtype);
    if (code == INPUT_FORMAT_NONE)
        code = LayoutOfMediaType(mt);
    return request.Plan(code, fields, pPlan);
}

bool CSnapshotFilter::OnStreamingThread() const
{
    const LONG dwReceiving = InterlockedCompareExchange(const_cast<volatile LONG *>(&m_dwReceivingThread), 0, 0);
    return dwReceiving != 0 && DWORD(dwReceiving) == GetCurrentThreadId();
}

HRESULT CSnapshotFilter::Account(HRESULT hr)
{
    CAutoLock lock(&m_csFrame);
    if (SUCCEEDED(hr))
    {
        ++m_ullServed;
        return hr;
    }
    ++m_aullFailures[FailureSlot(hr)];
    m_hrLastFailure = hr;
    return hr;
}
