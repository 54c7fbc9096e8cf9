// CountingClock - an IReferenceClock whose reference count a test reads (SetSyncSource must keep
// one reference and give it back on SetSyncSource(NULL), RemoveFilter and release). Time comes
// from the performance counter; AdviseTime/AdvisePeriodic are refused, so a filter that needs
// them shows it. Never deletes itself.
//
//   CountingClock clock;
//   filter->SetSyncSource(&clock);     // clock.Refs() == 2
//   filter->SetSyncSource(nullptr);    // clock.Refs() == 1
#ifndef QRX_COUNTING_CLOCK_H
#define QRX_COUNTING_CLOCK_H

#include "PeerPlatform.h"

class CountingClock : public IReferenceClock
{
public:
    LONG Refs() const { return m_refs; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IReferenceClock)
        {
            *ppv = static_cast<IReferenceClock *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&m_refs)); }

    // IReferenceClock
    STDMETHODIMP GetTime(REFERENCE_TIME *pTime) override
    {
        if (pTime == nullptr)
            return E_POINTER;
        LARGE_INTEGER now, freq;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&freq);
        *pTime = REFERENCE_TIME(double(now.QuadPart) * 10000000.0 / double(freq.QuadPart));
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR *) override { return E_NOTIMPL; }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR *) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    volatile LONG m_refs = 1;
};

#endif // QRX_COUNTING_CLOCK_H
