// FilterModule.h - creating the snapshot filter the way an application does: through the
// registered module, or from a module file without registration.
#ifndef QRX_TOOLS_FILTERMODULE_H
#define QRX_TOOLS_FILTERMODULE_H

#include "HostFramework.h"

#include <string>

class CFilterModule
{
public:
    CFilterModule() = default;
    // Unloads a module loaded by CreateFromFile; every object it made must be released first.
    ~CFilterModule();
    CFilterModule(const CFilterModule &) = delete;
    CFilterModule &operator=(const CFilterModule &) = delete;

    // CoCreateInstance of the filter's class identifier.
    bool CreateRegistered(ComPtr<IBaseFilter> *ppFilter, std::string *pError);
    // LoadLibrary, DllGetClassObject for the filter's class identifier, CreateInstance.
    bool CreateFromFile(const std::string &path, ComPtr<IBaseFilter> *ppFilter, std::string *pError);

private:
    HMODULE m_hModule = nullptr;
};

#endif // QRX_TOOLS_FILTERMODULE_H
