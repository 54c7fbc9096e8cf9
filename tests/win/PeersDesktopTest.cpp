// WindowWatcher against a real message box on the test display.
#include "WindowWatcher.h"

#include <gtest/gtest.h>

namespace
{
TEST(WindowWatcher, FindsReadsAndDismissesAMessageBox)
{
    WindowWatcher watcher("Peer Test Box", 5000);
    // Blocks this thread until the box closes, so the watcher has to exist beforehand; IDOK shows
    // the box was answered with OK.
    int answer = MessageBoxA(nullptr, "Line one of the text", "Peer Test Box", MB_OKCANCEL | MB_ICONWARNING);
    ASSERT_TRUE(watcher.Join(5000));
    EXPECT_TRUE(watcher.Found());
    EXPECT_TRUE(watcher.Dismissed());
    EXPECT_EQ(1, watcher.Count());
    EXPECT_EQ("Line one of the text", watcher.Text());
    EXPECT_EQ(IDOK, answer);
}

TEST(WindowWatcher, ReportsAWindowThatNeverCame)
{
    WindowWatcher watcher("No Such Window Caption", 200);
    // The watcher's 200 limit runs out well before this longer wait does.
    ASSERT_TRUE(watcher.Join(2000));
    EXPECT_FALSE(watcher.Found());
    EXPECT_EQ("", watcher.Text());
}
} // namespace
