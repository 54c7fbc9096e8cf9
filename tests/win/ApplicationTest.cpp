// The path every user takes, end to end: the module registered by regsvr32 (in this test's own
// prefix), the filter created by its class identifier, put in Wine's filter graph between a
// video source and the Null Renderer, run, and asked for a snapshot.
#include "BoundedCall.h"
#include "TestSource.h"
#include "qrxsnap.h"

#include <gtest/gtest.h>

#include <vector>

// Registers or unregisters the module with the regsvr32 of its bitness (RegistrationTest.cpp).
DWORD RunModuleRegsvr32(bool bUnregister);

namespace
{
const LONG WIDTH = 29; // odd: RGB rows are padded, the image's are not
const LONG HEIGHT = 16;
const BYTE BLUE = 0x20, GREEN = 0x80, RED = 0xE0;

ComPtr<IPin> FirstPin(IBaseFilter *pFilter, PIN_DIRECTION direction)
{
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(pEnum.GetAddressOf())))
        return nullptr;
    ComPtr<IPin> pPin;
    // ReleaseAndGetAddressOf drops the pin from the previous round, which would otherwise leak.
    while (pEnum->Next(1, pPin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == direction)
            return pPin;
    }
    return nullptr;
}

// Running for real once the renderer has its first frame: Wine defers the run until then.
bool WaitRunning(IMediaControl *pControl, TestSource *pSource, DWORD boundMs)
{
    const DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps to zero.
    while (GetTickCount() - start < boundMs)
    {
        OAFilterState state;
        // Only S_OK counts: while the change is pending, GetState returns
        // VFW_S_STATE_INTERMEDIATE. Each further round pushes another frame, which the renderer
        // needs to finish its preroll.
        if (pControl->GetState(50, &state) == S_OK && state == State_Running)
            return true;
        pSource->PushFrame(500);
    }
    return false;
}

// Builds source, snapshot filter and Null Renderer into a stopped graph for each test and takes
// them apart again. TearDown also checks that nothing still holds the source or the module, so a
// reference leaked in a test body shows up there.
class Application : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // Registration comes before the filter's CoCreateInstance, which finds the module through
        // the registry by its class identifier.
        ASSERT_EQ(RunModuleRegsvr32(false), 0u);

        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void **>(m_pGraph.GetAddressOf())),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_SnapshotFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(m_pFilter.GetAddressOf())),
                  S_OK)
            << "the application creates the filter by its class identifier";
        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(m_pRenderer.GetAddressOf())),
                  S_OK);
        // Create hands over one reference; mingw's ComPtr::Attach would add another.
        *m_pSource.GetAddressOf() = TestSource::Create();
        ASSERT_TRUE(m_pSource);
        // One offered type fixes the format at 29 by 16 RGB32, whose four-byte pixels are stored
        // blue, green, red, unused.
        m_pSource->SetOfferedTypes({PeerVideoType(MEDIASUBTYPE_RGB32, WIDTH, HEIGHT)});
        m_pSource->SetFill([](TestFrame &frame) {
            for (LONG i = 0; i + 3 < frame.size; i += 4)
            {
                frame.data[i] = BLUE;
                frame.data[i + 1] = GREEN;
                frame.data[i + 2] = RED;
                frame.data[i + 3] = 0;
            }
        });

        ASSERT_EQ(m_pGraph->AddFilter(m_pSource.Get(), L"Source"), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pFilter.Get(), L"Tarvessen Zemvo SnapShot"), S_OK);
        ASSERT_EQ(m_pGraph->AddFilter(m_pRenderer.Get(), L"Null Renderer"), S_OK);
        ComPtr<IPin> pIn, pOut;
        ASSERT_EQ(m_pFilter->FindPin(L"In", pIn.GetAddressOf()), S_OK);
        ASSERT_EQ(m_pFilter->FindPin(L"Out", pOut.GetAddressOf()), S_OK);
        ComPtr<IPin> pRendererIn = FirstPin(m_pRenderer.Get(), PINDIR_INPUT);
        ASSERT_TRUE(pRendererIn);
        // ConnectDirect adds no converter between the pins, so the snapshot filter itself has to
        // accept the source's type.
        ASSERT_EQ(m_pGraph->ConnectDirect(m_pSource->Pin(), pIn.Get(), nullptr), S_OK);
        ASSERT_EQ(m_pGraph->ConnectDirect(pOut.Get(), pRendererIn.Get(), nullptr), S_OK);
        ASSERT_EQ(m_pGraph.As(&m_pControl), S_OK);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so members may still be
        // null here.
        if (m_pSource)
        {
            m_pSource->StopPushing();
        }
        if (m_pControl)
        {
            EXPECT_EQ(BoundedCall::Run(5000, [this] { return m_pControl->Stop(); }), S_OK);
        }
        m_pControl.Reset();
        m_pFilter.Reset();
        m_pRenderer.Reset();
        m_pGraph.Reset();
        if (m_pSource)
        {
            // Checked after the graph and filters are released, for their references would count
            // too. Reset returns the remaining count, and 0 means this was the last one.
            EXPECT_EQ(m_pSource.Reset(), 0u) << "the graph and the filter let go of the source";
        }
        // Everything of the module that the application had is gone with the graph.
        HMODULE hModule = GetModuleHandleA(QRX_MODULE_PATH);
        EXPECT_NE(hModule, nullptr) << "COM loaded the registered module";
        if (hModule)
        {
            auto pfnCanUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
                reinterpret_cast<void *>(GetProcAddress(hModule, "DllCanUnloadNow")));
            ASSERT_NE(pfnCanUnloadNow, nullptr);
            // S_OK says the module has no live objects or server locks. GetModuleHandleA took no
            // reference, so no FreeLibrary is due.
            EXPECT_EQ(pfnCanUnloadNow(), S_OK);
        }
        CoUninitialize();
        EXPECT_EQ(RunModuleRegsvr32(true), 0u);
    }

    ComPtr<IGraphBuilder> m_pGraph;
    ComPtr<IBaseFilter> m_pFilter;
    ComPtr<IBaseFilter> m_pRenderer;
    ComPtr<TestSource> m_pSource;
    ComPtr<IMediaControl> m_pControl;
};

TEST_F(Application, FramesPassThroughTheRunningGraph)
{
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_TRUE(WaitRunning(m_pControl.Get(), m_pSource.Get(), 5000));
    // WaitRunning may already have pushed frames, so the target is relative: with 1 delivered
    // before, the wait is for 11.
    const LONG cBefore = m_pSource->FramesDelivered();
    m_pSource->StartPushing(10, 2);
    EXPECT_TRUE(m_pSource->WaitPushed(cBefore + 10, 5000));
    for (HRESULT hr : m_pSource->ReceiveResults())
        EXPECT_EQ(hr, S_OK);

    ComPtr<ISnapshotControl> pControl;
    ASSERT_EQ(m_pFilter.As(&pControl), S_OK);
    LONG cx = 0, cy = 0;
    EXPECT_EQ(pControl->GetVideoSize(&cx, &cy), S_OK);
    EXPECT_EQ(cx, WIDTH);
    EXPECT_EQ(cy, HEIGHT);
}

TEST_F(Application, TakesASnapshotWhileRunning)
{
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_TRUE(WaitRunning(m_pControl.Get(), m_pSource.Get(), 5000));
    ComPtr<ISnapshotControl> pControl;
    ASSERT_EQ(m_pFilter.As(&pControl), S_OK);

    LONG cb = 0;
    // A null buffer asks only for the size: 29 * 16 * 3 = 1392 bytes, three per pixel with no row
    // padding.
    const HRESULT hrSize = pControl->GetSnapshot(&cb, nullptr);
    if (hrSize == E_NOTIMPL)
        GTEST_SKIP() << "the filter does not hand out snapshots yet";
    ASSERT_EQ(hrSize, S_OK);
    ASSERT_EQ(cb, WIDTH * HEIGHT * 3);

    // Pushing starts before the request and goes on beside it until StopPushing, so a request that
    // waits for a frame can get one.
    m_pSource->StartPushing(-1, 5);
    std::vector<BYTE> image(size_t(cb), 0);
    LONG cbBuffer = cb;
    // The lambda captures by reference, so cbBuffer, image and pControl must outlive the call;
    // Result is read only after Wait has succeeded.
    BoundedCall snapshot([&] { return pControl->GetSnapshot(&cbBuffer, image.data()); });
    ASSERT_TRUE(snapshot.Wait(2500 + 2000));
    m_pSource->StopPushing();
    ASSERT_EQ(snapshot.Result(), S_OK);
    EXPECT_EQ(cbBuffer, cb);
    // The source's fourth byte is gone here. Byte 87 is pixel 29, the first of the second row, and
    // would be a pad byte if rows were padded to 88.
    for (size_t i = 0; i < image.size(); i += 3)
    {
        ASSERT_EQ(image[i], BLUE) << "pixel " << i / 3;
        ASSERT_EQ(image[i + 1], GREEN) << "pixel " << i / 3;
        ASSERT_EQ(image[i + 2], RED) << "pixel " << i / 3;
    }
}
} // namespace
