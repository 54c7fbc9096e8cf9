// ClassFactory.h - the class factory that DllGetClassObject hands out for one row of the object
// table. A factory counts as a living object of the module while it exists.
#ifndef QRX_BASE_CLASSFACTORY_H
#define QRX_BASE_CLASSFACTORY_H

#include "FactoryTemplate.h"

class CClassFactory : public IClassFactory, public CUnknown
{
public:
    explicit CClassFactory(const CFactoryTemplate *pTemplate);

    // IUnknown: the factory is never aggregated, so these are its own.
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv) override;
    STDMETHODIMP LockServer(BOOL bLock) override;

    // The module-wide count of LockServer(TRUE) calls not yet balanced.
    static LONG LockCount();

private:
    const CFactoryTemplate *const m_pTemplate;
};

#endif // QRX_BASE_CLASSFACTORY_H
