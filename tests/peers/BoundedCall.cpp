/*
 * Runs a call on its own thread so that a test can wait for it with a time limit. The worker
 * stores its result and end time before raising a flag, which the accessors check before reading
 * either. The destructor joins the worker, because the thread uses this object.
 */
#include "BoundedCall.h"

#include <cstdio>

BoundedCall::BoundedCall(std::function<HRESULT()> call) : m_call(std::move(call))
{
    m_start = GetTickCount64();
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (m_thread == nullptr)
    {
        // No worker: run inline so that the test still sees a result.
        m_result = m_call();
        m_end = GetTickCount64();
        InterlockedExchange(&m_finished, 1);
    }
}

BoundedCall::~BoundedCall()
{
    if (m_thread == nullptr)
        return;
    // A worker left running would later write to a destroyed object, so after ten seconds the
    // whole process ends instead.
    if (WaitForSingleObject(m_thread, 10000) != WAIT_OBJECT_0)
    {
        fprintf(stderr, "BoundedCall: a call did not return; ending the test process\n");
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    CloseHandle(m_thread);
}

DWORD WINAPI BoundedCall::ThreadProc(void *pv)
{
    auto *self = static_cast<BoundedCall *>(pv);
    HRESULT hr = self->m_call();
    self->m_result = hr;
    self->m_end = GetTickCount64();
    // Must come last: the interlocked write is a full barrier, so whoever sees 1 also sees
    // m_result and m_end.
    InterlockedExchange(&self->m_finished, 1);
    return 0;
}

bool BoundedCall::Wait(DWORD ms)
{
    if (m_thread == nullptr)
        return true;
    return WaitForSingleObject(m_thread, ms) == WAIT_OBJECT_0;
}

bool BoundedCall::Finished() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG *>(&m_finished), 0, 0) != 0;
}

HRESULT BoundedCall::Result() const
{
    return Finished() ? m_result : E_PENDING;
}

DWORD BoundedCall::ElapsedMs() const
{
    ULONGLONG end = Finished() ? m_end : GetTickCount64();
    return DWORD(end - m_start);
}

HRESULT BoundedCall::Run(DWORD ms, std::function<HRESULT()> call)
{
    BoundedCall bounded(std::move(call));
    // After a timeout the destructor still waits up to ten more seconds before the caller gets
    // this result.
    if (!bounded.Wait(ms))
        return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    return bounded.Result();
}
