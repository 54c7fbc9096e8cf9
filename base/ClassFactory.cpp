/*
 * Creates objects from one row of the object table on behalf of COM callers. The factory's own
 * IUnknown methods go straight to the non-delegating reference count. CreateInstance runs the
 * row's creation function and then asks the new object for the requested interface. The server
 * lock count is shared by every factory, so it can be read without having one.
 */
#include "ClassFactory.h"

namespace
{
volatile LONG g_cServerLocks = 0;
}

CClassFactory::CClassFactory(const CFactoryTemplate *pTemplate)
    : CUnknown(TEXT("Class factory"), nullptr), m_pTemplate(pTemplate)
{
}

// IUnknown

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
        return GetInterface(static_cast<IClassFactory *>(this), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return NonDelegatingAddRef();
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    return NonDelegatingRelease();
}

// IClassFactory

STDMETHODIMP CClassFactory::CreateInstance(IUnknown *pUnkOuter, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its outer object the non-delegating unknown.
    if (pUnkOuter && riid != IID_IUnknown)
        return E_NOINTERFACE;

    HRESULT hr = S_OK;
    CUnknown *pObject = m_pTemplate->m_lpfnNew(pUnkOuter, &hr);
    if (!pObject)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr))
    {
        // The creation function can return an object and still report failure through hr. No
        // reference has been taken at this point, so the object is deleted directly.
        delete pObject;
        return hr;
    }

    // The reference held across the query makes an object that refuses riid go away again.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(riid, ppv);
    pObject->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL bLock)
{
    if (bLock)
        InterlockedIncrement(&g_cServerLocks);
    else
        InterlockedDecrement(&g_cServerLocks);
    return S_OK;
}

LONG CClassFactory::LockCount()
{
    // Exchanging 0 for 0 leaves the count unchanged, which makes this an atomic read.
    return InterlockedCompareExchange(&g_cServerLocks, 0, 0);
}
