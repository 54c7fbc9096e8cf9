// PeerEnumPins - IEnumPins over a fixed list of pins, holding a reference on each pin (pins
// forward their references to their filter, so the filter lives as long as the enumerator).
#ifndef QRX_PEER_ENUM_PINS_H
#define QRX_PEER_ENUM_PINS_H

#include "PeerPlatform.h"

#include <vector>

class PeerEnumPins final : public IEnumPins
{
public:
    // Returns a new enumerator with one reference, or null.
    static IEnumPins *Create(const std::vector<IPin *> &pins, ULONG position = 0);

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
    PeerEnumPins(const std::vector<IPin *> &pins, ULONG position);
    ~PeerEnumPins();

    volatile LONG m_refs = 1;
    std::vector<IPin *> m_pins;
    ULONG m_position;
};

#endif // QRX_PEER_ENUM_PINS_H
