// MediaTypeEnum.h - IEnumMediaTypes over a fixed list of media types (copies it holds).
#ifndef QRX_TOOLS_MEDIATYPEENUM_H
#define QRX_TOOLS_MEDIATYPEENUM_H

#include "MediaType.h"

#include <memory>
#include <vector>

class CMediaTypeEnum final : public IEnumMediaTypes
{
public:
    static HRESULT Create(std::shared_ptr<const std::vector<CMediaType>> pTypes, ULONG iPosition,
                          IEnumMediaTypes **ppEnum);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IEnumMediaTypes: Next hands out task-memory records that the receiver frees.
    STDMETHODIMP Next(ULONG cTypes, AM_MEDIA_TYPE **ppTypes, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
    CMediaTypeEnum(std::shared_ptr<const std::vector<CMediaType>> pTypes, ULONG iPosition)
        : m_pTypes(std::move(pTypes)), m_iPosition(iPosition)
    {
    }
    ~CMediaTypeEnum() = default;

    LONG m_cRef = 1;
    std::shared_ptr<const std::vector<CMediaType>> m_pTypes;
    ULONG m_iPosition;
};

#endif // QRX_TOOLS_MEDIATYPEENUM_H
