#include "Unknown.h"

namespace
{
volatile LONG g_cActiveObjects = 0;
}

CUnknown::CUnknown(const TCHAR * /*pName*/, IUnknown *pUnk)
    : m_cRef(0),
      // Not aggregated: the controlling unknown is our own non-delegating unknown, whose vtable
      // has the same three slots as IUnknown.
      m_pUnknown(pUnk ? pUnk : reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this)))
{
    InterlockedIncrement(&g_cActiveObjects);
}

CUnknown::~CUnknown()
{
    InterlockedDecrement(&g_cActiveObjects);
}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0)
    {
        // A destructor that hands out and drops a reference to itself must not delete twice.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

LONG CUnknown::ObjectsActive()
{
    return InterlockedCompareExchange(&g_cActiveObjects, 0, 0);
}

HRESULT GetInterface(IUnknown *pUnk, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
