// ISnapshotControl2: the extended snapshot, on the same hand-off as GetSnapshot. A caller's
// request adds a warm-up that the streaming thread checks against each frame's facts as it
// passes; everything else (the wait, the conversion, the raw copy) runs on the caller's thread.
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"
#include "SnapshotRequest.h"

#include <cstring>

namespace
{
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

// The checks every snapshot call makes first: its records, and the thread it came on.
HRESULT CheckSnapshotCall(const CSnapshotStreamingThread &streamingThread, const SNAPSHOT_REQUEST *pRequest,
                          const SNAPSHOT_FRAME_INFO *pInfo, CSnapshotRequest *pParsed)
{
    const HRESULT hr = pParsed->Read(pRequest);
    if (FAILED(hr))
        return hr;
    if (InfoSizeIsWrong(pInfo))
        return E_INVALIDARG;
    // Checked before any lock: a call from inside the stream must not wait for the control lock
    // that a waiting application thread holds.
    if (streamingThread.IsCurrent())
        return SNAPSHOT_E_STREAMING_THREAD;
    return S_OK;
}
} // namespace

// CTransInPlaceFilter

HRESULT CSnapshotFilter::Receive(IMediaSample *pSample)
{
    CSnapshotStreamingThread::Scope receiving(m_streamingThread);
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
    HRESULT hr = CheckSnapshotCall(m_streamingThread, pRequest, pInfo, &request);
    if (FAILED(hr))
        return bQuery ? hr : m_handoff.Account(hr);

    // The plan comes from the connection's type under the connection lock only, so that a size
    // query never waits behind a Stop or a snapshot's wait.
    SnapshotImagePlan plan;
    hr = CSnapshotImageMaker::PlanConnection(InputPin(), request, &plan);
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
    return m_handoff.Account(m_image.WriteImage(request, plan, frame, pBuffer, cbBuffer, pHeader, pInfo));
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
    HRESULT hr = CheckSnapshotCall(m_streamingThread, pRequest, pInfo, &request);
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
    m_forcedOwner.SetWarns(bShow != FALSE);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetFormatWarning(BOOL *pbShow)
{
    if (!pbShow)
        return E_POINTER;
    *pbShow = m_forcedOwner.ForcedWarns() ? TRUE : FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetCounters(SNAPSHOT_COUNTERS *pCounters)
{
    return m_handoff.GetCounters(pCounters);
}
