// QualityPassThru.h - CQualityPassThru: the IQualityControl of a transform's output pin. A
// renderer's quality messages go on upstream, so that a source or decoder there can drop late
// frames: to the sink named with SetSink when there is one, else to the IQualityControl of the
// pin connected to the filter's input, with this filter as the sender.
//
// Not an object of its own: it lives inside the output pin, and its IUnknown is the pin's.
// Notify: VFW_E_NOT_CONNECTED while the input pin is unconnected, E_NOTIMPL when the upstream
// pin takes no quality messages, else the receiver's answer.
#ifndef QRX_BASE_QUALITYPASSTHRU_H
#define QRX_BASE_QUALITYPASSTHRU_H

#include "CritSec.h"
#include "PinInterface.h"

class CTransformFilter;

class CQualityPassThru : public CPinInterface<IQualityControl>
{
public:
    // pOwner: the pin's controlling unknown; both outlive this object.
    CQualityPassThru(IUnknown *pOwner, CTransformFilter *pFilter);

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    // The sink is kept without a reference (it is usually the filter that holds this one's
    // graph); null returns to passing messages upstream.
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

private:
    CTransformFilter *const m_pFilter;
    // Guards m_pSink: a leaf lock, not held across the call the message makes.
    CCritSec m_csSink;
    IQualityControl *m_pSink;
};

#endif // QRX_BASE_QUALITYPASSTHRU_H
