// PeerEnumMediaTypes - IEnumMediaTypes over a snapshot of a type list; every record handed out
// is a fresh CoTaskMem deep copy that the receiver frees (DeleteMediaType).
#ifndef QRX_PEER_ENUM_MEDIA_TYPES_H
#define QRX_PEER_ENUM_MEDIA_TYPES_H

#include "PeerMediaType.h"

#include <vector>

class PeerEnumMediaTypes final : public IEnumMediaTypes
{
public:
    static IEnumMediaTypes *Create(const std::vector<PeerMediaType> &types, ULONG position = 0);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IEnumMediaTypes
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE **ppMediaTypes, ULONG *pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **ppEnum) override;

private:
    PeerEnumMediaTypes(const std::vector<PeerMediaType> &types, ULONG position);
    ~PeerEnumMediaTypes() = default;

    volatile LONG m_refs = 1;
    std::vector<PeerMediaType> m_types;
    ULONG m_position;
};

#endif // QRX_PEER_ENUM_MEDIA_TYPES_H
