// EnumMediaTypes.h - CEnumMediaTypes: enumerates a pin's preferred types (CBasePin::GetMediaType);
// holds a reference on the pin, and so on its filter. Each record handed out is a task-memory
// copy the receiver frees with DeleteMediaType.
#ifndef QRX_BASE_ENUMMEDIATYPES_H
#define QRX_BASE_ENUMMEDIATYPES_H

#include "Unknown.h"

class CBasePin;

class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes
{
public:
    CEnumMediaTypes(CBasePin *pPin, int iPosition);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IEnumMediaTypes
    STDMETHODIMP Next(ULONG cTypes, AM_MEDIA_TYPE **ppTypes, ULONG *pcFetched) override;
    // Past the end: S_FALSE with the position left where it was.
    STDMETHODIMP Skip(ULONG cTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
    CBasePin *const m_pPin;
    ComPtr<IPin> m_pPinRef;
    int m_iPosition;
};

#endif // QRX_BASE_ENUMMEDIATYPES_H
