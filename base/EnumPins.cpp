#include "EnumPins.h"

#include "BaseFilter.h"
#include "BasePin.h"

#include <new>

CEnumPins::CEnumPins(CBaseFilter *pFilter, int iPosition)
    : CUnknown(TEXT("CEnumPins"), nullptr), m_pFilter(pFilter), m_pFilterRef(pFilter), m_iPosition(iPosition)
{
}

HRESULT STDMETHODCALLTYPE CEnumPins::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IEnumPins)
        return GetInterface(static_cast<IEnumPins *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched)
{
    if (!ppPins)
        return E_POINTER;
    // Without a count the caller could not tell how many slots a short batch filled, so only
    // requests for at most one pin may omit it.
    if (!pcFetched && cPins > 1)
        return E_INVALIDARG;
    ULONG cFetched = 0;
    const int cTotal = m_pFilter->GetPinCount();
    while (cFetched < cPins && m_iPosition < cTotal)
    {
        CBasePin *pPin = m_pFilter->GetPin(m_iPosition);
        if (!pPin)
        {
            // Pins already stored stay with the caller, so a partial batch is reported as S_FALSE,
            // not as an error.
            if (pcFetched)
                *pcFetched = cFetched;
            return cFetched ? S_FALSE : E_OUTOFMEMORY;
        }
        ppPins[cFetched] = pPin;
        // Each stored pin carries a reference that the caller must release.
        pPin->AddRef();
        cFetched++;
        m_iPosition++;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    // With three pins and the index at 2, a request for two yields one pin and S_FALSE.
    return cFetched == cPins ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Skip(ULONG cPins)
{
    // Past the end the position stays where it was, as the system's enumerators keep it.
    const ULONG cLeft = ULONG(m_pFilter->GetPinCount() - m_iPosition);
    if (cPins > cLeft)
        return S_FALSE;
    m_iPosition += int(cPins);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Reset()
{
    m_iPosition = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumPins::Clone(IEnumPins **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CEnumPins *pEnum = new (std::nothrow) CEnumPins(m_pFilter, m_iPosition);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumPins *>(pEnum), reinterpret_cast<void **>(ppEnum));
}
