// The snapshot filter when memory runs out: the module allocates its objects with
// new (std::nothrow), which this test replaces so that a chosen allocation fails.
#include "SnapshotFilter.h"
#include "BasePin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Allocations to let through before one fails; negative: none fails.
std::atomic<int> g_allocationsBeforeFailure{-1};

void FailAfter(int n)
{
    g_allocationsBeforeFailure = n;
}
} // namespace

void *operator new(std::size_t cb, const std::nothrow_t &) noexcept
{
    int left = g_allocationsBeforeFailure.load();
    while (left >= 0 && !g_allocationsBeforeFailure.compare_exchange_weak(left, left - 1))
    {
    }
    if (left == 0)
        return nullptr;
    return std::malloc(cb ? cb : 1);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace
{
class SnapshotFilterOomTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_HRESULT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        objectsAtStart = CUnknown::ObjectsActive();
    }
    void TearDown() override
    {
        FailAfter(-1);
        EXPECT_EQ(objectsAtStart, CUnknown::ObjectsActive());
        CoUninitialize();
    }

    ComPtr<IBaseFilter> NewFilter(CSnapshotFilter **ppImpl)
    {
        HRESULT hr = S_OK;
        CUnknown *unk = CSnapshotFilter::CreateInstance(nullptr, &hr);
        EXPECT_NE(nullptr, unk);
        ComPtr<IBaseFilter> filter;
        if (unk)
            unk->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter.GetAddressOf()));
        *ppImpl = static_cast<CSnapshotFilter *>(unk);
        return filter;
    }

    LONG objectsAtStart = 0;
};

TEST_F(SnapshotFilterOomTest, CreationReportsOutOfMemory)
{
    HRESULT hr = S_OK;
    FailAfter(0);
    EXPECT_EQ(nullptr, CSnapshotFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(E_OUTOFMEMORY, hr);
}

TEST_F(SnapshotFilterOomTest, PinThatCannotBeMadeGivesOutOfMemoryAndLaterWorks)
{
    for (const wchar_t *id : {L"In", L"Out"})
    {
        CSnapshotFilter *impl = nullptr;
        ComPtr<IBaseFilter> filter = NewFilter(&impl);
        ASSERT_TRUE(filter);
        FailAfter(0);
        IPin *pin = reinterpret_cast<IPin *>(INT_PTR(1));
        EXPECT_EQ(E_OUTOFMEMORY, filter->FindPin(id, &pin));
        EXPECT_EQ(nullptr, pin);
        ComPtr<IPin> later;
        EXPECT_EQ(S_OK, filter->FindPin(id, later.GetAddressOf()));
        EXPECT_NE(nullptr, later.Get());
    }
}

TEST_F(SnapshotFilterOomTest, InputPinSurvivesAFailedOutputPin)
{
    CSnapshotFilter *impl = nullptr;
    ComPtr<IBaseFilter> filter = NewFilter(&impl);
    ASSERT_TRUE(filter);
    ComPtr<IPin> in;
    ASSERT_EQ(S_OK, filter->FindPin(L"In", in.GetAddressOf()));
    FailAfter(0);
    EXPECT_EQ(nullptr, impl->GetPin(1));
    // The pin handed out before stays the filter's input pin and stays usable.
    EXPECT_EQ(static_cast<IPin *>(impl->GetPin(0)), in.Get());
    PIN_INFO info{};
    ASSERT_EQ(S_OK, in->QueryPinInfo(&info));
    EXPECT_EQ(PINDIR_INPUT, info.dir);
    info.pFilter->Release();

    ComPtr<IEnumPins> pins;
    ASSERT_EQ(S_OK, filter->EnumPins(pins.GetAddressOf()));
    FailAfter(0);
    IPin *got[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(S_FALSE, pins->Next(2, got, &fetched)); // the input, then no output
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(in.Get(), got[0]);
    got[0]->Release();
    FailAfter(0);
    IEnumPins *e = reinterpret_cast<IEnumPins *>(INT_PTR(1));
    EXPECT_EQ(E_OUTOFMEMORY, filter->EnumPins(&e));
    EXPECT_EQ(nullptr, e);
}
} // namespace
