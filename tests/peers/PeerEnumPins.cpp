/*
 * Hands out pins from a fixed list through a cursor that Next and Skip advance and Reset rewinds.
 * Each enumerator takes its own reference on its pins when built and gives it back when its last
 * Release deletes it, so a clone stays usable after the original has gone.
 */
#include "PeerEnumPins.h"

#include <new>

IEnumPins *PeerEnumPins::Create(const std::vector<IPin *> &pins, ULONG position)
{
    return new (std::nothrow) PeerEnumPins(pins, position);
}

PeerEnumPins::PeerEnumPins(const std::vector<IPin *> &pins, ULONG position) : m_pins(pins), m_position(position)
{
    // The vector copies bare pointers, so the references are taken by hand; the list must hold no
    // null entries.
    for (IPin *pin : m_pins)
        pin->AddRef();
}

PeerEnumPins::~PeerEnumPins()
{
    for (IPin *pin : m_pins)
        pin->Release();
}

STDMETHODIMP PeerEnumPins::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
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

STDMETHODIMP_(ULONG) PeerEnumPins::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) PeerEnumPins::Release()
{
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    // The member count cannot be read here, since the object may have been deleted.
    return ULONG(refs);
}

STDMETHODIMP PeerEnumPins::Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched)
{
    if (ppPins == nullptr)
        return E_POINTER;
    if (cPins != 1 && pcFetched == nullptr)
        return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cPins && m_position < m_pins.size())
    {
        ppPins[fetched] = m_pins[m_position++];
        // This reference belongs to the caller, separate from the enumerator's own, and must be
        // released by the caller.
        ppPins[fetched]->AddRef();
        ++fetched;
    }
    if (pcFetched != nullptr)
        *pcFetched = fetched;
    // With three pins and the cursor at 2, a request for two yields one pin, a count of 1 and
    // S_FALSE.
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP PeerEnumPins::Skip(ULONG cPins)
{
    if (m_position + cPins > m_pins.size())
    {
        m_position = ULONG(m_pins.size());
        return S_FALSE;
    }
    m_position += cPins;
    return S_OK;
}

STDMETHODIMP PeerEnumPins::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP PeerEnumPins::Clone(IEnumPins **ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = Create(m_pins, m_position);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}
