// PushSourcePin.h - the output pin of the built-in source: offers the producer's frame types
// (or a table of modes, as a camera does) and, while the filter is paused or running, pushes
// frames downstream on a thread of its own at the connected type's rate. IAMStreamConfig lists
// the modes and sets the type the next connection takes.
#ifndef QRX_TOOLS_PUSHSOURCEPIN_H
#define QRX_TOOLS_PUSHSOURCEPIN_H

#include "BaseOutputPin.h"
#include "FrameProducer.h"
#include "MediaType.h"
#include "VideoMode.h"

#include <thread>
#include <vector>

// What a pin is on a filter of several: its name and identifier, the category it reports
// through IKsPropertySet (PIN_CATEGORY_CAPTURE, PIN_CATEGORY_STILL; none by default), and
// whether it sends a frame only when triggered, as a camera's still pin does.
struct PushPinRole
{
    LPCWSTR pwszName = L"Output";
    LPCWSTR pwszId = L"Out";
    const GUID *pCategory = nullptr;
    bool bTriggered = false;
};

class CPushSourcePin : public CBaseOutputPin, public IAMStreamConfig, public IKsPropertySet
{
public:
    // pFilter owns the pin and its lock; the producer must outlive the pin. Without modes the
    // pin offers the producer's formats at nFramesPerSecond; with them, each mode's own type,
    // and the producer must make frames of any layout and size the modes take.
    CPushSourcePin(CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, CFrameProducer *pProducer,
                   int32_t nFramesPerSecond, int64_t nFrameLimit, const std::vector<VideoMode> *pModes = nullptr,
                   const PushPinRole &role = PushPinRole());
    ~CPushSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IAMStreamConfig. SetFormat takes a type of one of the modes (a size and a rate they
    // take) while the pin is unconnected and the filter stopped; from then on the pin offers
    // that type only. GetFormat: the connection's type, else the one set, else the first.
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **ppmt) override;
    STDMETHODIMP GetNumberOfCapabilities(int *piCount, int *piSize) override;
    STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE **ppmt, BYTE *pSCC) override;

    // IKsPropertySet: AMPROPERTY_PIN_CATEGORY of AMPROPSETID_Pin, read only, when the role
    // names a category (the interface is not answered otherwise).
    STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData) override;
    STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                     LPVOID pPropData, DWORD cbPropData, DWORD *pcbReturned) override;
    STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD *pTypeSupport) override;

    // A triggered pin sends one frame (when streaming, and as soon as it can); any thread.
    void Trigger();

    // CBasePin
    LPCWSTR Id() const override { return m_role.pwszId; }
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
    // The mode that takes mt's layout and size, with the frame format and the time per frame it
    // gives (mt's own where the mode's range takes it, else the mode's); -1 when none does.
    // bStrict: a rate outside the mode's range fits no mode.
    int FindMode(const AM_MEDIA_TYPE &mt, bool bStrict, FrameFormat *pFormat, int64_t *prtInterval) const;
    // What the pin offers: the type SetFormat chose, else one per mode.
    const std::vector<CMediaType> &OfferedTypes() const;
    void PushFrames();
    // Start time of frame n of the stream.
    REFERENCE_TIME StreamTime(uint64_t nFrame) const;

    CFrameProducer *const m_pProducer;
    const int64_t m_nFrameLimit;
    const PushPinRole m_role;
    HANDLE m_hTrigger = nullptr; // auto-reset: a frame is asked for (triggered pins)
    std::vector<VideoMode> m_modes;
    std::vector<FrameFormat> m_formats; // each mode's own format
    std::vector<CMediaType> m_types;    // each mode's own type
    std::vector<CMediaType> m_setTypes; // the type SetFormat chose, or none

    // The connection's frame type and rate; changed only while the filter is stopped, so the
    // pushing thread reads them without a lock.
    FrameFormat m_format = {INPUT_FORMAT_NONE, 0, 0};
    uint32_t m_cbFrame = 0;
    int64_t m_rtInterval = 0;

    HANDLE m_hStop = nullptr; // manual-reset: set while the thread must end
    std::thread m_thread;
};

#endif // QRX_TOOLS_PUSHSOURCEPIN_H
