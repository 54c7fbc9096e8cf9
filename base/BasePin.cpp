#include "BasePin.h"

#include "BaseFilter.h"
#include "EnumMediaTypes.h"

#include <cstring>
#include <new>

namespace
{
// A refusal of a type: a failing CheckMediaType (or its S_FALSE) is reported as this.
HRESULT TypeRefusal(HRESULT hr)
{
    // S_FALSE passes SUCCEEDED, so returned as it is it would make a refused type look like a
    // connection. S_FALSE and E_FAIL therefore become VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY
    // passes through.
    return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// Failures that only say "this type did not fit"; a more telling one is worth reporting.
bool IsGenericTypeFailure(HRESULT hr)
{
    return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED || hr == S_FALSE;
}
// A proposed type with any of its GUIDs empty is a pattern to negotiate with. An empty format
// type leaves the format open whatever block comes with it, as the system's pins read it.
bool LeavesTypeOpen(const CMediaType &mt)
{
    return mt.majortype == GUID_NULL || mt.subtype == GUID_NULL || mt.formattype == GUID_NULL;
}
} // namespace

CBasePin::CBasePin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT * /*phr*/, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pFilter(pFilter), m_pLock(pLock), m_dir(dir), m_tStart(0), m_tStop(MAXLONGLONG),
      m_dRate(1.0), m_achName()
{
    if (pName)
        lstrcpynW(m_achName, pName, MAX_PIN_NAME);
}

CBasePin::~CBasePin() = default;

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The filter counts for its pins: a pin lives exactly as long as its filter.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}

ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

ComPtr<IPin> CBasePin::ConnectedPeer() const
{
    CAutoLock lock(&m_csConnection);
    return m_Connected;
}

HRESULT CBasePin::ConnectionTypeCopy(CMediaType *pmt) const
{
    CAutoLock lock(&m_csConnection);
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return pmt->Set(m_mt);
}

bool CBasePin::IsStopped() const
{
    // Defined here because the header just forward-declares CBaseFilter.
    return m_pFilter->IsStopped();
}

// IPin

HRESULT STDMETHODCALLTYPE CBasePin::Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    if (m_dir != PINDIR_OUTPUT)
        return E_UNEXPECTED;
    CAutoLock lock(m_pLock);
    HRESULT hr = CanConnect();
    if (FAILED(hr))
        return hr;
    if (!pmt)
        return AgreeMediaType(pReceivePin, nullptr);
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr))
        return hr;
    return AgreeMediaType(pReceivePin, &mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    if (m_dir != PINDIR_INPUT)
        return E_UNEXPECTED;
    CAutoLock lock(m_pLock);
    HRESULT hr = CanConnect();
    if (FAILED(hr))
        return hr;
    hr = CheckConnect(pConnector);
    if (FAILED(hr))
    {
        BreakConnect();
        return hr;
    }
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr))
    {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(&mt);
    if (hr != S_OK)
    {
        BreakConnect();
        return TypeRefusal(hr);
    }
    SetPeer(pConnector);
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr))
    {
        ClearConnection();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!m_Connected)
        return S_FALSE;
    // BreakConnect runs while the peer and type are still set, so an override can use them, and if
    // it fails the pin stays connected.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    ClearConnection();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectedTo(IPin **ppPin)
{
    if (!ppPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *ppPin = m_Connected.Get();
    if (!*ppPin)
        return VFW_E_NOT_CONNECTED;
    (*ppPin)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected)
    {
        // A caller may free the type whatever the result; zeroed, it holds no stray format
        // pointer.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryPinInfo(PIN_INFO *pInfo)
{
    if (!pInfo)
        return E_POINTER;
    // No lock is needed: the filter pointer, name and direction are fixed at construction. The
    // caller must release pFilter.
    pInfo->pFilter = static_cast<IBaseFilter *>(m_pFilter);
    pInfo->pFilter->AddRef();
    lstrcpynW(pInfo->achName, m_achName, MAX_PIN_NAME);
    pInfo->dir = m_dir;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryDirection(PIN_DIRECTION *pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryId(LPWSTR *Id)
{
    if (!Id)
        return E_POINTER;
    const LPCWSTR pId = this->Id();
    // lstrlenW leaves out the terminator, hence the + 1: "Out" takes (3 + 1) * 2 = 8 bytes. The
    // caller frees the copy with CoTaskMemFree.
    const size_t cb = (lstrlenW(pId) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
    if (!*Id)
        return E_OUTOFMEMORY;
    std::memcpy(*Id, pId, cb);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryAccept(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_POINTER;
    HRESULT hr = S_OK;
    const CMediaType mt(*pmt, &hr);
    if (FAILED(hr))
        return S_FALSE;
    // A refusal of whatever kind, errors included, becomes S_FALSE, so the caller cannot tell why
    // the type was turned down.
    return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CBasePin::EnumMediaTypes(IEnumMediaTypes **ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    CEnumMediaTypes *pEnum = new (std::nothrow) CEnumMediaTypes(this, 0);
    if (!pEnum)
        return E_OUTOFMEMORY;
    return GetInterface(static_cast<IEnumMediaTypes *>(pEnum), reinterpret_cast<void **>(ppEnum));
}

HRESULT STDMETHODCALLTYPE CBasePin::QueryInternalConnections(IPin ** /*apPin*/, ULONG * /*nPin*/)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

// CBasePin

HRESULT CBasePin::SetMediaType(const CMediaType *pmt)
{
    CAutoLock lock(&m_csConnection);
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin *pPin)
{
    PIN_DIRECTION dir;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin * /*pReceivePin*/)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType * /*pmt*/)
{
    return E_UNEXPECTED;
}

HRESULT CBasePin::CanConnect() const
{
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    return IsStopped() ? S_OK : VFW_E_NOT_STOPPED;
}

void CBasePin::ClearConnection()
{
    // The peer's last reference may go here: released after the lock, never under it.
    ComPtr<IPin> pOldPeer;
    CAutoLock lock(&m_csConnection);
    pOldPeer.Swap(m_Connected);
    m_mt.InitMediaType();
}

void CBasePin::SetPeer(IPin *pPeer)
{
    CAutoLock lock(&m_csConnection);
    m_Connected = pPeer;
}

HRESULT CBasePin::AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt)
{
    if (pmt && !LeavesTypeOpen(*pmt))
        return AttemptConnection(pReceivePin, pmt);

    // The receiving pin's types first, then our own.
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; pass++)
    {
        ComPtr<IEnumMediaTypes> pEnum;
        HRESULT hr =
            pass == 0 ? pReceivePin->EnumMediaTypes(pEnum.GetAddressOf()) : EnumMediaTypes(pEnum.GetAddressOf());
        if (FAILED(hr) || !pEnum)
            continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum.Get());
        if (SUCCEEDED(hr))
            return S_OK;
        if (!IsGenericTypeFailure(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES)
            hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum)
{
    if (FAILED(pEnum->Reset()))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;)
    {
        AM_MEDIA_TYPE *pCandidate = nullptr;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pCandidate, &cFetched) != S_OK || cFetched != 1 || !pCandidate)
        {
            DeleteMediaType(pCandidate);
            return hrFailure;
        }
        HRESULT hr = S_OK;
        // Copied, and the original freed right away, so none of the exits below has to release the
        // candidate.
        const CMediaType mt(*pCandidate, &hr);
        DeleteMediaType(pCandidate);
        if (FAILED(hr))
            continue;
        if (pmt && !mt.MatchesPartial(pmt))
            continue;
        hr = AttemptConnection(pReceivePin, &mt);
        if (SUCCEEDED(hr))
            return S_OK;
        if (!IsGenericTypeFailure(hr))
            hrFailure = hr;
    }
}

HRESULT CBasePin::AttemptConnection(IPin *pReceivePin, const CMediaType *pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr))
    {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK)
    {
        BreakConnect();
        return TypeRefusal(hr);
    }
    SetPeer(pReceivePin);
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr))
    {
        hr = pReceivePin->ReceiveConnection(this, pmt);
        if (SUCCEEDED(hr))
        {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            pReceivePin->Disconnect();
        }
    }
    ClearConnection();
    BreakConnect();
    return hr;
}
