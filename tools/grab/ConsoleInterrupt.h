// ConsoleInterrupt.h - Ctrl+C and Ctrl+Break as a request to stop: while an instance lives, the
// console's control events set an event instead of ending the process, so that a series stops
// between two files and the file being written is finished first.
#ifndef QRX_TOOLS_CONSOLEINTERRUPT_H
#define QRX_TOOLS_CONSOLEINTERRUPT_H

#include "HostFramework.h"

class CConsoleInterrupt
{
public:
    CConsoleInterrupt();
    ~CConsoleInterrupt();
    CConsoleInterrupt(const CConsoleInterrupt &) = delete;
    CConsoleInterrupt &operator=(const CConsoleInterrupt &) = delete;

    // Manual-reset, set once a stop was asked for; null when no event could be made.
    HANDLE Event() const
    {
        return m_hEvent;
    }
    bool Requested() const;

private:
    static BOOL WINAPI OnControl(DWORD dwType);

    HANDLE m_hEvent;
    bool m_bInstalled = false;
};

#endif // QRX_TOOLS_CONSOLEINTERRUPT_H
