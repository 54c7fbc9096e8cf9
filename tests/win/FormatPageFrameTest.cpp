// The page inside Wine's real property frame (OleCreatePropertyFrame), on a frame thread of the
// test, with a fake filter and upstream pin: the lines, the selection, enabling, and applying.
#include "PageFakes.h"
#include "PageWindows.h"
#include "../../base/ModuleState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace fakes;
using namespace pagewin;

namespace
{
const char ANY_LINE[] = "Any Media Type/Sub Type";
const char YUY2_LINE[] = "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720x480, 16 bits";
const char RGB24_LINE[] = "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits";
// The trailing blank belongs to the expected text, as do the doubled blanks in the lines above:
// the comparison is exact. 44100 Hz is shown as 44.100 KHz.
const char PCM_LINE[] = "Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx: "
                        "44.100 KHz 16 bit stereo ";

std::vector<TestType> SourceTypes()
{
    return {Yuy2(720, 480), Rgb24(320, 240), Pcm(44100, 2, 16)};
}

class FramePage : public ::testing::Test
{
protected:
    void SetUp() override { g_hInst = GetModuleHandleW(nullptr); }
    void TearDown() override
    {
        // The frame has released the page, and the page everything it held.
        EXPECT_EQ(1, filter.Refs());
        EXPECT_EQ(1, pin.Refs());
    }
    IUnknown *Object() { return static_cast<ISnapshotControl *>(&filter); }
    HWND ApplyButton(const PropertyFrame &frame) { return FindButton(frame.Frame(), "Apply"); }

    // Declared before the filter, which takes its address: members are built in this order and
    // destroyed in reverse.
    FakePin pin;
    FakeFilter filter{&pin};
};

TEST_F(FramePage, ListsEveryUpstreamTypeInItsOwnLine)
{
    pin.SetTypes(SourceTypes());
    filter.Force(Rgb24(320, 240));
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());

    const std::vector<std::string> expected = {ANY_LINE, YUY2_LINE, RGB24_LINE, PCM_LINE};
    EXPECT_EQ(expected, ListLines(frame.List()));
    EXPECT_EQ(2, ListSelection(frame.List()));
    EXPECT_TRUE(IsWindowEnabled(frame.List()));
    // Wide enough to scroll to the end of the widest line, measured in the list's plain DC.
    const LONG cxWidest = WidestTypeLine(frame.List());
    // Without this check, a failed measurement of 0 would match a list whose extent was never set.
    EXPECT_GT(cxWidest, 0);
    EXPECT_EQ(cxWidest, SendMessageA(frame.List(), LB_GETHORIZONTALEXTENT, 0, 0));
    // Nothing changed yet: the frame keeps Apply disabled.
    ASSERT_NE(nullptr, ApplyButton(frame));
    EXPECT_FALSE(IsWindowEnabled(ApplyButton(frame)));
    EXPECT_TRUE(frame.Close());
    EXPECT_EQ(S_OK, frame.Result());
    // Checked after Close, so a type handed over while the frame shuts down would be caught too.
    EXPECT_TRUE(filter.Calls().empty());
    // The page never reads the record GetFormat lends.
    EXPECT_EQ(0, filter.GetFormatCalls());

    // The test display's picture of the page, for the README (QRX_PAGE_HOLD_MS keeps it up).
    if (const char *pszHold = getenv("QRX_PAGE_HOLD_MS"))
    {
        PropertyFrame shown(Object());
        // Only the test's thread sleeps, while the frame's own thread keeps serving the window.
        // Text that is no number becomes 0 and the wait ends at once.
        Sleep(DWORD(atoi(pszHold)));
    }
}

TEST_F(FramePage, SelectsTheLineOfTheForcedType)
{
    static const struct
    {
        const char *pszCase;
        std::vector<TestType> offered;
        TestType forced;
        // The expected selection: one more than the index of the matching type, or 0 when none
        // matches.
        int line;
    } s_aCases[] = {
        {"nothing forced", SourceTypes(), TestType(), 0},
        {"forced first type", SourceTypes(), Yuy2(720, 480), 1},
        {"forced third type", SourceTypes(), Pcm(44100, 2, 16), 3},
        {"two equal types: the later", {Yuy2(720, 480), Rgb24(320, 240), Yuy2(720, 480)}, Yuy2(720, 480), 3},
        {"forced type not offered", SourceTypes(), Rgb32(320, 240), 0},
        {"same GUIDs, other format block", SourceTypes(), Yuy2(640, 480), 0},
    };
    for (const auto &c : s_aCases)
    {
        pin.SetTypes(c.offered);
        // Both fakes are shared by all cases, so each round overwrites them. The empty TestType()
        // stands for no forced type.
        filter.Force(c.forced);
        PropertyFrame frame(Object());
        ASSERT_TRUE(frame.Shown()) << c.pszCase;
        EXPECT_EQ(int(c.offered.size() + 1), int(ListLines(frame.List()).size())) << c.pszCase;
        EXPECT_EQ(c.line, ListSelection(frame.List())) << c.pszCase;
        EXPECT_TRUE(frame.Close()) << c.pszCase;
    }
}

TEST_F(FramePage, ListIsDisabledWhenTheGraphRanAtFillTime)
{
    pin.SetTypes(SourceTypes());
    filter.Force(Rgb24(320, 240));
    // Has to come before the frame: the state is read while the list is filled. Lines and
    // selection are still expected in full, and just the enabling differs.
    filter.SetState(State_Running);
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ(4u, ListLines(frame.List()).size());
    EXPECT_EQ(2, ListSelection(frame.List()));
    EXPECT_FALSE(IsWindowEnabled(frame.List()));
    // Decided once: a later stop does not enable the list shown.
    filter.SetState(State_Stopped);
    SendMessageA(frame.List(), WM_PAINT, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(frame.List()));
    EXPECT_TRUE(frame.Close());
}

TEST_F(FramePage, ApplyHandsTheSelectedTypeToTheFilter)
{
    pin.SetTypes(SourceTypes());
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    EXPECT_EQ(S_FALSE, frame.IsPageDirty());

    SelectLine(frame.List(), 1);
    EXPECT_EQ(S_OK, frame.IsPageDirty());
    EXPECT_EQ(S_OK, frame.Apply());
    EXPECT_EQ(S_FALSE, frame.IsPageDirty());
    // A copy of the log as it is now. It doesn't grow with later calls, which is why it is fetched
    // again after the second Apply.
    std::vector<SetFormatCall> calls = filter.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_FALSE(calls[0].bNull);
    EXPECT_TRUE(calls[0].type.major == MEDIATYPE_Video && calls[0].type.sub == MEDIASUBTYPE_YUY2 &&
                calls[0].type.format == FORMAT_VideoInfo && calls[0].type.block == Yuy2(720, 480).block);
    EXPECT_TRUE(filter.Forced().block == Yuy2(720, 480).block);

    // Line 0: any type again.
    SelectLine(frame.List(), 0);
    EXPECT_EQ(S_OK, frame.Apply());
    calls = filter.Calls();
    ASSERT_EQ(2u, calls.size());
    // Any type reaches the filter as a null format, not as an empty record, and that clears the
    // forced type.
    EXPECT_TRUE(calls[1].bNull);
    EXPECT_TRUE(filter.Forced().Empty());
    EXPECT_TRUE(frame.Close());
}

TEST_F(FramePage, RefusedTypeKeepsTheOldLineForTheNextActivation)
{
    pin.SetTypes(SourceTypes());
    filter.Force(Yuy2(720, 480));
    filter.Refuse(Rgb24(320, 240));
    {
        PropertyFrame frame(Object());
        ASSERT_TRUE(frame.Shown());
        ASSERT_EQ(1, ListSelection(frame.List()));
        SelectLine(frame.List(), 2);
        EXPECT_EQ(S_OK, frame.Apply()) << "a refusal is not the page's failure";
        EXPECT_EQ(S_FALSE, frame.IsPageDirty());
        ASSERT_EQ(1u, filter.Calls().size());
        EXPECT_TRUE(filter.Calls()[0].type.block == Rgb24(320, 240).block);
        // The list keeps what the user chose; the filter keeps its type.
        EXPECT_EQ(2, ListSelection(frame.List()));
        EXPECT_TRUE(filter.Forced().block == Yuy2(720, 480).block);
        EXPECT_TRUE(frame.Close());
    }
    PropertyFrame again(Object());
    ASSERT_TRUE(again.Shown());
    EXPECT_EQ(1, ListSelection(again.List()));
    EXPECT_TRUE(again.Close());
}

TEST_F(FramePage, ApplyingALineTheSourceNoLongerOffersFails)
{
    pin.SetTypes(SourceTypes());
    PropertyFrame frame(Object());
    ASSERT_TRUE(frame.Shown());
    SelectLine(frame.List(), 3);
    pin.SetTypes({Yuy2(720, 480)});
    EXPECT_EQ(E_UNEXPECTED, frame.Apply());
    EXPECT_EQ(S_FALSE, frame.IsPageDirty()) << "a failed apply leaves the page clean";
    EXPECT_TRUE(filter.Calls().empty());
    EXPECT_TRUE(frame.Close());
}

} // namespace
