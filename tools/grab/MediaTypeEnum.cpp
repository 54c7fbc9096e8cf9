/*
 * Walks a shared, read-only list of media types for DirectShow callers. A new enumerator starts
 * with one reference, which belongs to the caller of Create. Each enumerator moves only its own
 * position, and a clone starts at the same position over the same list, which lives until its last
 * holder lets go.
 */
#include "MediaTypeEnum.h"

#include <new>

HRESULT CMediaTypeEnum::Create(std::shared_ptr<const std::vector<CMediaType>> pTypes, ULONG iPosition,
                               IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CMediaTypeEnum(std::move(pTypes), iPosition);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// IUnknown

STDMETHODIMP CMediaTypeEnum::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
    {
        *ppv = static_cast<IEnumMediaTypes *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaTypeEnum::AddRef()
{
    return InterlockedIncrement(&m_cRef);
}

STDMETHODIMP_(ULONG) CMediaTypeEnum::Release()
{
    const LONG cRef = InterlockedDecrement(&m_cRef);
    // The local count is returned because m_cRef is gone after the delete.
    if (cRef == 0)
        delete this;
    return cRef;
}

// IEnumMediaTypes

STDMETHODIMP CMediaTypeEnum::Next(ULONG cTypes, AM_MEDIA_TYPE **ppTypes, ULONG *pcFetched)
{
    if (!ppTypes || (!pcFetched && cTypes != 1))
        return E_POINTER;
    ULONG cFetched = 0;
    while (cFetched < cTypes && m_iPosition < m_pTypes->size())
    {
        AM_MEDIA_TYPE *pmt = CreateMediaType(&(*m_pTypes)[m_iPosition]);
        // Out of memory ends the loop early; records already made still reach the caller, with
        // S_FALSE.
        if (!pmt)
            break;
        ppTypes[cFetched++] = pmt;
        ++m_iPosition;
    }
    if (pcFetched)
        *pcFetched = cFetched;
    return cFetched == cTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaTypeEnum::Skip(ULONG cTypes)
{
    // With 5 types at position 3, cLeft is 2, so Skip(3) goes to the end and returns S_FALSE.
    // Comparing with what is left avoids overflow in the addition.
    const ULONG cLeft = static_cast<ULONG>(m_pTypes->size()) - m_iPosition;
    if (cTypes > cLeft)
    {
        m_iPosition = static_cast<ULONG>(m_pTypes->size());
        return S_FALSE;
    }
    m_iPosition += cTypes;
    return S_OK;
}

STDMETHODIMP CMediaTypeEnum::Reset()
{
    m_iPosition = 0;
    return S_OK;
}

STDMETHODIMP CMediaTypeEnum::Clone(IEnumMediaTypes **ppEnum)
{
    return Create(m_pTypes, m_iPosition, ppEnum);
}
