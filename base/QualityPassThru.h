// QualityPassThru.h - CQualityPassThru: the IQualityControl of a transform's output pin. A
// renderer's quality messages go on upstream, so that a source or decoder there can drop late
// frames: the filter's input pin sends them on (CBaseInputPin::PassNotify), to the sink named on
// the input pin, else to the upstream output pin, with this filter as the sender.
//
// Not an object of its own: it lives inside the output pin, and its IUnknown is the pin's.
// Notify: VFW_E_NOT_FOUND while there is nowhere to send the message (the input pin unconnected,
// or the upstream pin taking no quality messages), else the receiver's answer. As the system's
// transform filters do, a sink named with this pin's own SetSink is accepted and not used.
#ifndef QRX_BASE_QUALITYPASSTHRU_H
#define QRX_BASE_QUALITYPASSTHRU_H

#include "PinInterface.h"

class CTransformFilter;

class CQualityPassThru : public CPinInterface<IQualityControl>
{
public:
    // pOwner: the pin's controlling unknown; both outlive this object.
    CQualityPassThru(IUnknown *pOwner, CTransformFilter *pFilter);

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *pSelf, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl *piqc) override;

private:
    CTransformFilter *const m_pFilter;
};

#endif // QRX_BASE_QUALITYPASSTHRU_H
