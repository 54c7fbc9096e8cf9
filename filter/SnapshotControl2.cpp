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
        return bQuery ? E_POINTER : m_handoff.Account(E_POINTER);
    CSnapshotRequest request;
    HRESULT hr = CheckSnapshotCall(pRequest, pInfo, &request);
    if (FAILED(hr))
        return bQuery ? hr : m_handoff.Account(hr);

    // The plan comes from the connection's type under the connection lock only, so that a size
    // query never waits behind a Stop or a snapshot's wait.
    SnapshotImagePlan plan;
    hr = PlanConnection(request, &plan);
    if (FAILED(hr))
        return bQuery ? hr : m_handoff.Account(hr);
    if (bQuery)
    {
        *pHeader = CSnapshotRequest::HeaderOf(plan);
        return S_OK;
    }
    if (cbBuffer < plan.cbImage)
    {
        *pHeader = CSnapshotRequest::HeaderOf(plan);
        return m_handoff.Account(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    }
    CAutoLock control(&m_csControl);
    FILTER_STATE state = State_Stopped;
    GetFilterState(&state);
    // The frame stays ours while `frame` lives: a held sample by its reference, the snapshot
    // buffer until the next capture, which only this lock's holder makes.
    CapturedFrame frame;
    hr = m_handoff.CaptureByRules(state, request, &frame);
    if (FAILED(hr))
        return m_handoff.Account(hr);

    // A frame whose image is not the one planned cannot fill it.
    const SnapshotFrameFacts &facts = frame.facts;
    SnapshotImagePlan framePlan;
    if (FAILED(request.Plan(facts.code, facts.fields, &framePlan)) || framePlan.nWidth != plan.nWidth ||
        framePlan.nHeight != plan.nHeight)
        return m_handoff.Account(SNAPSHOT_E_FORMAT_CHANGED);
    const CRgb24Converter *pConverter = ConverterFor(request.ColourModeFor(FilterColourMode(), facts));
    if (!pConverter)
        return m_handoff.Account(E_OUTOFMEMORY);
    return m_handoff.Account(CSnapshotRequest::WriteImage(*pConverter, &m_JpegDecoder, framePlan, facts, frame.pData,
                                                          DWORD(frame.cbData), pBuffer, cbBuffer, pHeader, pInfo));
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetRawFrame(const SNAPSHOT_REQUEST *pRequest, AM_MEDIA_TYPE **ppmt,
                                                       BYTE **ppData, DWORD *pcbData, SNAPSHOT_FRAME_INFO *pInfo)
{
    if (!ppmt || !ppData || !pcbData)
        return m_handoff.Account(E_POINTER);
    *ppmt = nullptr;
    *ppData = nullptr;
    *pcbData = 0;
    CSnapshotRequest request;
    HRESULT hr = CheckSnapshotCall(pRequest, pInfo, &request);
    if (FAILED(hr))
        return m_handoff.Account(hr);

    CAutoLock control(&m_csControl);
    if (!m_pInput || !m_pInput->IsConnected())
        return m_handoff.Account(VFW_E_NOT_CONNECTED);
    FILTER_STATE state = State_Stopped;
    GetFilterState(&state);
    CapturedFrame frame;
    hr = m_handoff.CaptureByRules(state, request, &frame);
    if (FAILED(hr))
        return m_handoff.Account(hr);

    CTaskMem<BYTE> pData(static_cast<BYTE *>(CoTaskMemAlloc(size_t(frame.cbData))));
    if (!pData.Get())
        return m_handoff.Account(E_OUTOFMEMORY);
    AM_MEDIA_TYPE *pmt = nullptr;
    hr = m_handoff.TypeOfFrame(frame.facts, &pmt);
    if (FAILED(hr))
        return m_handoff.Account(hr);
    memcpy(pData.Get(), frame.pData, size_t(frame.cbData));
    if (pInfo)
        CSnapshotRequest::FillInfo(frame.facts, DWORD(frame.cbData), nullptr, pInfo);
    *ppmt = pmt;
    *pcbData = DWORD(frame.cbData);
    *ppData = pData.Detach();
    return m_handoff.Account(S_OK);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormatCopy(AM_MEDIA_TYPE **ppmt)
{
    if (!ppmt)
        return E_POINTER;
    // Under the record's leaf lock: no wait behind a snapshot's wait.
    return m_forced.CopyRecord(ppmt);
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
    return m_handoff.GetCounters(pCounters);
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
