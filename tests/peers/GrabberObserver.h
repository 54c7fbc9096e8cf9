// GrabberObserver - an ISampleGrabberCB for Wine's Sample Grabber used as a downstream
// observer: SampleCB records the exact IMediaSample and data pointer that arrived, with a copy
// of the bytes, on the streaming thread. Never deletes itself; keep it alive while the grabber
// holds it (SetCallback(nullptr, 0) before it goes).
//
//   GrabberObserver observer;
//   grabber->SetCallback(&observer, 0);           // 0: SampleCB
//   ... stream ...
//   ASSERT_TRUE(observer.WaitSamples(1, 1000));
//   EXPECT_EQ(expectedData, observer.Samples()[0].data);
#ifndef QRX_GRABBER_OBSERVER_H
#define QRX_GRABBER_OBSERVER_H

#include "PeerPlatform.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct GrabbedSample
{
    IMediaSample *sample = nullptr; // identity only
    BYTE *data = nullptr;
    LONG actualLength = 0;
    double time = 0;
    std::vector<BYTE> bytes;
};

class GrabberObserver : public ISampleGrabberCB
{
public:
    LONG Refs() const { return m_refs; }
    std::vector<GrabbedSample> Samples();
    LONG Count();
    bool WaitSamples(LONG count, DWORD boundMs);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ISampleGrabberCB
    STDMETHODIMP SampleCB(double SampleTime, IMediaSample *pSample) override;
    STDMETHODIMP BufferCB(double SampleTime, BYTE *pBuffer, LONG BufferLen) override;

private:
    volatile LONG m_refs = 1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<GrabbedSample> m_samples;
};

#endif // QRX_GRABBER_OBSERVER_H
