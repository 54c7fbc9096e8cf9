/*
 * Answers the receiving half of a DirectShow connection on behalf of the filter behind m_filter.
 * Connection, flushing and sample calls go straight to the filter's Pin methods, and their results
 * come back unchanged. What is decided here needs no connection state: interface lookup, the pin's
 * name and direction, the refusals, and the loop that splits a batch into single samples. The pin
 * keeps no state of its own besides the filter pointer, so the order in which calls are allowed is
 * up to the filter.
 */
#include "TestSinkPin.h"
#include "TestSink.h"

#include <cstring>

static const WCHAR kInputName[] = L"Input";

STDMETHODIMP TestSinkPin::QueryInterface(REFIID riid, void **ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // Both bases derive from IUnknown, so a choice is needed; IUnknown goes through IPin every
    // time because COM compares that pointer for object identity.
    if (riid == IID_IUnknown || riid == IID_IPin)
        *ppv = static_cast<IPin *>(this);
    else if (riid == IID_IMemInputPin)
        *ppv = static_cast<IMemInputPin *>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) TestSinkPin::AddRef()
{
    return m_filter->AddRef();
}

STDMETHODIMP_(ULONG) TestSinkPin::Release()
{
    return m_filter->Release();
}

STDMETHODIMP TestSinkPin::Connect(IPin *, const AM_MEDIA_TYPE *)
{
    // An input pin is the accepting side: the output pin starts a connection and arrives through
    // ReceiveConnection.
    return E_UNEXPECTED;
}

STDMETHODIMP TestSinkPin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinReceiveConnection(pConnector, pmt);
}

STDMETHODIMP TestSinkPin::Disconnect()
{
    return m_filter->PinDisconnect();
}

STDMETHODIMP TestSinkPin::ConnectedTo(IPin **pPin)
{
    return m_filter->PinConnectedTo(pPin);
}

STDMETHODIMP TestSinkPin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinConnectionMediaType(pmt);
}

STDMETHODIMP TestSinkPin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    pInfo->pFilter = m_filter;
    // The caller owns the reference in pFilter and has to release it.
    m_filter->AddRef();
    pInfo->dir = PINDIR_INPUT;
    lstrcpynW(pInfo->achName, kInputName, MAX_PIN_NAME);
    return S_OK;
}

STDMETHODIMP TestSinkPin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = PINDIR_INPUT;
    return S_OK;
}

STDMETHODIMP TestSinkPin::QueryId(LPWSTR *Id)
{
    if (Id == nullptr)
        return E_POINTER;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kInputName)));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    // The size counts the terminator: "Input" is 6 WCHARs, 12 bytes on Windows. The caller frees
    // the copy with CoTaskMemFree.
    memcpy(*Id, kInputName, sizeof(kInputName));
    return S_OK;
}

STDMETHODIMP TestSinkPin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    return m_filter->PinQueryAccept(pmt);
}

STDMETHODIMP TestSinkPin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    return m_filter->PinEnumMediaTypes(ppEnum);
}

STDMETHODIMP TestSinkPin::QueryInternalConnections(IPin **, ULONG *)
{
    return E_NOTIMPL;
}

STDMETHODIMP TestSinkPin::EndOfStream()
{
    return m_filter->PinEndOfStream();
}

STDMETHODIMP TestSinkPin::BeginFlush()
{
    return m_filter->PinBeginFlush();
}

STDMETHODIMP TestSinkPin::EndFlush()
{
    return m_filter->PinEndFlush();
}

STDMETHODIMP TestSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_filter->PinNewSegment(tStart, tStop, dRate);
}

STDMETHODIMP TestSinkPin::GetAllocator(IMemAllocator **ppAllocator)
{
    return m_filter->PinGetAllocator(ppAllocator);
}

STDMETHODIMP TestSinkPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    return m_filter->PinNotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP TestSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *)
{
    return E_NOTIMPL;
}

STDMETHODIMP TestSinkPin::Receive(IMediaSample *pSample)
{
    return m_filter->PinReceive(pSample);
}

STDMETHODIMP TestSinkPin::ReceiveMultiple(IMediaSample **pSamples, long nSamples, long *nSamplesProcessed)
{
    if (pSamples == nullptr || nSamplesProcessed == nullptr)
        return E_POINTER;
    *nSamplesProcessed = 0;
    for (long i = 0; i < nSamples; ++i)
    {
        HRESULT hr = m_filter->PinReceive(pSamples[i]);
        // Stops on S_FALSE too, not only on failures. If the second of three samples returns
        // S_FALSE, the caller gets S_FALSE and a processed count of 1. An empty batch returns S_OK
        // with 0.
        if (hr != S_OK)
            return hr;
        ++*nSamplesProcessed;
    }
    return S_OK;
}

STDMETHODIMP TestSinkPin::ReceiveCanBlock()
{
    return m_filter->PinReceiveCanBlock();
}
