// OwnedHandle.h - COwnedHandle, a kernel handle closed with its owner.
#ifndef QRX_FILTER_OWNEDHANDLE_H
#define QRX_FILTER_OWNEDHANDLE_H

#include "../host/HostFramework.h"

// Closes the kernel handle it holds on destruction or when Reset replaces it. Null alone means
// empty and is never closed. Copying is deleted because two owners would close one handle twice.
class COwnedHandle
{
public:
    COwnedHandle() = default;
    explicit COwnedHandle(HANDLE h) : m_h(h)
    {
    }
    ~COwnedHandle()
    {
        Reset();
    }
    COwnedHandle(const COwnedHandle &) = delete;
    COwnedHandle &operator=(const COwnedHandle &) = delete;

    HANDLE Get() const
    {
        return m_h;
    }
    explicit operator bool() const
    {
        return m_h != nullptr;
    }
    void Reset(HANDLE h = nullptr)
    {
        if (m_h)
            CloseHandle(m_h);
        m_h = h;
    }
    // Exchanges ownership without closing either handle.
    void Swap(COwnedHandle &other)
    {
        HANDLE h = m_h;
        m_h = other.m_h;
        other.m_h = h;
    }

private:
    HANDLE m_h = nullptr;
};

#endif // QRX_FILTER_OWNEDHANDLE_H
