// OuterUnknown - a controlling unknown for aggregation tests. QueryInterface answers IUnknown,
// IBaseFilter and IID_OuterTest with the sentinel 0xdeadbeef (never call through it): an
// aggregated object that forwards its delegating IUnknown to the outer is seen returning the
// sentinel. Counts its own AddRef/Release; never deletes itself.
//
//   OuterUnknown outer;
//   ComPtr<IUnknown> inner;   // the non-delegating unknown of the aggregated object
//   CoCreateInstance(CLSID_X, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner);
//   ComPtr<IBaseFilter> f; inner.As(&f);        // f->QueryInterface(IID_IBaseFilter) gives the sentinel
//   EXPECT_EQ(OuterUnknown::Sentinel(), ...);
#ifndef QRX_OUTER_UNKNOWN_H
#define QRX_OUTER_UNKNOWN_H

#include "PeerPlatform.h"

// {A3C7E0D1-5B2F-4E8A-9C61-0F4D2B8E7A15}
static const IID IID_OuterTest = {0xa3c7e0d1, 0x5b2f, 0x4e8a, {0x9c, 0x61, 0x0f, 0x4d, 0x2b, 0x8e, 0x7a, 0x15}};

class OuterUnknown : public IUnknown
{
public:
    static void *Sentinel() { return reinterpret_cast<void *>(static_cast<INT_PTR>(0xdeadbeef)); }

    LONG Refs() const { return m_refs; }
    LONG QueryCalls() const { return m_queries; }
    IID LastQueried() const { return m_lastIid; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        InterlockedIncrement(&m_queries);
        m_lastIid = riid;
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_OuterTest)
        {
            *ppv = Sentinel();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&m_refs)); }

private:
    volatile LONG m_refs = 1;
    volatile LONG m_queries = 0;
    IID m_lastIid = GUID_NULL;
};

#endif // QRX_OUTER_UNKNOWN_H
