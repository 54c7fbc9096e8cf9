// ProcessStart.h - starting a child process from a test, tried again when Wine refuses the start.
#ifndef QRX_TESTS_PROCESSSTART_H
#define QRX_TESTS_PROCESSSTART_H

#include <windows.h>

#include <cstdio>

// On a loaded machine Wine has now and then failed a CreateProcess that succeeded the next time
// (regsvr32, in the middle of a run where every other start of it succeeded). That is no fault
// of what a test checks, so a start is tried three times, 200 ms apart; each failed attempt is
// written to the error output so that it stays visible, and the last one's error is returned.
// start() makes one CreateProcess call and gives its result.
template <class Start> BOOL StartProcessRetried(Start start, const char *pszWhat, DWORD *pdwError)
{
    *pdwError = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= 3; ++attempt)
    {
        if (start())
            return TRUE;
        *pdwError = GetLastError();
        std::fprintf(stderr, "attempt %d to start %s failed: error %lu\n", attempt, pszWhat,
                     static_cast<unsigned long>(*pdwError));
        std::fflush(stderr);
        if (attempt < 3)
            Sleep(200);
    }
    return FALSE;
}

#endif // QRX_TESTS_PROCESSSTART_H
