// WindowWatcher - a thread that waits (bounded) for a top-level window with the given caption,
// reads its static texts (a message box's text), then dismisses it with WM_COMMAND(IDOK) or
// another button. Start it before the call that shows the window; the call returns once the
// window is dismissed.
//
//   WindowWatcher watcher("Format Selection", 5000);
//   HRESULT hr = control->SetFormat(&type);     // shows a message box
//   ASSERT_TRUE(watcher.Join(5000));
//   EXPECT_TRUE(watcher.Found());
//   EXPECT_EQ("...", watcher.Text());
//
// A message box is a dialog whose text is a Static control; Text() joins every non-empty
// Static text with '\n'. Only one test at a time may hunt windows (CTest DESKTOP tests).
#ifndef QRX_WINDOW_WATCHER_H
#define QRX_WINDOW_WATCHER_H

#include "PeerPlatform.h"

#include <string>

class WindowWatcher
{
public:
    WindowWatcher(const std::string &caption, DWORD boundMs, WORD button = IDOK);
    ~WindowWatcher();
    WindowWatcher(const WindowWatcher &) = delete;
    WindowWatcher &operator=(const WindowWatcher &) = delete;

    // True when the watcher finished (found and dismissed, or gave up) within ms.
    bool Join(DWORD ms);
    // Valid after Join returned true.
    bool Found() const { return m_found; }
    bool Dismissed() const { return m_dismissed; }
    const std::string &Text() const { return m_text; }
    const std::string &Caption() const { return m_caption; }
    // How many windows with the caption the watcher saw at once when it found one.
    int Count() const { return m_count; }

private:
    static DWORD WINAPI ThreadProc(void *pv);
    void Watch();

    std::string m_caption;
    DWORD m_bound;
    WORD m_button;
    HANDLE m_thread = nullptr;
    bool m_found = false;
    bool m_dismissed = false;
    int m_count = 0;
    std::string m_text;
};

#endif // QRX_WINDOW_WATCHER_H
