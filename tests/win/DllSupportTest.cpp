// The DLL support (entry routine, DllGetClassObject, the class factory, DllCanUnloadNow) through
// the exports of a test module that is built on it like QRXSnap.ax, loaded afresh for every test.
#include "TestModule.h"
#include "TestModuleLoader.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <thread>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Starting value for out-parameters: a call that must hand back null on failure has to overwrite
// it, which a variable starting at null could not show.
void *const JUNK = reinterpret_cast<void *>(static_cast<INT_PTR>(0x0BADF00D));

// An outer object that only counts: the inner object's interfaces must forward to it.
class CountingOuter : public IUnknown
{
public:
    // Starts with the test's own reference. The object lives on the stack and Release never
    // deletes it, so the count can be read at any point.
    LONG refs = 1;
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(InterlockedDecrement(&refs)); }
};

// The counters behind the exported functions live in the module, so a fresh load starts them at
// zero; tests rely on that when they compare with exact numbers.
class DllSupport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_module.Get(), nullptr) << "cannot load " << ModulePath();
        m_pfnSetCreateMode = m_module.Export<PFN_TEST_SET_CREATE_MODE>("TestModule_SetCreateMode");
        m_pfnCreateCalls = m_module.Export<PFN_TEST_COUNT>("TestModule_CreateCalls");
        m_pfnObjectsActive = m_module.Export<PFN_TEST_COUNT>("TestModule_ObjectsActive");
        ASSERT_TRUE(m_pfnSetCreateMode && m_pfnCreateCalls && m_pfnObjectsActive);
    }
    void TearDown() override
    {
        // Factories count as active objects as well as what they create, so a test must release
        // both before it ends; ComPtr locals do so.
        EXPECT_EQ(m_pfnObjectsActive(), 0) << "objects left alive";
        EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
    }

    static std::string ModulePath() { return ExecutableDirectory() + "qrx_test_module.dll"; }

    // The factory comes with one reference, taken over by the ComPtr without another AddRef. On
    // failure the result is empty, so callers assert on it before use.
    ComPtr<IClassFactory> Factory(REFCLSID rclsid)
    {
        ComPtr<IClassFactory> pFactory;
        EXPECT_EQ(m_module.GetClassObject(rclsid, IID_IClassFactory,
                                          reinterpret_cast<void **>(pFactory.GetAddressOf())),
                  S_OK);
        return pFactory;
    }

    LoadedModule m_module{ModulePath()};
    PFN_TEST_SET_CREATE_MODE m_pfnSetCreateMode = nullptr;
    PFN_TEST_COUNT m_pfnCreateCalls = nullptr;
    PFN_TEST_COUNT m_pfnObjectsActive = nullptr;
};

// Entry routine

TEST_F(DllSupport, EntryRoutineRecordsInstanceAndPlatformAndCallsInitRoutines)
{
    EXPECT_EQ(m_module.Export<PFN_TEST_INSTANCE>("TestModule_Instance")(), m_module.Get());
    // Wine reports itself as Windows NT.
    EXPECT_EQ(m_module.Export<PFN_TEST_PLATFORM>("TestModule_Platform")(), DWORD(VER_PLATFORM_WIN32_NT));

    auto pfnInitCalls = m_module.Export<PFN_TEST_INIT_CALLS>("TestModule_InitCalls");
    GUID clsid = GUID_NULL;
    // The attach call was made once, for the one row that has an init routine; no detach has
    // happened yet, hence zero for FALSE.
    EXPECT_EQ(pfnInitCalls(TRUE, &clsid), 1);
    EXPECT_EQ(pfnInitCalls(FALSE, nullptr), 0);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_SnapshotFilter)) << "the row with the init routine";
}

// Statics in the test program, because the observer is a plain function pointer without context
// and its results are read after the module is gone.
struct DetachRecord
{
    static LONG s_cCalls;
    static BOOL s_bLoading;
    static GUID s_clsid;
    static void WINAPI Observe(BOOL bLoading, const CLSID *pclsid)
    {
        ++s_cCalls;
        s_bLoading = bLoading;
        // Copies the GUID instead of keeping the pointer, since it is compared after the unload.
        s_clsid = *pclsid;
    }
};
LONG DetachRecord::s_cCalls = 0;
BOOL DetachRecord::s_bLoading = TRUE;
GUID DetachRecord::s_clsid = GUID_NULL;

TEST(DllEntry, ProcessDetachCallsInitRoutinesWithFalse)
{
    LoadedModule first(ExecutableDirectory() + "qrx_test_module.dll");
    ASSERT_NE(first.Get(), nullptr);
    first.Export<PFN_TEST_SET_DETACH_OBSERVER>("TestModule_SetDetachObserver")(DetachRecord::Observe);
    {
        // Loading the same DLL again just raises the loader's count, so no second attach runs;
        // leaving the scope lowers it again without a detach.
        LoadedModule second(ExecutableDirectory() + "qrx_test_module.dll"); // no second attach
        EXPECT_EQ(first.Export<PFN_TEST_INIT_CALLS>("TestModule_InitCalls")(TRUE, nullptr), 1);
    }
    EXPECT_EQ(DetachRecord::s_cCalls, 0) << "still loaded once";

    first.Unload();
    EXPECT_EQ(DetachRecord::s_cCalls, 1);
    EXPECT_FALSE(DetachRecord::s_bLoading);
    EXPECT_TRUE(IsEqualGUID(DetachRecord::s_clsid, CLSID_SnapshotFilter));
}

// DllGetClassObject

TEST_F(DllSupport, GetClassObjectAnswersByClassAndInterface)
{
    // Differs from the class ids in the registration tests by a single hex digit (5d1f7a4f beside
    // 5D1F7A41 and 5D1F7A42), so a match on part of the id would be caught.
    static const CLSID CLSID_Unknown = {0x5d1f7a4f, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x31}};
    // The last row shows the order of checks: with both class and interface wrong the answer is
    // E_NOINTERFACE, so the interface is judged before the class.
    static const struct
    {
        const char *label;
        const CLSID *clsid;
        const IID *iid;
        HRESULT hr;
    } cases[] = {
        {"filter, IClassFactory", &CLSID_SnapshotFilter, &IID_IClassFactory, S_OK},
        {"page, IClassFactory", &CLSID_SnapshotFormatPage, &IID_IClassFactory, S_OK},
        {"filter, IUnknown", &CLSID_SnapshotFilter, &IID_IUnknown, S_OK},
        {"unknown class", &CLSID_Unknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"filter, IPersist", &CLSID_SnapshotFilter, &IID_IPersist, E_NOINTERFACE},
        {"unknown class, IPersist", &CLSID_Unknown, &IID_IPersist, E_NOINTERFACE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        void *pv = JUNK;
        ASSERT_EQ(m_module.GetClassObject(*c.clsid, *c.iid, &pv), c.hr);
        if (FAILED(c.hr))
        {
            EXPECT_EQ(pv, nullptr);
            continue;
        }
        ASSERT_NE(pv, nullptr);
        IUnknown *pUnk = static_cast<IUnknown *>(pv);
        EXPECT_EQ(RefCount(pUnk), 1u) << "the caller's reference only";
        EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a factory lives";
        EXPECT_EQ(pUnk->Release(), 0u);
    }
    EXPECT_EQ(m_pfnCreateCalls(), 0) << "handing out factories creates nothing";
    EXPECT_EQ(m_module.GetClassObject(CLSID_SnapshotFilter, IID_IClassFactory, nullptr), E_POINTER);
}

TEST_F(DllSupport, FactoryQueryInterface)
{
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    for (const IID *iid : {&IID_IUnknown, &IID_IClassFactory})
    {
        void *pv = JUNK;
        ASSERT_EQ(pFactory->QueryInterface(*iid, &pv), S_OK);
        // Both interfaces must lead to the same address, as COM tells objects apart by their
        // IUnknown pointer.
        EXPECT_EQ(pv, static_cast<void *>(pFactory.Get()));
        EXPECT_EQ(RefCount(pFactory.Get()), 2u) << "one reference added";
        static_cast<IUnknown *>(pv)->Release();
    }
    void *pv = JUNK;
    EXPECT_EQ(pFactory->QueryInterface(IID_IPersist, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(pFactory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(pFactory.Get()), 1u);

    EXPECT_EQ(pFactory->AddRef(), 2u);
    EXPECT_EQ(pFactory->Release(), 1u);
}

// CreateInstance

TEST_F(DllSupport, CreateInstanceHandsOutTheRequestedInterface)
{
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFormatPage);
    ASSERT_TRUE(pFactory);
    ComPtr<IPersist> pPersist;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void **>(pPersist.GetAddressOf())),
              S_OK);
    EXPECT_EQ(RefCount(pPersist.Get()), 1u);
    EXPECT_EQ(m_pfnObjectsActive(), 2) << "the factory and the object";
    CLSID clsid;
    EXPECT_EQ(pPersist->GetClassID(&clsid), S_OK);
    // Reset returns the count left after its Release, so zero means the object is destroyed; the
    // active count falls from 2 to 1, the factory.
    EXPECT_EQ(pPersist.Reset(), 0u);
    EXPECT_EQ(m_pfnObjectsActive(), 1);
}

TEST_F(DllSupport, CreateInstanceAggregated)
{
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    CountingOuter outer;

    void *pv = JUNK;
    // COM lets an aggregating caller ask for IUnknown alone, because it needs the inner object's
    // own unknown; other requests are refused before creation.
    EXPECT_EQ(pFactory->CreateInstance(&outer, IID_IPersist, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(m_pfnCreateCalls(), 0) << "nothing created";
    EXPECT_EQ(m_pfnObjectsActive(), 1);

    IUnknown *pInner = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&pInner)), S_OK);
    ASSERT_NE(pInner, nullptr);
    EXPECT_EQ(outer.refs, 1) << "the inner object holds no reference on its outer object";

    // The inner unknown answers for its own interfaces; those forward to the outer object.
    IPersist *pPersist = nullptr;
    // Taking IPersist moves the outer count from 1 to 2, AddRef makes it 3, and two releases bring
    // it back to 1, while the inner object's own count stays untouched.
    ASSERT_EQ(pInner->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&pPersist)), S_OK);
    EXPECT_EQ(outer.refs, 2);
    EXPECT_EQ(pPersist->AddRef(), 3u);
    pPersist->Release();
    pPersist->Release();
    EXPECT_EQ(outer.refs, 1);
    // The inner unknown keeps its own count, so this ends the object without touching the outer
    // one.
    EXPECT_EQ(pInner->Release(), 0u);
    EXPECT_EQ(m_pfnObjectsActive(), 1);
}

TEST_F(DllSupport, CreateInstanceFailures)
{
    // In the first row creation gives neither an object nor a failure, which the factory turns
    // into E_OUTOFMEMORY. In the last the object exists but lacks the interface, so it must be
    // destroyed again.
    static const struct
    {
        const char *label;
        LONG mode;
        const IID *iid;
        HRESULT hr;
    } cases[] = {
        {"no object, no reason", CREATE_NULL_OK, &IID_IUnknown, E_OUTOFMEMORY},
        {"no object, a failure", CREATE_NULL_FAILED, &IID_IUnknown, E_ACCESSDENIED},
        {"an object with a failure", CREATE_OBJECT_FAILED, &IID_IUnknown, E_ACCESSDENIED},
        {"an interface the object does not answer", CREATE_NORMAL, &IID_IDispatch, E_NOINTERFACE},
    };
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    const LONG cBefore = m_pfnObjectsActive();
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.label);
        m_pfnSetCreateMode(c.mode);
        const LONG cCalls = m_pfnCreateCalls();
        void *pv = JUNK;
        EXPECT_EQ(pFactory->CreateInstance(nullptr, *c.iid, &pv), c.hr);
        EXPECT_EQ(pv, nullptr);
        EXPECT_EQ(m_pfnCreateCalls(), cCalls + 1);
        EXPECT_EQ(m_pfnObjectsActive(), cBefore) << "the object is gone again";
    }
    // The mode stays set in the module, so it is put back before the null-pointer case.
    m_pfnSetCreateMode(CREATE_NORMAL);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

// DllCanUnloadNow and LockServer

TEST_F(DllSupport, CanUnloadNowFollowsObjectsAndLocks)
{
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "fresh";

    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a factory lives";

    ComPtr<IUnknown> pObject;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(pObject.GetAddressOf())),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    // The lock outlives the factory that took it.
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "an object lives and a lock is held";
    pObject.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_FALSE) << "a lock is held";

    // A factory for the other class drops the lock too, since the count belongs to the module: one
    // held, plus one, minus two, gives zero.
    pFactory = Factory(CLSID_SnapshotFormatPage);
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK) << "locks balanced, nothing alive";
}

TEST_F(DllSupport, FactoryCountsAreSharedAcrossThreads)
{
    ComPtr<IClassFactory> pFactory = Factory(CLSID_SnapshotFilter);
    ASSERT_TRUE(pFactory);
    std::vector<std::thread> threads;
    // Eight threads make 20000 rounds each; a plain increment instead of an atomic one would
    // almost surely lose some of the 160000 pairs and leave a wrong count.
    for (int t = 0; t < 8; ++t)
    {
        // The threads share the pointer but do not change it, and the main thread's reference
        // keeps the factory alive whenever theirs are released.
        threads.emplace_back([&pFactory] {
            for (int i = 0; i < 20000; ++i)
            {
                pFactory->AddRef();
                pFactory->LockServer(TRUE);
                pFactory->Release();
                pFactory->LockServer(FALSE);
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(RefCount(pFactory.Get()), 1u);
    pFactory.Reset();
    EXPECT_EQ(m_module.CanUnloadNow(), S_OK);
}
} // namespace
