/*
 * Answers the graph's questions about an output pin: identity, direction and name come from here,
 * while connection and media type questions go on to the filter. Calls that belong to an input
 * pin, such as ReceiveConnection, EndOfStream and the flush pair, get E_UNEXPECTED. The pin holds
 * the filter as a plain pointer and has no count of its own, so a reference to the pin keeps the
 * filter alive.
 */
#include "TestSourcePin.h"
#include "TestSource.h"

#include <cstring>

static const WCHAR kOutputName[] = L"Output";

STDMETHODIMP TestSourcePin::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin)
    {
        *ppv = static_cast<IPin *>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IMediaSeeking && m_filter->Seeking().Available())
    {
        *ppv = static_cast<IMediaSeeking *>(&m_filter->Seeking());
        // The seeking object passes its own AddRef and Release to its owner, so the reference for
        // the returned pointer is counted on the pin.
        AddRef();
        return S_OK;
    }
    // Interfaces beyond the built-in ones come from the filter; that object's QueryInterface sets
    // ppv and takes the reference.
    if (const ComPtr<IUnknown> object = m_filter->PinInterface(riid))
        return object->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) TestSourcePin::AddRef()
{
    return m_filter->AddRef();
}

STDMETHODIMP_(ULONG) TestSourcePin::Release()
{
    return m_filter->Release();
}

STDMETHODIMP TestSourcePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinConnect(pReceivePin, pmt);
}

STDMETHODIMP TestSourcePin::ReceiveConnection(IPin *, const AM_MEDIA_TYPE *)
{
    return E_UNEXPECTED;
}

STDMETHODIMP TestSourcePin::Disconnect()
{
    return m_filter->PinDisconnect();
}

STDMETHODIMP TestSourcePin::ConnectedTo(IPin **pPin)
{
    return m_filter->PinConnectedTo(pPin);
}

STDMETHODIMP TestSourcePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinConnectionMediaType(pmt);
}

STDMETHODIMP TestSourcePin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    // PIN_INFO carries a counted filter pointer, which the caller must release.
    pInfo->pFilter = m_filter;
    m_filter->AddRef();
    pInfo->dir = PINDIR_OUTPUT;
    lstrcpynW(pInfo->achName, kOutputName, MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP TestSourcePin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = PINDIR_OUTPUT;
    return S_OK;
}

STDMETHODIMP TestSourcePin::QueryId(LPWSTR *Id)
{
    if (Id == nullptr)
        return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kOutputName)));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    // The size includes the terminating null: seven WCHARs, 14 bytes on Windows. The caller frees
    // the copy with CoTaskMemFree.
    memcpy(*Id, kOutputName, sizeof(kOutputName));
    return S_OK;
}

STDMETHODIMP TestSourcePin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinQueryAccept(pmt);
}

STDMETHODIMP TestSourcePin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    return m_filter->PinEnumMediaTypes(ppEnum);
}

STDMETHODIMP TestSourcePin::QueryInternalConnections(IPin **, ULONG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP TestSourcePin::EndOfStream()
{
    return E_UNEXPECTED;
}

STDMETHODIMP TestSourcePin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP TestSourcePin::EndFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP TestSourcePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    return S_OK;
}
