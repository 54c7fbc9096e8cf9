// PushBuffer.h - CPushBuffer, a byte buffer that is reused: it grows, never shrinks, and a failed
// growth leaves it as it was.
#ifndef QRX_FILTER_PUSHBUFFER_H
#define QRX_FILTER_PUSHBUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

class CPushBuffer
{
public:
    bool Reserve(size_t cb)
    {
        if (cb <= m_cbCapacity)
            return true;
        std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[cb]);
        if (!p)
            return false;
        m_p = std::move(p);
        m_cbCapacity = cb;
        return true;
    }
    uint8_t *Data() const
    {
        return m_p.get();
    }
    size_t Capacity() const
    {
        return m_cbCapacity;
    }
    void Swap(CPushBuffer &other)
    {
        m_p.swap(other.m_p);
        std::swap(m_cbCapacity, other.m_cbCapacity);
    }

private:
    std::unique_ptr<uint8_t[]> m_p;
    size_t m_cbCapacity = 0;
};

#endif // QRX_FILTER_PUSHBUFFER_H
