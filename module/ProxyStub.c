// The proxy/stub class object over widl's proxy file: rpcrt4 does the marshalling; the module
// keeps the factory, and the release of its stub buffers, which rpcrt4 calls back.
#include <rpcproxy.h>
#include <windows.h>

#include "ProxyStub.h"
#include "qrxsnap.h"

extern const ExtendedProxyFileInfo qrxsnap_ProxyFileInfo;

static const ProxyFileInfo *const g_ProxyFiles[] = {&qrxsnap_ProxyFileInfo, NULL};
static CStdPSFactoryBuffer g_PSFactory;

const CLSID CLSID_QrxProxyStub = {0x5d1f7a40, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

const QrxMarshalledInterface g_QrxMarshalledInterfaces[] = {
    {&IID_ISnapshotControl, L"ISnapshotControl", 9},
    {&IID_ISnapshotControl2, L"ISnapshotControl2", 19},
    {NULL, NULL, 0},
};

ULONG STDMETHODCALLTYPE CStdStubBuffer_Release(IRpcStubBuffer *This)
{
    return NdrCStdStubBuffer_Release(This, (IPSFactoryBuffer *)&g_PSFactory);
}

HRESULT QrxProxyGetClassObject(REFCLSID rclsid, REFIID riid, void **ppv)
{
    return NdrDllGetClassObject(rclsid, riid, ppv, (const ProxyFileInfo **)g_ProxyFiles, &CLSID_QrxProxyStub,
                                &g_PSFactory);
}

HRESULT QrxProxyCanUnloadNow(void)
{
    return NdrDllCanUnloadNow(&g_PSFactory);
}
