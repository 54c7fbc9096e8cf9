/*
 * Allocates whole pages for the data plus one inaccessible page behind them, and releases both
 * together.
 */
#include "GuardedBlock.h"

GuardedBlock::GuardedBlock(size_t size) : m_size(size)
{
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    const size_t dataPages = (size + page - 1) / page;
    const size_t total = (dataPages + 1) * page;
    m_base = static_cast<BYTE *>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (m_base == nullptr)
        return;
    DWORD old = 0;
    BYTE *guard = m_base + dataPages * page;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old))
    {
        VirtualFree(m_base, 0, MEM_RELEASE);
        m_base = nullptr;
        return;
    }
    // With 4096-byte pages, size 100 takes one data page and starts at offset 3996, so the byte
    // after the last is the guard's first.
    m_data = guard - size;
}

GuardedBlock::~GuardedBlock()
{
    if (m_base != nullptr)
        VirtualFree(m_base, 0, MEM_RELEASE);
}
