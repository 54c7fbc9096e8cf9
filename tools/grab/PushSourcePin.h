// PushSourcePin.h - the output pin of the built-in source: offers the producer's frame types
// and, while the filter is paused or running, pushes frames downstream on a thread of its own.
#ifndef QRX_TOOLS_PUSHSOURCEPIN_H
#define QRX_TOOLS_PUSHSOURCEPIN_H

#include "BaseOutputPin.h"
#include "FrameProducer.h"
#include "MediaType.h"

#include <thread>
#include <vector>

class CPushSourcePin : public CBaseOutputPin
{
public:
    // pFilter owns the pin and its lock; the producer must outlive the pin.
    CPushSourcePin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, CFrameProducer *pProducer,
                   int32_t nFramesPerSecond, int64_t nFrameLimit);
    ~CPushSourcePin() override;

    // CBasePin
    LPCWSTR Id() const override { return L"Out"; }
    // Any of the offered types; a complete type with another block that still describes one of
    // them (another frame rate, say) is accepted as that type.
    HRESULT CheckMediaType(const CMediaType *pmt) override;
    HRESULT SetMediaType(const CMediaType *pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType *pmt) override;
    // Stopped to paused: commits the allocator and starts pushing. Back to stopped: the pushing
    // thread ends before the allocator is decommitted.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // CBaseOutputPin
    HRESULT DecideBufferSize(IMemAllocator *pAlloc, ALLOCATOR_PROPERTIES *pRequest) override;

protected:
    // Connects with the offered types only, in their order; a complete type must be one of them.
    HRESULT AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt) override;

private:
    // Index into m_types of the type that fits mt (a partial type matches its set fields), or -1;
    // bTolerant also matches a complete type by layout and size alone.
    int FindType(const CMediaType &mt, bool bTolerant) const;
    void PushFrames();

    CFrameProducer *const m_pProducer;
    const int32_t m_nFramesPerSecond;
    const int64_t m_nFrameLimit;
    std::vector<FrameFormat> m_formats;
    std::vector<CMediaType> m_types;

    // The connection's frame type; changed only while the filter is stopped, so the pushing
    // thread reads it without a lock.
    FrameFormat m_format = {INPUT_FORMAT_NONE, 0, 0};
    uint32_t m_cbFrame = 0;

    HANDLE m_hStop = nullptr; // manual-reset: set while the thread must end
    std::thread m_thread;
};

#endif // QRX_TOOLS_PUSHSOURCEPIN_H
