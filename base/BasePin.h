// BasePin.h - CBasePin: connection and media type negotiation of a pin.
//
// A pin is its own COM identity but has no reference count of its own: AddRef and Release go to
// the filter that owns it, and the filter deletes its pins when it goes. Connections and
// disconnections are made under the filter's lock and only while the filter is stopped.
#ifndef QRX_BASE_BASEPIN_H
#define QRX_BASE_BASEPIN_H

#include "CritSec.h"
#include "MediaType.h"
#include "Unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin
{
public:
    // pName: the name QueryPinInfo reports (cut at MAX_PIN_NAME); the identifier defaults to it.
    CBasePin(const TCHAR *pObjectName, CBaseFilter *pFilter, CCritSec *pLock, HRESULT *phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    // A type with an empty major type, subtype or format type (whatever block it carries) is a
    // pattern: the peer's enumerated types, then our own, are tried against it.
    STDMETHODIMP Connect(IPin *pReceivePin, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP ReceiveConnection(IPin *pConnector, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **ppPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR *Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin **apPin, ULONG *nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // CBasePin
    bool IsConnected() const { return m_Connected != nullptr; }
    // The connected peer without a reference, or null: only for the pin's own code under the
    // filter lock. Another pin's or thread's code takes ConnectedPeer.
    IPin *GetConnected() const { return m_Connected.Get(); }
    // The connected peer with a reference, or null: safe to call through after the connection
    // broke meanwhile. Takes only the connection lock, so any thread may ask, the streaming
    // thread included, while another holds the filter lock.
    ComPtr<IPin> ConnectedPeer() const;
    // A copy of the connection's type, under the connection lock only; VFW_E_NOT_CONNECTED
    // (pmt left as it was) when unconnected, E_OUTOFMEMORY when the block cannot be copied.
    HRESULT ConnectionTypeCopy(CMediaType *pmt) const;
    const CMediaType &CurrentMediaType() const { return m_mt; }
    PIN_DIRECTION Direction() const { return m_dir; }
    LPCWSTR Name() const { return m_achName; }
    // What QueryId reports and FindPin looks for.
    virtual LPCWSTR Id() const
    {
        return m_achName;
    }
    bool IsStopped() const;

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType *pmt) = 0;
    // The type the connection is made with (a deep copy is kept).
    virtual HRESULT SetMediaType(const CMediaType *pmt);
    virtual HRESULT CheckConnect(IPin *pPin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin *pReceivePin);
    // The pin's own preferred types for EnumMediaTypes: S_OK, or VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int iPosition, CMediaType *pmt);

    // State changes of the filter, for connected pins.
    virtual HRESULT Active()
    {
        return S_OK;
    }
    virtual HRESULT Inactive()
    {
        return S_OK;
    }
    virtual HRESULT Run(REFERENCE_TIME /*tStart*/)
    {
        return S_OK;
    }

protected:
    virtual HRESULT AgreeMediaType(IPin *pReceivePin, const CMediaType *pmt);
    virtual HRESULT AttemptConnection(IPin *pReceivePin, const CMediaType *pmt);
    HRESULT TryMediaTypes(IPin *pReceivePin, const CMediaType *pmt, IEnumMediaTypes *pEnum);
    // Whether a connection may be made now (under the lock): not yet connected, and stopped.
    HRESULT CanConnect() const;
    void ClearConnection();
    // Connects the peer (the type follows with SetMediaType), under the connection lock.
    void SetPeer(IPin *pPeer);

    CBaseFilter *const m_pFilter;
    CCritSec *const m_pLock;
    const PIN_DIRECTION m_dir;
    ComPtr<IPin> m_Connected;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    double m_dRate;

private:
    // Guards writes of m_Connected and m_mt (made under the filter lock as well) against the
    // readers that take only this one: a leaf lock, held for a pointer or a type copy.
    mutable CCritSec m_csConnection;
    WCHAR m_achName[MAX_PIN_NAME];
};

#endif // QRX_BASE_BASEPIN_H
