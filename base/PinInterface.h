// PinInterface.h - CPinInterface<I>: an interface a pin answers through a member object rather
// than a base class (the output pin's pass-throughs). It is not an object of its own: its
// IUnknown is the pin's, whose count is the filter's.
#ifndef QRX_BASE_PININTERFACE_H
#define QRX_BASE_PININTERFACE_H

#include "../host/HostFramework.h"

template <class I> class CPinInterface : public I
{
public:
    // pOwner: the pin's controlling unknown; it outlives this object.
    explicit CPinInterface(IUnknown *pOwner) : m_pOwner(pOwner) {}
    CPinInterface(const CPinInterface &) = delete;
    CPinInterface &operator=(const CPinInterface &) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override { return m_pOwner->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }

private:
    IUnknown *const m_pOwner;
};

#endif // QRX_BASE_PININTERFACE_H
