// MockSample - an IMediaSample2 that says whatever the test wants: any data pointer (null
// included) with any GetPointer result, any size and actual length (larger than the buffer,
// negative), an attached media type, times and flags. It never deletes itself; the test owns it
// and checks Refs() is back at 1 when the code under test let go.
//
//   GuardedBlock block(100);
//   MockSample sample(block.Data(), 100);
//   sample.actualLength = 1000000;              // a lie
//   sample.AttachType(PeerVideoType(MEDIASUBTYPE_RGB32, 640, 480).Get());
//   EXPECT_EQ(S_OK, memInput->Receive(&sample));
//   EXPECT_EQ(1, sample.Refs());
#ifndef QRX_MOCK_SAMPLE_H
#define QRX_MOCK_SAMPLE_H

#include "PeerMediaType.h"

class MockSample : public IMediaSample2
{
public:
    MockSample(BYTE *data, LONG size);
    virtual ~MockSample();
    MockSample(const MockSample &) = delete;
    MockSample &operator=(const MockSample &) = delete;

    // What the sample reports (edit freely before handing it out).
    BYTE *data;
    LONG size;
    LONG actualLength;            // starts as size
    HRESULT getPointerResult = S_OK;
    bool hasTimes = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool hasMediaTimes = false;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool syncPoint = true, preroll = false, discontinuity = false;

    void AttachType(const AM_MEDIA_TYPE &mt);
    void DetachType();

    LONG Refs() const { return m_refs; }
    LONG GetPointerCalls() const { return m_getPointerCalls; }
    LONG GetMediaTypeCalls() const { return m_getMediaTypeCalls; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE **ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE *pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG *pTimeStart, LONGLONG *pTimeEnd) override;

    // IMediaSample2
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE *pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE *pbProperties) override;

private:
    volatile LONG m_refs = 1;
    volatile LONG m_getPointerCalls = 0;
    volatile LONG m_getMediaTypeCalls = 0;
    AM_MEDIA_TYPE *m_type = nullptr;
};

#endif // QRX_MOCK_SAMPLE_H
