// RegKey.h - CRegKey, an open registry key that closes itself.
#ifndef QRX_BASE_REGKEY_H
#define QRX_BASE_REGKEY_H

#include <windows.h>

class CRegKey
{
public:
    CRegKey() = default;
    ~CRegKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    CRegKey(const CRegKey &) = delete;
    CRegKey &operator=(const CRegKey &) = delete;

    HKEY Get() const
    {
        return m_hKey;
    }
    HKEY *Receive()
    {
        return &m_hKey;
    }

private:
    HKEY m_hKey = nullptr;
};

#endif // QRX_BASE_REGKEY_H
