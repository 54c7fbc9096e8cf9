// GuardedBlock - bytes placed flush against a PAGE_NOACCESS page: reading or writing one byte
// past the end faults at once (under Wine the test process dies with "Unhandled page fault"),
// so an over-read of a format block or a frame cannot pass silently.
//
//   GuardedBlock block(sizeof(VIDEOINFOHEADER) - 1);
//   ASSERT_TRUE(block.Ok());
//   memcpy(block.Data(), &vih, block.Size());
//   mt.pbFormat = block.Data(); mt.cbFormat = ULONG(block.Size());
#ifndef QRX_GUARDED_BLOCK_H
#define QRX_GUARDED_BLOCK_H

#include "PeerPlatform.h"

#include <cstddef>

class GuardedBlock
{
public:
    // size 0 gives a pointer right at the guard page (any access faults).
    explicit GuardedBlock(size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock &) = delete;
    GuardedBlock &operator=(const GuardedBlock &) = delete;

    bool Ok() const { return m_base != nullptr; }
    BYTE *Data() const { return m_data; }
    size_t Size() const { return m_size; }
    // First byte of the guard page (== Data() + Size()).
    BYTE *End() const { return m_data + m_size; }

private:
    BYTE *m_base = nullptr;
    BYTE *m_data = nullptr;
    size_t m_size = 0;
};

#endif // QRX_GUARDED_BLOCK_H
