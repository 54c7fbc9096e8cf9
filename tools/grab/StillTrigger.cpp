#include "StillTrigger.h"

namespace
{
// Time for the snapshot's wait to begin before the first trigger, and between triggers.
const DWORD FIRST_TRIGGER_MS = 50;
const DWORD RETRIGGER_MS = 500;
} // namespace

CStillTrigger::CStillTrigger(IAMVideoControl *pControl, IPin *pPin) : m_pControl(pControl), m_pPin(pPin)
{
    m_hDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_hDone)
        return;
    try
    {
        m_thread = std::thread(&CStillTrigger::Run, this);
    }
    catch (...)
    {
        // No thread: one trigger now is the best left.
        m_hrFirst = m_pControl->SetMode(m_pPin.Get(), VideoControlFlag_Trigger);
    }
}

CStillTrigger::~CStillTrigger()
{
    if (m_hDone)
        SetEvent(m_hDone);
    if (m_thread.joinable())
        m_thread.join();
    if (m_hDone)
        CloseHandle(m_hDone);
}

void CStillTrigger::Run()
{
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DWORD dwWait = FIRST_TRIGGER_MS;
    while (WaitForSingleObject(m_hDone, dwWait) == WAIT_TIMEOUT)
    {
        const HRESULT hr = m_pControl->SetMode(m_pPin.Get(), VideoControlFlag_Trigger);
        if (m_hrFirst == S_FALSE)
            m_hrFirst = hr;
        dwWait = RETRIGGER_MS;
    }
    if (SUCCEEDED(hrCom))
        CoUninitialize();
}
