#include "ConsoleInterrupt.h"

#include "CritSec.h"

namespace
{
// The handler runs on a thread the system starts; it reaches the event through this, under the
// lock, so that the event is never set after it was closed.
CCritSec g_csInterrupt;
HANDLE g_hInterrupt = nullptr;
} // namespace

CConsoleInterrupt::CConsoleInterrupt() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    if (!m_hEvent)
        return;
    {
        CAutoLock lock(&g_csInterrupt);
        g_hInterrupt = m_hEvent;
    }
    // A process started in a new process group begins with Ctrl+C ignored; a user who presses
    // it means it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    m_bInstalled = SetConsoleCtrlHandler(OnControl, TRUE) != FALSE;
}

CConsoleInterrupt::~CConsoleInterrupt()
{
    if (m_bInstalled)
        SetConsoleCtrlHandler(OnControl, FALSE);
    {
        CAutoLock lock(&g_csInterrupt);
        g_hInterrupt = nullptr;
    }
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

bool CConsoleInterrupt::Requested() const
{
    return m_hEvent && WaitForSingleObject(m_hEvent, 0) == WAIT_OBJECT_0;
}

BOOL WINAPI CConsoleInterrupt::OnControl(DWORD dwType)
{
    if (dwType != CTRL_C_EVENT && dwType != CTRL_BREAK_EVENT)
        return FALSE;
    CAutoLock lock(&g_csInterrupt);
    if (!g_hInterrupt)
        return FALSE;
    SetEvent(g_hInterrupt);
    return TRUE;
}
