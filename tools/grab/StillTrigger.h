// StillTrigger.h - asks a device's still pin for a frame while a snapshot waits for one.
//
// The snapshot waits for the next frame that reaches the filter, and asking for it first could
// let the still pass before the wait began; so the trigger goes out shortly after the wait has
// started, and again every so often until the snapshot is done (a still that comes after that
// is just not taken).
#ifndef QRX_TOOLS_STILLTRIGGER_H
#define QRX_TOOLS_STILLTRIGGER_H

#include "HostFramework.h"

#include <atomic>
#include <thread>

class CStillTrigger
{
public:
    // Starts triggering pPin through pControl; the destructor stops it.
    CStillTrigger(IAMVideoControl *pControl, IPin *pPin);
    ~CStillTrigger();
    CStillTrigger(const CStillTrigger &) = delete;
    CStillTrigger &operator=(const CStillTrigger &) = delete;

    // The first trigger's result, once one went out; S_FALSE before.
    HRESULT Result() const
    {
        return m_hrFirst;
    }

private:
    void Run();

    ComPtr<IAMVideoControl> m_pControl;
    ComPtr<IPin> m_pPin;
    HANDLE m_hDone = nullptr;
    // Written by the trigger thread, read by the session's.
    std::atomic<HRESULT> m_hrFirst{S_FALSE};
    std::thread m_thread;
};

#endif // QRX_TOOLS_STILLTRIGGER_H
