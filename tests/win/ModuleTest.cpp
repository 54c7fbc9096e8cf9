// QRXSnap.ax as COM sees it in process: its exports, the class factories of both rows creating
// the real filter and page, the unload rule over everything the module counts, and the filter's
// own IAMovieSetup. The module is loaded afresh for every test.
#include "TestModuleLoader.h"
#include "qrxsnap.h"

#include <dshow.h>
#include <ocidl.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace
{
// A non-null start value for out pointers. A later check for nullptr then proves that the module
// cleared the pointer on failure, which a pointer that began as null could not show.
void *const JUNK = reinterpret_cast<void *>(static_cast<INT_PTR>(0x0BADF00D));
// An interface no part of the module answers.
const IID IID_Unanswered = {0x5d1f7a4e, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};

// Stands in for the aggregating object. It lives on the test's stack, so Release only counts and
// never deletes, and refs starts at 1 for the test's own hold. Any movement of refs shows that an
// inner object passes its counting outwards.
class CountingOuter : public IUnknown
{
public:
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&refs)); }
};

// Any failure to open the key counts as absent, not only a missing key.
bool FilterKeyExists()
{
    HKEY hKey;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{5D1F7A42-3B2E-4C6A-8E15-27B9D04C6A31}", 0, KEY_READ, &hKey) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

class Module : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(m_module.Get(), nullptr) << QRX_MODULE_PATH; }
    // Runs after the test body's local pointers are destroyed but before m_module is, so the
    // module is still loaded when asked. An S_FALSE here means a reference or a server lock was
    // left behind.
    void TearDown() override { EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "something of the module still lives"; }

    // Uses EXPECT because ASSERT only compiles in functions returning void. After a failure the
    // returned pointer may be empty, so callers test it before use.
    ComPtr<IClassFactory> Factory(REFCLSID rclsid)
    {
        ComPtr<IClassFactory> pFactory;
        EXPECT_EQ(m_module.GetClassObject(rclsid, IID_IClassFactory,
                                          reinterpret_cast<void **>(pFactory.GetAddressOf())),
                  S_OK);
        return pFactory;
    }
    // The factory is released on return, so afterwards only the created object can keep the module
    // busy. The unload test depends on that. If there is no factory or creation fails, the failure
    // is recorded and the caller's own ASSERT_TRUE stops the test.
    template <class I> ComPtr<I> Create(REFCLSID rclsid, REFIID riid)
    {
        ComPtr<I> p;
        ComPtr<IClassFactory> pFactory = Factory(rclsid);
        if (pFactory)
        {
            EXPECT_EQ(pFactory->CreateInstance(nullptr, riid, reinterpret_cast<void **>(p.GetAddressOf())), S_OK);
        }
        return p;
    }

    LoadedModule m_module{QRX_MODULE_PATH};
};

TEST_F(Module, ExportsTheFourServerFunctionsByName)
{
    for (const char *psz : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer"})
        EXPECT_NE(GetProcAddress(m_module.Get(), psz), nullptr) << psz;
}

TEST_F(Module, GetClassObject)
{
    // Differs only in its first field from the CLSID that FilterKeyExists looks up, so a lookup
    // that compared just the tail would wrongly find a class.
    static const CLSID CLSID_Unknown = {0x5d1f7a4f, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
    static const struct
    {
        const char *label;
        const CLSID *clsid;
        const IID *iid;
        HRESULT hr;
    } cases[] = {
        {"filter", &CLSID_SnapshotFilter, &IID_IClassFactory, S_OK},
        {"page", &CLSID_SnapshotFormatPage, &IID_IClassFactory, S_OK},
        {"unknown class", &CLSID_Unknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"IPersist", &CLSID_SnapshotFilter, &IID_IPersist, E_NOINTERFACE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        void *pv = JUNK;
        // Fatal, because after an unexpected result pv could still be JUNK and the Release below
        // would call through it.
        ASSERT_EQ(m_module.GetClassObject(*c.clsid, *c.iid, &pv), c.hr);
        if (FAILED(c.hr))
        {
            EXPECT_EQ(pv, nullptr);
            continue;
        }
        IUnknown *pUnk = static_cast<IUnknown *>(pv);
        // The caller must hold the only reference. The Release that follows then has to return 0,
        // and nothing is left for TearDown to trip over.
        EXPECT_EQ(RefCount(pUnk), 1u);
        EXPECT_EQ(pUnk->Release(), 0u);
    }
}

TEST_F(Module, CreatesTheFilterAndThePage)
{
    ComPtr<IBaseFilter> pFilter = Create<IBaseFilter>(CLSID_SnapshotFilter, IID_IBaseFilter);
    ASSERT_TRUE(pFilter);
    CLSID clsid = GUID_NULL;
    // Answering IBaseFilter alone would not show which class was built; the class ID ties the
    // object to the requested CLSID.
    EXPECT_EQ(pFilter->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_SnapshotFilter));
    ComPtr<ISnapshotControl> pControl;
    EXPECT_EQ(pFilter.As(&pControl), S_OK);

    ComPtr<IPropertyPage> pPage = Create<IPropertyPage>(CLSID_SnapshotFormatPage, IID_IPropertyPage);
    ASSERT_TRUE(pPage);
    EXPECT_EQ(RefCount(pPage.Get()), 1u);
}

TEST_F(Module, CreateInstanceAggregatedAndRefused)
{
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    CountingOuter outer;

    void *pv = JUNK;
    // COM lets an aggregated object be created only through IID_IUnknown, so asking for
    // IBaseFilter together with an outer object must fail.
    EXPECT_EQ(pFactory->CreateInstance(&outer, IID_IBaseFilter, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);

    IUnknown *pInner = nullptr;
    // pInner is the filter's own, non-delegating IUnknown. Its count is separate from outer.refs,
    // which is why outer.refs goes from 1 to 2 only when IBaseFilter is handed out, and back to 1
    // when that is released.
    ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&pInner)), S_OK);
    IBaseFilter *pFilter = nullptr;
    ASSERT_EQ(pInner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)), S_OK);
    EXPECT_EQ(outer.refs, 2) << "the filter's interfaces count on the outer object";
    pFilter->Release();
    EXPECT_EQ(outer.refs, 1);
    // The inner count alone decides the filter's lifetime, so this release must reach 0 and
    // destroy it.
    EXPECT_EQ(pInner->Release(), 0u);

    pv = JUNK;
    // No outer object this time: the class exists but the interface does not, so whatever was
    // built for the request has to be destroyed again.
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_Unanswered, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    // The factory counts as a live object too, so it must go before the unload question can say
    // anything about the refused filter.
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "the refused filter is gone again";
}

TEST_F(Module, CanUnloadNowWhileAnythingLives)
{
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "fresh";
    {
        ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
        EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a factory";
    }
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);

    ComPtr<IBaseFilter> pFilter = Create<IBaseFilter>(CLSID_SnapshotFilter, IID_IBaseFilter);
    ASSERT_TRUE(pFilter);
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a filter";
    ComPtr<IPin> pPin;
    ASSERT_EQ(pFilter->FindPin(L"In", pPin.GetAddressOf()), S_OK);
    // Only the pin reference remains from here on, and it must be enough to keep the module
    // loaded.
    pFilter.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a pin";
    pPin.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);

    ComPtr<IPropertyPage> pPage = Create<IPropertyPage>(CLSID_SnapshotFormatPage, IID_IPropertyPage);
    ASSERT_TRUE(pPage);
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a page";
    pPage.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);

    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFormatPage);
    // The lock has to outlive the factory that set it, and a second factory has to be able to undo
    // it. The lock therefore belongs to the module and not to one factory object.
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a lock";
    pFactory = Factory(CLSID_SnapshotFormatPage);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
}

TEST_F(Module, FiltersOwnSetupInterfaceRegistersNothing)
{
    ComPtr<IAMovieSetup> pSetup = Create<IAMovieSetup>(CLSID_SnapshotFilter, IID_IAMovieSetup);
    ASSERT_TRUE(pSetup);
    // A precondition: with the key already present, the check after Register would prove nothing.
    ASSERT_FALSE(FilterKeyExists()) << "this prefix has no registration of the module";
    // S_FALSE is a success code, so the exact value is compared and SUCCEEDED would not do.
    EXPECT_EQ(pSetup->Register(), S_FALSE);
    EXPECT_FALSE(FilterKeyExists());
    EXPECT_EQ(pSetup->Unregister(), S_FALSE);
}
} // namespace
