// ProxyFileDecls.h - included ahead of widl's proxy file: rpcrt4's proxies of IUnknown's methods,
// which the proxy's vtable names and the platform's headers declare for C++ only.
#ifndef QRX_MODULE_PROXYFILEDECLS_H
#define QRX_MODULE_PROXYFILEDECLS_H

#include <unknwn.h>

#ifndef __cplusplus
HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown *This, REFIID riid, void **ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown *This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown *This);
#endif

#endif // QRX_MODULE_PROXYFILEDECLS_H
