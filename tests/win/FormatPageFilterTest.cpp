// The format selection page on the real snapshot filter in Wine's filter graph, its input
// connected to a test source, shown in Wine's property frame: the page lists the source's types
// through the filter, and applying a line forces that type and reconnects the input. With the
// extended layouts accepted, the page forces them like the first four; without, the filter refuses.
#include "PageWindows.h"
#include "../../base/ModuleState.h"
#include "../../filter/SnapshotFilter.h"

#include "PeerMediaType.h"
#include "TestSource.h"
#include "WindowWatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewin;

namespace
{
// Texts the page is expected to show, compared character by character. This one comes first in the
// list, so the offered types start at index 1.
const char ANY_LINE[] = "Any Media Type/Sub Type";
const char YUY2_LINE[] = "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720x480, 16 bits";
// One more space stands before RGB than before YUY2; it is part of the expected text.
const char RGB24_LINE[] = "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits";
const char PCM_LINE[] = "Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx: "
                        "44.100 KHz 16 bit stereo ";

PeerMediaType AudioType()
{
    // The fields depend on one another: 2 channels of 16 bits give a block of 4 bytes, and 44100
    // blocks a second give 176400 bytes.
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 44100 * 4;
    PeerMediaType t;
    t.Get().majortype = MEDIATYPE_Audio;
    t.Get().subtype = MEDIASUBTYPE_PCM;
    t.SetFormat(FORMAT_WaveFormatEx, &wf, sizeof wf);
    return t;
}

// Source, filter and graph stand connected on YUY2 before each test. The two virtual functions let
// derived fixtures change the setup; they are called from SetUp rather than the constructor, where
// the overrides would not yet apply.
class FilterPage : public ::testing::Test
{
protected:
    // What the source offers and what the filter accepts beside its four layouts, before connecting.
    virtual std::vector<PeerMediaType> OfferedTypes() const
    {
        return {PeerVideoType(MEDIASUBTYPE_YUY2, 720, 480), PeerVideoType(MEDIASUBTYPE_RGB24, 320, 240), AudioType()};
    }
    // Zero leaves the filter's setting untouched: SetUp then makes no SetAcceptedLayouts call.
    virtual DWORD AcceptedLayouts() const { return 0; }

    void SetUp() override
    {
        // The filter is created directly instead of through a loaded DLL, so the test provides the
        // module instance itself.
        g_hInst = GetModuleHandleW(nullptr);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
        *source.GetAddressOf() = TestSource::Create(); // mingw's Attach would add a reference
        source->SetOfferedTypes(OfferedTypes());
        HRESULT hr = S_OK;
        CUnknown *pUnknown = CSnapshotFilter::CreateInstance(nullptr, &hr);
        ASSERT_NE(nullptr, pUnknown);
        // A CUnknown starts with a count of zero; this first query adds the reference that the
        // filter pointer then owns.
        ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                              reinterpret_cast<void **>(filter.GetAddressOf())));
        ASSERT_EQ(S_OK, filter.As(&control));
        if (AcceptedLayouts() != 0)
        {
            ComPtr<ISnapshotControl2> control2;
            ASSERT_EQ(S_OK, filter.As(&control2));
            ASSERT_EQ(S_OK, control2->SetAcceptedLayouts(AcceptedLayouts()));
        }
        ASSERT_EQ(S_OK, graph->AddFilter(source.Get(), L"source"));
        ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"snapshot"));
        ASSERT_EQ(S_OK, filter->FindPin(L"In", &input));
        // With no type given the pins settle it themselves, and the source's first offer, YUY2, is
        // expected; later checks of an unchanged connection rest on that.
        ASSERT_EQ(S_OK, graph->ConnectDirect(source->Pin(), input.Get(), nullptr));
        ASSERT_TRUE(IsSubtype(source->ConnectedType(), MEDIASUBTYPE_YUY2));
    }

    void TearDown() override
    {
        if (graph)
        {
            ComPtr<IMediaControl> mediaControl;
            graph.As(&mediaControl);
            if (mediaControl)
                mediaControl->Stop();
        }
        // The pointers are emptied here rather than by their destructors, which would run after
        // CoUninitialize.
        input.Reset();
        control.Reset();
        filter.Reset();
        graph.Reset();
        source.Reset();
        CoUninitialize();
    }

    static bool IsSubtype(const PeerMediaType &t, const GUID &subtype) { return t.Get().subtype == subtype; }

    // Applies a line the filter refuses: the box it shows (text returned, empty if none), the
    // connection kept, the page clean.
    std::string ApplyRefusedLine(PropertyFrame &frame, int line)
    {
        SelectLine(frame.List(), line);
        // Must be running before Apply, because the box appears within that call; Join comes
        // before Found and Text so that the result is complete.
        WindowWatcher watcher("Format Selection", 5000);
        // A refused type is not an error for the frame: Apply still returns S_OK and the page ends
        // up clean.
        EXPECT_EQ(S_OK, frame.Apply());
        EXPECT_TRUE(watcher.Join(5000));
        EXPECT_TRUE(IsSubtype(source->ConnectedType(), MEDIASUBTYPE_YUY2)) << "the connection stays";
        EXPECT_EQ(S_FALSE, frame.IsPageDirty());
        return watcher.Found() ? watcher.Text() : std::string();
    }
    IUnknown *Object() { return filter.Get(); }

    ComPtr<IGraphBuilder> graph;
    ComPtr<TestSource> source;
    ComPtr<IBaseFilter> filter;
    ComPtr<ISnapshotControl> control;
    ComPtr<IPin> input;
};

TEST_F(FilterPage, ListsTheSourceTypesThroughTheFilter)
{
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    const std::vector<std::string> expected = {ANY_LINE, YUY2_LINE, RGB24_LINE, PCM_LINE};
    EXPECT_EQ(expected, ListLines(frame.List()));
    EXPECT_EQ(0, ListSelection(frame.List())) << "nothing forced";
    EXPECT_TRUE(IsWindowEnabled(frame.List()));
    EXPECT_TRUE(frame.Close());
    EXPECT_EQ(S_OK, frame.Result());
}

TEST_F(FilterPage, ApplyingALineForcesTheTypeAndReconnectsTheInput)
{
    const PeerMediaType rgb24 = PeerVideoType(MEDIASUBTYPE_RGB24, 320, 240);
    {
        // The scope closes this frame before the second one opens, so the last check sees a new
        // page that had to learn the type in force from the filter.
        PropertyFrame frame(Object());
        ASSERT_TRUE(frame.Shown());
        // Index 2 is RGB24: the any-type line is 0 and the source's YUY2 is 1.
        SelectLine(frame.List(), 2);
        EXPECT_EQ(S_OK, frame.Apply());
        EXPECT_EQ(S_FALSE, frame.IsPageDirty());
        EXPECT_TRUE(IsSubtype(source->ConnectedType(), MEDIASUBTYPE_RGB24)) << "the input was reconnected";
        AM_MEDIA_TYPE *pmtForced = nullptr;
        ASSERT_EQ(S_OK, control->GetFormat(&pmtForced));
        EXPECT_TRUE(PeerSameMediaType(rgb24.Get(), *pmtForced));

        // Line 0: any type again, and the pins negotiate afresh (the source's first type).
        SelectLine(frame.List(), 0);
        EXPECT_EQ(S_OK, frame.Apply());
        ASSERT_EQ(S_OK, control->GetFormat(&pmtForced));
        // A null major type stands for nothing forced.
        EXPECT_EQ(GUID_NULL, pmtForced->majortype);
        EXPECT_TRUE(IsSubtype(source->ConnectedType(), MEDIASUBTYPE_YUY2));

        // Forces RGB24 once more so that the next page has a line other than the first to show.
        SelectLine(frame.List(), 2);
        EXPECT_EQ(S_OK, frame.Apply());
        EXPECT_TRUE(IsSubtype(source->ConnectedType(), MEDIASUBTYPE_RGB24));
        EXPECT_TRUE(frame.Close());
    }

    // The next activation shows the type in force.
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ(2, ListSelection(frame.List()));
    EXPECT_TRUE(frame.Close());
}

TEST_F(FilterPage, RefusedTypeShowsTheFilterWarningAndKeepsTheOldLine)
{
    // Set after SetUp has connected, so the standing connection is not affected and just the new
    // type is turned down. The filter itself would take RGB24, hence a text that names the
    // upstream filter.
    source->SetQueryAcceptResult(S_FALSE);
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ("Upstream filter cannot provide this type", ApplyRefusedLine(frame, 2));
    EXPECT_TRUE(frame.Close());

    PropertyFrame again(Object());
    ASSERT_TRUE(again.Shown());
    EXPECT_EQ(0, ListSelection(again.List()));
    EXPECT_TRUE(again.Close());
}

TEST_F(FilterPage, ListIsDisabledWhileTheFilterRuns)
{
    ComPtr<IMediaFilter> mediaFilter;
    ASSERT_EQ(S_OK, graph.As(&mediaFilter));
    ASSERT_TRUE(SUCCEEDED(mediaFilter->Run(0)));
    // Starts as stopped, so the assertion below proves that the filter is really running and the
    // disabled list has that cause.
    FILTER_STATE state = State_Stopped;
    ASSERT_EQ(S_OK, control->GetFilterState(&state));
    ASSERT_EQ(State_Running, state);

    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ(4u, ListLines(frame.List()).size());
    EXPECT_FALSE(IsWindowEnabled(frame.List()));
    EXPECT_TRUE(frame.Close());
    EXPECT_EQ(S_OK, mediaFilter->Stop());
}

// The source offers YUY2 first, then layouts the filter takes only once they are accepted.
class NewLayoutsPage : public FilterPage
{
protected:
    std::vector<PeerMediaType> OfferedTypes() const override
    {
        return {PeerVideoType(MEDIASUBTYPE_YUY2, 720, 480), PeerVideoType(MEDIASUBTYPE_NV12, 640, 480),
                PeerVideoType(MEDIASUBTYPE_UYVY, 320, 240)};
    }
};

class AcceptedNewLayoutsPage : public NewLayoutsPage
{
protected:
    // The flags are combined into one mask; this is the sole difference from the fixture whose
    // filter refuses NV12.
    DWORD AcceptedLayouts() const override { return SNAPSHOT_LAYOUT_NV12 | SNAPSHOT_LAYOUT_UYVY; }
};

TEST_F(AcceptedNewLayoutsPage, ApplyingANewLayoutForcesItAndReconnectsTheInput)
{
    const struct
    {
        int line;
        PeerMediaType type;
    } kCases[] = {{2, PeerVideoType(MEDIASUBTYPE_NV12, 640, 480)},
                  {3, PeerVideoType(MEDIASUBTYPE_UYVY, 320, 240)}};
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    ASSERT_EQ(4u, ListLines(frame.List()).size());
    // The second turn goes straight from a forced NV12 to UYVY, so a type already forced must not
    // block the change to another.
    for (const auto &c : kCases)
    {
        SCOPED_TRACE(ListLines(frame.List())[c.line]);
        SelectLine(frame.List(), c.line);
        // No box is expected here, so the watch is shorter than for a refused line; Join must
        // still come before Found is read.
        WindowWatcher watcher("Format Selection", 1000);
        EXPECT_EQ(S_OK, frame.Apply());
        ASSERT_TRUE(watcher.Join(5000));
        EXPECT_FALSE(watcher.Found()) << watcher.Text();
        EXPECT_TRUE(IsSubtype(source->ConnectedType(), c.type.Get().subtype)) << "the input was reconnected";
        AM_MEDIA_TYPE *pmtForced = nullptr;
        ASSERT_EQ(S_OK, control->GetFormat(&pmtForced));
        EXPECT_TRUE(PeerSameMediaType(c.type.Get(), *pmtForced));
        AM_MEDIA_TYPE connected{};
        // Asks the filter's pin, while ConnectedType asks the source, so both ends of the
        // connection are checked.
        ASSERT_EQ(S_OK, input->ConnectionMediaType(&connected));
        EXPECT_TRUE(PeerSameMediaType(c.type.Get(), connected));
        // ConnectionMediaType fills in a copy whose format block belongs to the caller.
        PeerFreeMediaType(connected);
    }
    EXPECT_TRUE(frame.Close());

    PropertyFrame again(Object());
    ASSERT_TRUE(again.Shown());
    EXPECT_EQ(3, ListSelection(again.List())) << "the forced UYVY line";
    EXPECT_TRUE(again.Close());
}

TEST_F(NewLayoutsPage, NewLayoutNotAcceptedShowsTheFilterRefusal)
{
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ("This filter cannot accept this type", ApplyRefusedLine(frame, 2));
    AM_MEDIA_TYPE *pmtForced = nullptr;
    ASSERT_EQ(S_OK, control->GetFormat(&pmtForced));
    EXPECT_EQ(GUID_NULL, pmtForced->majortype) << "nothing forced";
    EXPECT_TRUE(frame.Close());
}
} // namespace
