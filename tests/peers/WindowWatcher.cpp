/*
 * Polls for a window from a worker thread while the test's own thread is blocked in the call that
 * shows it. The constructor starts the thread, Watch fills the result fields without a lock, and
 * the thread's end, seen through Join, makes them fit to read. The destructor waits for the same
 * end, since the thread uses this object's members.
 */
#include "WindowWatcher.h"

#include <cstdio>

namespace
{
struct FindData
{
    const std::string *caption;
    HWND first;
    int count;
};

BOOL CALLBACK FindTopLevel(HWND hwnd, LPARAM lp)
{
    auto *data = reinterpret_cast<FindData *>(lp);
    if (!IsWindowVisible(hwnd))
        return TRUE;
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    if (*data->caption == text)
    {
        // Keeps the first match but enumerates on, so count covers every visible window with that
        // caption.
        if (data->first == nullptr)
            data->first = hwnd;
        ++data->count;
    }
    return TRUE;
}

BOOL CALLBACK CollectStatics(HWND hwnd, LPARAM lp)
{
    auto *text = reinterpret_cast<std::string *>(lp);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Static") != 0)
        return TRUE;
    char buf[1024] = {};
    GetWindowTextA(hwnd, buf, sizeof(buf));
    if (buf[0] == '\0')
        return TRUE;
    if (!text->empty())
        *text += '\n';
    *text += buf;
    return TRUE;
}
} // namespace

WindowWatcher::WindowWatcher(const std::string &caption, DWORD boundMs, WORD button)
    : m_caption(caption), m_bound(boundMs), m_button(button)
{
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
}

WindowWatcher::~WindowWatcher()
{
    if (m_thread == nullptr)
        return;
    // Watch may use the bound plus about two seconds for the window to vanish; 5000 ms leaves
    // room. A thread still running would write into a destroyed object, so the process ends
    // instead.
    if (WaitForSingleObject(m_thread, m_bound + 5000) != WAIT_OBJECT_0)
    {
        fprintf(stderr, "WindowWatcher: watcher thread did not end; ending the test process\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(m_thread);
}

bool WindowWatcher::Join(DWORD ms)
{
    // No thread was created, so nothing is pending; Found() stays false.
    if (m_thread == nullptr)
        return true;
    return WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0;
}

DWORD WINAPI WindowWatcher::ThreadProc(void *pv)
{
    static_cast<WindowWatcher *>(pv)->Watch();
    return 0;
}

void WindowWatcher::Watch()
{
    const ULONGLONG deadline = GetTickCount64() + m_bound;
    HWND hwnd = nullptr;
    for (;;)
    {
        FindData data{&m_caption, nullptr, 0};
        EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&data));
        if (data.first != nullptr)
        {
            hwnd = data.first;
            m_count = data.count;
            break;
        }
        if (GetTickCount64() >= deadline)
            return;
        Sleep(10);
    }
    m_found = true;
    // Give the dialog a moment to create its controls before they are read.
    Sleep(50);
    EnumChildWindows(hwnd, CollectStatics, reinterpret_cast<LPARAM>(&m_text));
    // Posted, not sent, so this thread does not wait for the dialog's handler; m_dismissed tells
    // only that the message was queued.
    m_dismissed = PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(m_button, BN_CLICKED), 0) != FALSE;
    // Wait until the window is really gone (bounded), so that the next watcher does not see it.
    while (IsWindow(hwnd) && GetTickCount64() < deadline + 2000)
        Sleep(10);
}
