#include "SnapshotFilter.h"

#include "SnapshotInputPin.h"
#include "SnapshotOutputPin.h"

#include <new>

CUnknown *WINAPI CSnapshotFilter::CreateInstance(IUnknown *pUnk, HRESULT *phr)
{
    CSnapshotFilter *pFilter = new (std::nothrow) CSnapshotFilter(pUnk, phr);
    if (!pFilter)
    {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    return pFilter;
}

CSnapshotFilter::CSnapshotFilter(IUnknown *pUnk, HRESULT *phr)
    : CTransInPlaceFilter(TEXT("Tarvessen Zemvo SnapShot"), pUnk, CLSID_SnapshotFilter, phr, false),
      m_dwAcceptedLayouts(0), m_allocators(*this), m_forcedOwner(*this), m_forced(m_forcedOwner), m_handoffOwner(*this),
      m_handoff(m_handoffOwner), m_pPush(CSnapshotPush::Create())
{
    // Every method already serialises on the filter's own locks and may be called from any
    // thread, so no apartment needs a proxy to reach it.
    CoCreateFreeThreadedMarshaler(GetOwner(), m_pFreeThreadedMarshaler.GetAddressOf());
}

CSnapshotFilter::~CSnapshotFilter()
{
    // Ends an outstanding request and the callback, and the workers unless this is one of them.
    // The hand-off then lets go of its samples; the record and m_csControl go with the members;
    // the base destroys the pins.
    m_pPush.reset();
}

HRESULT STDMETHODCALLTYPE CSnapshotFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_ISnapshotControl)
        return GetInterface(static_cast<ISnapshotControl *>(this), ppv);
    if (riid == IID_ISnapshotControl2)
        return GetInterface(static_cast<ISnapshotControl2 *>(this), ppv);
    if (riid == IID_ISnapshotPush)
        return GetInterface(static_cast<ISnapshotPush *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    if (riid == IID_IForcedFormat)
        return GetInterface(static_cast<IForcedFormat *>(this), ppv);
    if (riid == IID_IPersistStream)
        return GetInterface(static_cast<IPersistStream *>(this), ppv);
    if (riid == IID_IMarshal && m_pFreeThreadedMarshaler)
        return m_pFreeThreadedMarshaler->QueryInterface(riid, ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

CSnapshotInputPin *CSnapshotFilter::SnapshotInputPin() const
{
    return static_cast<CSnapshotInputPin *>(m_pInput);
}

// CBaseFilter

CBasePin *CSnapshotFilter::GetPin(int n)
{
    // A failed output pin leaves the input pin as it is: it may be handed out or connected.
    if (n == 0)
        return PinOnFirstRequest(
            m_pInput, [this](HRESULT *phr) { return new (std::nothrow) CSnapshotInputPin(this, phr, L"Input"); });
    if (n == 1)
        return PinOnFirstRequest(
            m_pOutput, [this](HRESULT *phr) { return new (std::nothrow) CSnapshotOutputPin(this, phr, L"Output"); });
    return nullptr;
}

// ISpecifyPropertyPages

HRESULT STDMETHODCALLTYPE CSnapshotFilter::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    // The count says what the list holds: nothing when it could not be made.
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_SnapshotFormatPage;
    pPages->cElems = 1;
    return S_OK;
}
