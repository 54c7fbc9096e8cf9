// CritSec.h - a re-entrant critical section and its scoped lock.
#ifndef QRX_BASE_CRITSEC_H
#define QRX_BASE_CRITSEC_H

#include "../host/HostFramework.h"

class CCritSec
{
public:
    CCritSec() { InitializeCriticalSection(&m_cs); }
    ~CCritSec() { DeleteCriticalSection(&m_cs); }
    CCritSec(const CCritSec &) = delete;
    CCritSec &operator=(const CCritSec &) = delete;

    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }
    // Whether the calling thread holds it: for checks of the lock order in tests.
    bool HeldHere() const
    {
        return m_cs.RecursionCount > 0 && DWORD(ULONG_PTR(m_cs.OwningThread)) == GetCurrentThreadId();
    }

private:
    CRITICAL_SECTION m_cs;
};

class CAutoLock
{
public:
    // Blocks until the lock is obtained. The destructor releases it on every way out of the scope,
    // so the CCritSec must outlive this object.
    explicit CAutoLock(CCritSec *pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCritSec *const m_pLock;
};

#endif // QRX_BASE_CRITSEC_H
