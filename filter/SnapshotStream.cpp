// What the stream does to the hand-off and the push engine: each frame is noted and handed over;
// each event ends a running snapshot's wait that it moots and lets go of a held sample before its
// allocator is decommitted or replaced. When a sample may be held at all is CSnapshotAllocatorPlan's.
#include "SnapshotFilter.h"

// IMediaFilter, IBaseFilter

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Stop()
{
    // Before the base's Stop, which may wait for a streaming thread blocked downstream.
    m_handoff.BeginStop();
    // Before the allocator is decommitted: no frame of it stays with the push workers.
    if (m_pPush)
        m_pPush->EndStreaming();
    const HRESULT hr = CTransInPlaceFilter::Stop();
    m_handoff.EndStop();
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Pause()
{
    const HRESULT hr = CTransInPlaceFilter::Pause();
    if (m_State == State_Paused)
        m_handoff.Paused();
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    if (!pGraph)
        m_handoff.Moot();
    return CTransInPlaceFilter::JoinFilterGraph(pGraph, pName);
}

// CTransformFilter

HRESULT CSnapshotFilter::StartStreaming()
{
    // Downstream is asked for its requirements here, under no lock of the hand-off or the push
    // engine.
    const ComPtr<IMemAllocator> pAllocator = m_allocators.HoldAllocator();
    const LONG cBuffers = m_allocators.BuffersToHoldOne();
    if (m_pPush)
        m_pPush->StartStreaming(m_allocators.PushMayHold());
    m_handoff.StartStreaming(pAllocator.Get(), cBuffers);
    return S_OK;
}

HRESULT CSnapshotFilter::StopStreaming()
{
    // Under the receive lock, after the input decommitted its allocator: no frame comes now.
    m_handoff.StopHolding();
    return S_OK;
}

HRESULT CSnapshotFilter::BreakConnect(PIN_DIRECTION dir)
{
    m_handoff.Moot();
    m_handoff.StopHolding();
    if (dir == PINDIR_INPUT && m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::BreakConnect(dir);
}

HRESULT CSnapshotFilter::EndOfStream()
{
    // Until a flush, a Stop or a new run starts the stream again, calls no longer wait.
    m_handoff.EndOfStream();
    if (m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::EndOfStream();
}

HRESULT CSnapshotFilter::BeginFlush()
{
    m_handoff.BeginFlush();
    if (m_pPush)
        m_pPush->BeginFlush();
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT CSnapshotFilter::EndFlush()
{
    m_handoff.EndFlush();
    if (m_pPush)
        m_pPush->EndFlush();
    return CTransInPlaceFilter::EndFlush();
}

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

    BYTE *pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)))
        pData = nullptr;
    LONG cbFrame = pSample->GetActualDataLength();
    const LONG cbBuffer = pSample->GetSize();
    if (cbBuffer < cbFrame)
        cbFrame = cbBuffer;
    // A sample without data is no frame: nothing is kept, and a request waits for the next one.
    if (!pData || cbFrame <= 0)
        return S_OK;
    // The sample's getters run here, under no lock.
    SnapshotFrameFacts noted;
    m_handoff.TakeFrame(pSample, pData, cbFrame, CSnapshotHandoff::FactsOf(pSample), &noted);
    // The push engine gets the frame with the facts the hand-off gave it, after the frame lock.
    if (m_pPush)
        m_pPush->OfferFrame(pSample, pData, cbFrame, noted);
    return S_OK;
}

bool CSnapshotFilter::DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly)
{
    return m_allocators.DownstreamReadOnly(pAllocator, bUpstreamReadOnly);
}

// CSnapshotFilter

void CSnapshotFilter::AllocatorChanged()
{
    m_handoff.StopHolding();
}

ALLOCATOR_PROPERTIES CSnapshotFilter::AllocatorRequirements()
{
    return m_allocators.Requirements();
}
