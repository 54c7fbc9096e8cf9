/*
 * Enumerates a single pin, with m_iPosition as the whole state: 0 while the pin is still to come,
 * 1 once it has been passed. Next and Skip move it forward, Reset sets it back, and Clone copies
 * it into a new enumerator. A new object starts with one reference, which Create hands to the
 * caller.
 */
#include "SinglePinEnum.h"

#include <new>

HRESULT CSinglePinEnum::Create(IPin *pPin, ULONG iPosition, IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CSinglePinEnum(pPin, iPosition);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// IUnknown

STDMETHODIMP CSinglePinEnum::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumPins)
    {
        *ppv = static_cast<IEnumPins *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CSinglePinEnum::AddRef()
{
    return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CSinglePinEnum::Release()
{
    // The count is kept in a local because the members are gone after the delete.
    const LONG cRef = InterlockedDecrement(&m_cRef);
    if (cRef == 0)
        delete this;
    return cRef;
}

// IEnumPins

STDMETHODIMP CSinglePinEnum::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched)
{
    // Without pcFetched the caller could not learn of a short result, so it may be null only when
    // one pin is asked for.
    if (!ppPins || (!pcFetched && cPins != 1))
        return E_POINTER;
    ULONG cFetched = 0;
    if (cPins > 0 && m_iPosition == 0)
    {
        ppPins[0] = m_pPin.Get();
        ppPins[0]->AddRef();
        m_iPosition = 1;
        cFetched = 1;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    // Asking for 3 pins at the start yields 1 and S_FALSE; asking for 0 yields none and S_OK.
    return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CSinglePinEnum::Skip(ULONG cPins)
{
    // The position is 0 or 1, so this cannot wrap below zero. Skip(2) from the start ends at 1
    // with S_FALSE.
    const ULONG cLeft = 1 - m_iPosition;
    if (cPins > cLeft)
    {
        m_iPosition = 1;
        return S_FALSE;
    }
    m_iPosition += cPins;
    return S_OK;
}

STDMETHODIMP CSinglePinEnum::Reset()
{
    m_iPosition = 0;
    return S_OK;
}

STDMETHODIMP CSinglePinEnum::Clone(IEnumPins **ppEnum)
{
    return Create(m_pPin.Get(), m_iPosition, ppEnum);
}
