/*
 * Scopes swap the calling thread's id into one shared mark, which IsCurrent compares with its
 * caller's.
 */
#include "SnapshotStreamingThread.h"

CSnapshotStreamingThread::CSnapshotStreamingThread() : m_dwThread(0)
{
}

CSnapshotStreamingThread::Scope::Scope(CSnapshotStreamingThread &thread)
    : m_thread(thread), m_dwPrevious(InterlockedExchange(&thread.m_dwThread, LONG(GetCurrentThreadId())))
{
}

CSnapshotStreamingThread::Scope::~Scope()
{
    // Writing 0 instead would unmark an enclosing scope still running.
    InterlockedExchange(&m_thread.m_dwThread, m_dwPrevious);
}

bool CSnapshotStreamingThread::IsCurrent() const
{
    // Exchanging 0 for 0 is a pure atomic read, whatever the value.
    const LONG dwThread = InterlockedCompareExchange(const_cast<volatile LONG *>(&m_dwThread), 0, 0);
    return dwThread != 0 && DWORD(dwThread) == GetCurrentThreadId();
}
