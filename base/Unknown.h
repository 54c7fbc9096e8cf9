// Unknown.h - the reference-counted unknown every object of the module is built on.
//
// Each object has a non-delegating unknown that owns its reference count, and forwards the
// IUnknown methods of its interfaces to the controlling unknown: the outer object when
// aggregated, its own non-delegating unknown otherwise. Every living CUnknown is counted
// module-wide, so that the module knows when it may be unloaded.
#ifndef QRX_BASE_UNKNOWN_H
#define QRX_BASE_UNKNOWN_H

#include "../host/HostFramework.h"

struct INonDelegatingUnknown
{
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown
{
public:
    // pName is a debugging label and may be null. pUnk is the controlling unknown, or null
    // when the object is not aggregated.
    CUnknown(const TCHAR *pName, IUnknown *pUnk);
    virtual ~CUnknown();
    CUnknown(const CUnknown &) = delete;
    CUnknown &operator=(const CUnknown &) = delete;

    IUnknown *GetOwner() const { return m_pUnknown; }

    // INonDelegatingUnknown
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // Number of CUnknown objects alive in the module.
    static LONG ObjectsActive();

protected:
    volatile LONG m_cRef;

private:
    IUnknown *const m_pUnknown;
};

// Stores pUnk in *ppv with one reference added; S_OK.
HRESULT GetInterface(IUnknown *pUnk, void **ppv);

// Forwards an interface's IUnknown methods to the controlling unknown.
#define DECLARE_IUNKNOWN                                                                        \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override                               \
    {                                                                                           \
        return GetOwner()->QueryInterface(riid, ppv);                                           \
    }                                                                                           \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                     \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

#endif // QRX_BASE_UNKNOWN_H
