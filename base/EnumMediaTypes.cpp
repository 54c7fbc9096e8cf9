#include "EnumMediaTypes.h"

#include "BasePin.h"
#include "MediaType.h"

#include <climits>
#include <new>

CEnumMediaTypes::CEnumMediaTypes(CBasePin *pPin, int iPosition)
    : CUnknown(TEXT("CEnumMediaTypes"), nullptr), m_pPin(pPin), m_pPinRef(pPin), m_iPosition(iPosition)
{
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IEnumMediaTypes)
        return GetInterface(static_cast<IEnumMediaTypes *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Next(ULONG cTypes, AM_MEDIA_TYPE **ppTypes, ULONG *pcFetched)
{
    if (!ppTypes)
        return E_POINTER;
    // Without a count, the return value can tell the caller about one record but not how many of
    // several arrived.
    if (!pcFetched && cTypes > 1)
        return E_INVALIDARG;
    ULONG cFetched = 0;
    while (cFetched < cTypes)
    {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_iPosition, &mt) != S_OK)
            break;
        AM_MEDIA_TYPE *pCopy = CreateMediaType(&mt);
        if (!pCopy)
            break;
        ppTypes[cFetched++] = pCopy;
        // Moves only after a successful copy, so a type whose copy failed is offered again. Asking
        // for 3 with 2 left hands out 2 and returns S_FALSE.
        m_iPosition++;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    return cFetched == cTypes ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Skip(ULONG cTypes)
{
    // Past the end the position stays where it was, as the system's enumerators keep it: the
    // last type skipped to must exist.
    if (cTypes == 0)
        return S_OK;
    if (ULONG(INT_MAX - m_iPosition) < cTypes)
        return S_FALSE;
    CMediaType mt;
    if (m_pPin->GetMediaType(m_iPosition + int(cTypes) - 1, &mt) != S_OK)
        return S_FALSE;
    m_iPosition += int(cTypes);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Reset()
{
    m_iPosition = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CEnumMediaTypes *pEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, m_iPosition);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes *>(pEnum), reinterpret_cast<void **>(ppEnum));
}
