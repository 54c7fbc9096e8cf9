// ISnapshotPush on the filter. The engine is CSnapshotPush; here are the filter's checks (the
// request through the request unit, the connection's image, the state and the stream) and the
// most recent frame for a request that asks for it. The stream's events reach the engine from
// SnapshotStream.cpp, where streaming starts with what CSnapshotAllocatorPlan allows it to hold.
#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"

// ISnapshotPush

HRESULT STDMETHODCALLTYPE CSnapshotFilter::BeginImage(const SNAPSHOT_REQUEST *pRequest, HANDLE hEvent,
                                                      DWORD *pdwRequest)
{
    if (!pdwRequest)
        return E_POINTER;
    *pdwRequest = 0;
    if (!m_pPush)
        return E_OUTOFMEMORY;
    if (!hEvent)
        return E_INVALIDARG;
    CSnapshotRequest request;
    HRESULT hr = request.Read(pRequest);
    if (FAILED(hr))
        return hr;
    // The connection's image, as GetImage plans it.
    SnapshotImagePlan plan;
    hr = CSnapshotImageMaker::PlanConnection(InputPin(), request, &plan);
    if (FAILED(hr))
        return hr;

    // Read without the filter's locks: a state change racing with this call is settled by the
    // engine, which refuses to wait for a frame once streaming has ended.
    const FILTER_STATE state = m_State;
    if (state == State_Stopped && !request.AfterStop())
        return VFW_E_WRONG_STATE;
    // As GetImage: the most recent frame only while it is of the stream's current position, a
    // paused request otherwise waiting for the next; after the end of the stream nothing waits.
    const CSnapshotHandoff::StreamState stream = m_handoff.GetStreamState();
    const bool bMostRecent = request.TimeoutMs() == 0 || state == State_Stopped ||
                             (state == State_Paused && !request.WarmsUp() && !stream.bStale);
    if (!bMostRecent)
        return stream.bEnded ? VFW_E_WRONG_STATE : m_pPush->BeginImage(request, hEvent, nullptr, pdwRequest);

    PushSlot frame;
    hr = S_OK;
    frame.bFull = !(stream.bStale && state != State_Stopped) &&
                  m_handoff.CopyLastFrame(&frame.buffer, &frame.cbData, &frame.facts, &hr);
    if (FAILED(hr))
        return hr;
    frame.pData = frame.buffer.Data();
    return m_pPush->BeginImage(request, hEvent, &frame, pdwRequest);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::EndImage(DWORD dwRequest, BITMAPINFOHEADER *pHeader, BYTE *pBuffer,
                                                    DWORD cbBuffer, SNAPSHOT_FRAME_INFO *pInfo)
{
    if (!m_pPush)
        return SNAPSHOT_E_NO_REQUEST;
    return m_pPush->EndImage(dwRequest, pHeader, pBuffer, cbBuffer, pInfo);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::CancelImage(DWORD dwRequest)
{
    if (!m_pPush)
        return SNAPSHOT_E_NO_REQUEST;
    return m_pPush->CancelImage(dwRequest);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::RegisterCallback(ISnapshotCallback *pCallback,
                                                            const SNAPSHOT_CALLBACK_OPTIONS *pOptions)
{
    if (!m_pPush)
        return pCallback ? E_OUTOFMEMORY : E_POINTER;
    return m_pPush->RegisterCallback(pCallback, pOptions);
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::UnregisterCallback()
{
    return m_pPush ? m_pPush->UnregisterCallback() : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetPushCounters(SNAPSHOT_PUSH_COUNTERS *pCounters)
{
    if (!pCounters)
        return E_POINTER;
    if (!m_pPush)
        return E_OUTOFMEMORY;
    return m_pPush->GetPushCounters(pCounters);
}
