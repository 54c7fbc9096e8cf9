// EnumPins.h - CEnumPins: enumerates a filter's pins; holds a reference on the filter.
#ifndef QRX_BASE_ENUMPINS_H
#define QRX_BASE_ENUMPINS_H

#include "Unknown.h"

class CBaseFilter;

class CEnumPins : public CUnknown, public IEnumPins
{
public:
    CEnumPins(CBaseFilter *pFilter, int iPosition);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IEnumPins
    STDMETHODIMP Next(ULONG cPins, IPin **ppPins, ULONG *pcFetched) override;
    // Past the end: S_FALSE with the position left where it was.
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **ppEnum) override;

private:
    CBaseFilter *const m_pFilter;
    ComPtr<IBaseFilter> m_pFilterRef;
    int m_iPosition;
};

#endif // QRX_BASE_ENUMPINS_H
