// CountingUnknown - an IUnknown whose reference count a test reads; put it into
// AM_MEDIA_TYPE.pUnk (or anywhere an object is merely held) and check that the count is back
// at its start when the code under test has let go. It never deletes itself: keep it on the
// stack or in the fixture, outliving everything that might hold it.
//
//   CountingUnknown unk;                       // Refs() == 1
//   type.SetUnknown(&unk);                     // Refs() == 2
//   ... filter->QueryAccept(type) ...
//   EXPECT_EQ(2, unk.Refs());
#ifndef QRX_COUNTING_UNKNOWN_H
#define QRX_COUNTING_UNKNOWN_H

#include "PeerPlatform.h"

class CountingUnknown : public IUnknown
{
public:
    LONG Refs() const { return m_refs; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid == IID_IUnknown)
        {
            *ppv = static_cast<IUnknown *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&m_refs)); }

private:
    volatile LONG m_refs = 1;
};

#endif // QRX_COUNTING_UNKNOWN_H
