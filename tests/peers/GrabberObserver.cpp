/*
 * Records what a sample grabber delivers on its streaming thread and lets a test thread wait for
 * it and read it back. SampleCB appends under m_mutex and signals m_changed, WaitSamples sleeps on
 * that signal, and Samples and Count read under the same mutex.
 */
#include "GrabberObserver.h"

#include <algorithm>
#include <chrono>

std::vector<GrabbedSample> GrabberObserver::Samples()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

LONG GrabberObserver::Count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return LONG(m_samples.size());
}

bool GrabberObserver::WaitSamples(LONG count, DWORD boundMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before sleeping, so samples that arrived earlier count and a
    // spurious wake-up does not end the wait.
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return LONG(m_samples.size()) >= count; });
}

STDMETHODIMP GrabberObserver::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB)
    {
        *ppv = static_cast<ISampleGrabberCB *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) GrabberObserver::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) GrabberObserver::Release()
{
    return ULONG(InterlockedDecrement(&m_refs));
}

STDMETHODIMP GrabberObserver::SampleCB(double SampleTime, IMediaSample *pSample)
{
    GrabbedSample g;
    g.sample = pSample;
    g.time = SampleTime;
    if (pSample != nullptr && SUCCEEDED(pSample->GetPointer(&g.data)) && g.data != nullptr)
    {
        g.actualLength = pSample->GetActualDataLength();
        // Both lengths are raised to at least zero and the smaller one wins: a reported 500 bytes
        // in a 300-byte buffer copies 300, and a negative length copies none. actualLength keeps
        // the reported value.
        LONG n = std::min(std::max(0L, g.actualLength), std::max(0L, pSample->GetSize()));
        g.bytes.assign(g.data, g.data + n);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(std::move(g));
    m_changed.notify_all();
    return S_OK;
}

STDMETHODIMP GrabberObserver::BufferCB(double, BYTE *, LONG)
{
    return E_NOTIMPL;
}
