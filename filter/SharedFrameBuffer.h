// SharedFrameBuffer.h - CSharedFrameBuffer, a frame's bytes that other threads may go on reading
// after the lock that handed them out is let go of. A copy of the holder is one more reference
// to the same bytes; the bytes are written only through a holder that is the only one
// (Reserve makes it so), so a reader holding a reference sees bytes that nobody changes or
// frees until it lets go.
#ifndef QRX_FILTER_SHAREDFRAMEBUFFER_H
#define QRX_FILTER_SHAREDFRAMEBUFFER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class CSharedFrameBuffer
{
public:
    CSharedFrameBuffer() = default;
    CSharedFrameBuffer(const CSharedFrameBuffer &other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->cRefs.fetch_add(1, std::memory_order_relaxed);
    }
    CSharedFrameBuffer &operator=(const CSharedFrameBuffer &other)
    {
        CSharedFrameBuffer copy(other);
        Swap(copy);
        return *this;
    }
    ~CSharedFrameBuffer()
    {
        Drop();
    }

    // Makes these bytes writable by this holder alone, cb of them at least: bytes another
    // holder still reads, or too few, are left to the others and new ones taken. False, and the
    // holder as it was, when memory runs out.
    bool Reserve(size_t cb)
    {
        if (m_p && cb <= m_p->cb && m_p->cRefs.load(std::memory_order_acquire) == 1)
            return true;
        const size_t cbNew = m_p && m_p->cb > cb ? m_p->cb : cb;
        Block *p = new (std::nothrow) Block;
        if (!p)
            return false;
        p->bytes = new (std::nothrow) uint8_t[cbNew == 0 ? 1 : cbNew];
        if (!p->bytes)
        {
            delete p;
            return false;
        }
        p->cb = cbNew;
        Drop();
        m_p = p;
        return true;
    }
    uint8_t *Data() const
    {
        return m_p ? m_p->bytes : nullptr;
    }
    size_t Capacity() const
    {
        return m_p ? m_p->cb : 0;
    }
    void Swap(CSharedFrameBuffer &other)
    {
        std::swap(m_p, other.m_p);
    }

private:
    struct Block
    {
        std::atomic<long> cRefs{1};
        size_t cb = 0;
        uint8_t *bytes = nullptr;
        ~Block()
        {
            delete[] bytes;
        }
    };

    void Drop()
    {
        // The last reader's release comes before the bytes go, or are written again.
        if (m_p && m_p->cRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_p;
        m_p = nullptr;
    }

    Block *m_p = nullptr;
};

#endif // QRX_FILTER_SHAREDFRAMEBUFFER_H
