// SinglePinEnum.h - IEnumPins over the one pin of a source filter.
#ifndef QRX_TOOLS_SINGLEPINENUM_H
#define QRX_TOOLS_SINGLEPINENUM_H

#include "HostFramework.h"

class CSinglePinEnum final : public IEnumPins
{
public:
    // Holds a reference on the pin (and so on its filter) for the enumerator's life.
    static HRESULT Create(IPin *pPin, ULONG iPosition, IEnumPins **ppEnum);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IEnumPins
    STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
    CSinglePinEnum(IPin *pPin, ULONG iPosition) : m_pPin(pPin), m_iPosition(iPosition) {}
    ~CSinglePinEnum() = default;

    LONG m_cRef = 1;
    ComPtr<IPin> m_pPin;
    ULONG m_iPosition;
};

#endif // QRX_TOOLS_SINGLEPINENUM_H
