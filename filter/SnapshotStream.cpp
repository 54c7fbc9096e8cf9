// What the stream's events do to the hand-off: each ends a running snapshot's wait that it
// moots, and lets go of a held sample before its allocator is decommitted or replaced; and when
// a sample may be held at all.
#include "SnapshotFilter.h"

#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"

#include <algorithm>

// IMediaFilter, IBaseFilter

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Stop()
{
    // Before the base's Stop, which may wait for a streaming thread blocked downstream.
    {
        CAutoLock lock(&m_csFrame);
        ++m_cStopping;
    }
    EndWait(WaitEnd::Mooted);
    // Before the allocator is decommitted: no frame of it stays with the push worker.
    if (m_pPush)
        m_pPush->EndStreaming();
    const HRESULT hr = CTransInPlaceFilter::Stop();
    // StopStreaming let go of the held sample when the filter was streaming; this covers a Stop
    // of a filter that lost a connection on the way.
    ReleaseHeldSample(true);
    CAutoLock lock(&m_csFrame);
    --m_cStopping;
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::Pause()
{
    const HRESULT hr = CTransInPlaceFilter::Pause();
    if (m_State == State_Paused)
        EndWait(WaitEnd::Paused);
    return hr;
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    if (!pGraph)
        EndWait(WaitEnd::Mooted);
    return CTransInPlaceFilter::JoinFilterGraph(pGraph, pName);
}

// CTransformFilter

HRESULT CSnapshotFilter::StartStreaming()
{
    // Samples are held only from the allocator both connections share, and only when
    // downstream was told it is read-only; the count decides at the first frame.
    ComPtr<IMemAllocator> pAllocator;
    if (!UsingDifferentAllocators() && InPlaceOutputPin()->SharesReadOnly())
        pAllocator = InPlaceInputPin()->PeekAllocator();
    const LONG cBuffers = BuffersToHoldOne();
    StartPushStreaming();
    CAutoLock lock(&m_csFrame);
    // A new run of the stream numbers its frames from 1.
    m_ullStreamFrames = 0;
    m_bFlushing = false;
    m_HoldMode = pAllocator ? HoldMode::Undecided : HoldMode::Off;
    m_pHoldAllocator.Swap(pAllocator);
    m_cHoldBuffers = cBuffers;
    return S_OK;
}

HRESULT CSnapshotFilter::StopStreaming()
{
    // Under the receive lock, after the input decommitted its allocator: no frame comes now.
    StopHolding();
    return S_OK;
}

HRESULT CSnapshotFilter::BreakConnect(PIN_DIRECTION dir)
{
    EndWait(WaitEnd::Mooted);
    StopHolding();
    if (dir == PINDIR_INPUT && m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::BreakConnect(dir);
}

HRESULT CSnapshotFilter::EndOfStream()
{
    // A request made after this still waits its full time: a seek may start the stream again.
    EndWait(WaitEnd::Mooted);
    if (m_pPush)
        m_pPush->EndRequest();
    return CTransInPlaceFilter::EndOfStream();
}

HRESULT CSnapshotFilter::BeginFlush()
{
    // Frames received before the flush are discarded downstream; the next one comes after it.
    {
        CAutoLock lock(&m_csFrame);
        m_bFlushing = true;
    }
    EndWait(WaitEnd::Mooted);
    ReleaseHeldSample(true);
    if (m_pPush)
        m_pPush->BeginFlush();
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT CSnapshotFilter::EndFlush()
{
    {
        CAutoLock lock(&m_csFrame);
        m_bFlushing = false;
    }
    if (m_pPush)
        m_pPush->EndFlush();
    return CTransInPlaceFilter::EndFlush();
}

// CTransInPlaceFilter

bool CSnapshotFilter::DownstreamReadOnly(IMemAllocator *pAllocator, bool bUpstreamReadOnly)
{
    return bUpstreamReadOnly || WouldHoldFrom(pAllocator);
}

// CSnapshotFilter

void CSnapshotFilter::AllocatorChanged()
{
    StopHolding();
}

ALLOCATOR_PROPERTIES CSnapshotFilter::AllocatorRequirements()
{
    ALLOCATOR_PROPERTIES props = {};
    CTransInPlaceOutputPin *pOutput = InPlaceOutputPin();
    IMemInputPin *pPin = pOutput ? pOutput->PeekInputPin() : nullptr;
    if (!pPin || FAILED(pPin->GetAllocatorRequirements(&props)))
        props = ALLOCATOR_PROPERTIES{};
    // At least one buffer downstream works on and one the source fills, and the one we keep.
    props.cBuffers = std::max<LONG>(props.cBuffers, 2) + 1;
    props.cbAlign = std::max<LONG>(props.cbAlign, 1);
    return props;
}

LONG CSnapshotFilter::BuffersToHoldOne()
{
    return AllocatorRequirements().cBuffers;
}

bool CSnapshotFilter::WouldHoldFrom(IMemAllocator *pAllocator)
{
    ALLOCATOR_PROPERTIES actual = {};
    return pAllocator && SUCCEEDED(pAllocator->GetProperties(&actual)) && actual.cBuffers >= BuffersToHoldOne();
}

bool CSnapshotFilter::HoldsSamples()
{
    if (m_bFlushing)
        return false;
    if (m_HoldMode == HoldMode::Undecided)
    {
        // A frame came from it, so the allocator is committed: its count is the real one.
        ALLOCATOR_PROPERTIES actual = {};
        const bool bSpare = m_pHoldAllocator && SUCCEEDED(m_pHoldAllocator->GetProperties(&actual)) &&
                            actual.cBuffers >= m_cHoldBuffers;
        m_HoldMode = bSpare ? HoldMode::On : HoldMode::Off;
    }
    return m_HoldMode == HoldMode::On;
}

void CSnapshotFilter::StopHolding()
{
    {
        // Off first, so that no frame arriving meanwhile is held again.
        ComPtr<IMemAllocator> pAllocator;
        CAutoLock lock(&m_csFrame);
        m_HoldMode = HoldMode::Off;
        pAllocator.Swap(m_pHoldAllocator);
    }
    ReleaseHeldSample(true);
}
