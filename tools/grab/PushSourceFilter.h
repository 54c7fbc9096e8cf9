// PushSourceFilter.h - the grab tool's source filter: one output pin that pushes the frames of a
// CFrameProducer (the test pattern or a raw file) at a steady rate.
//
// The filter is not registered and has no class factory: the tool creates it with Create and
// adds it to its graph.
#ifndef QRX_TOOLS_PUSHSOURCEFILTER_H
#define QRX_TOOLS_PUSHSOURCEFILTER_H

#include "BaseFilter.h"
#include "CritSec.h"
#include "PushSourcePin.h"

#include <memory>

// {8E3C2B71-6D45-4F0A-9A2E-5B7C1D0E4F63}: reported by GetClassID; not registered.
EXTERN_C const CLSID DECLSPEC_SELECTANY CLSID_GrabPushSource = {
    0x8e3c2b71, 0x6d45, 0x4f0a, {0x9a, 0x2e, 0x5b, 0x7c, 0x1d, 0x0e, 0x4f, 0x63}};

class CPushSourceFilter : public CBaseFilter
{
public:
    // nFrameLimit 0: frames for ever; otherwise end of stream after that many frames.
    static HRESULT Create(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond, int64_t nFrameLimit,
                          IBaseFilter **ppFilter);
    // The same for a class factory: the new object with no reference yet, or null with *phr set.
    // With modes, the pin offers those, as a camera does (see CPushSourcePin).
    static CUnknown *CreateObject(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond,
                                  int64_t nFrameLimit, HRESULT *phr, const std::vector<VideoMode> *pModes = nullptr);

    // CBaseFilter: the output pin "Out".
    int GetPinCount() override
    {
        return 1;
    }
    CBasePin *GetPin(int n) override;

private:
    CPushSourceFilter(std::unique_ptr<CFrameProducer> pProducer, int32_t nFramesPerSecond, int64_t nFrameLimit,
                      HRESULT *phr, const std::vector<VideoMode> *pModes);
    ~CPushSourceFilter() override;

    CCritSec m_csFilter;
    std::unique_ptr<CFrameProducer> m_pProducer;
    CPushSourcePin m_pin;
};

#endif // QRX_TOOLS_PUSHSOURCEFILTER_H
