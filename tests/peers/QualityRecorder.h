// QualityRecorder - an IQualityControl that records every message that reaches it (sender and
// message) and answers with a chosen result; lend it to a test pin (TestSource::SetPinInterface)
// as an upstream peer that takes quality messages, or name it as a sink. It never deletes itself
// and counts its references, so a test can check that nobody kept one.
#ifndef QRX_QUALITY_RECORDER_H
#define QRX_QUALITY_RECORDER_H

#include "PeerPlatform.h"

#include <vector>

class QualityRecorder : public IQualityControl
{
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IQualityControl)
            return E_NOINTERFACE;
        *ppv = static_cast<IQualityControl *>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        return ULONG(InterlockedIncrement(&refs));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        return ULONG(InterlockedDecrement(&refs));
    }

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override
    {
        senders.push_back(pSelf);
        messages.push_back(q);
        return answer;
    }
    STDMETHODIMP SetSink(IQualityControl *) override
    {
        return E_NOTIMPL;
    }

    LONG refs = 1;
    HRESULT answer = S_OK;
    std::vector<IBaseFilter *> senders;
    std::vector<Quality> messages;
};

#endif // QRX_QUALITY_RECORDER_H
