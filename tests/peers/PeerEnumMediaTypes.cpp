/*
 * Walks a private copy of a media type list with a cursor, m_position, that Next and Skip advance,
 * Reset rewinds and Clone carries over. Because the list is copied at creation, later changes to
 * the caller's list are not seen. The creator owns the first reference, and the Release that drops
 * the last one deletes the object.
 */
#include "PeerEnumMediaTypes.h"

#include <new>

IEnumMediaTypes *PeerEnumMediaTypes::Create(const std::vector<PeerMediaType> &types, ULONG position)
{
    return new (std::nothrow) PeerEnumMediaTypes(types, position);
}

PeerEnumMediaTypes::PeerEnumMediaTypes(const std::vector<PeerMediaType> &types, ULONG position)
    : m_types(types), m_position(position)
{
}

STDMETHODIMP PeerEnumMediaTypes::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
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

STDMETHODIMP_(ULONG) PeerEnumMediaTypes::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) PeerEnumMediaTypes::Release()
{
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    // Uses the local count because the object may already be deleted.
    return ULONG(refs);
}

STDMETHODIMP PeerEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched)
{
    if (ppMediaTypes == nullptr)
        return E_POINTER;
    // A null pcFetched is allowed only for a request of one, where the return code alone tells
    // whether an item came.
    if (cMediaTypes != 1 && pcFetched == nullptr)
        return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cMediaTypes && m_position < m_types.size())
    {
        AM_MEDIA_TYPE *pmt = PeerCreateMediaType(m_types[m_position].Get());
        // A failed copy ends the batch with the cursor still on that type, and the call returns
        // S_FALSE with the smaller count.
        if (pmt == nullptr)
            break;
        ppMediaTypes[fetched++] = pmt;
        ++m_position;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP PeerEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    // With three types and the cursor at 1, Skip(2) reaches the end with S_OK, while Skip(3) stops
    // there with S_FALSE.
    if (m_position + cMediaTypes > m_types.size())
    {
        m_position = ULONG(m_types.size());
        return S_FALSE;
    }
    m_position += cMediaTypes;
    return S_OK;
}

STDMETHODIMP PeerEnumMediaTypes::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP PeerEnumMediaTypes::Clone(IEnumMediaTypes **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = Create(m_types, m_position);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
