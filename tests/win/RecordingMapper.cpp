/*
 * Two COM doubles stand in for the filter mappers: their calls become text lines in the one
 * MapperScript that Script() returns, and they hand back the results set there.
 * CreateRecordingMapper is the way in: it probes the caller's apartment, logs the request, and
 * then either returns a scripted failure or makes a double and passes out the requested interface.
 * RecordingBase carries the reference count and the live-object count for both doubles. GuidText,
 * Narrow and Flags fix the text of each line, so a change there changes what callers see in the
 * log. The script outlives the doubles, so results must be set before a call and the log can be
 * read after the last Release.
 */
#include "RecordingMapper.h"

#include <uuids.h>

#include <cstdio>

// The object is built on first use and then shared, so the log and the scripted results carry over
// until a caller resets them.
MapperScript &Script()
{
    static MapperScript script;
    return script;
}

std::string GuidText(const GUID &guid)
{
    if (IsEqualGUID(guid, GUID_NULL))
        return "GUID_NULL";
    if (IsEqualGUID(guid, MEDIATYPE_Video))
        return "MEDIATYPE_Video";
    // The braced form takes 38 characters and a terminator, so 40 is enough.
    WCHAR wsz[40];
    StringFromGUID2(guid, wsz, 40);
    return Narrow(wsz);
}

std::string Narrow(const WCHAR *pwsz)
{
    if (!pwsz)
        return "(null)";
    std::string s;
    // One '?' stands for each UTF-16 unit from 128 up, so a surrogate pair gives two.
    for (; *pwsz; ++pwsz)
        s += *pwsz < 128 ? char(*pwsz) : '?';
    return s;
}

namespace
{
std::string Flags(BOOL a, BOOL b, BOOL c, BOOL d)
{
    // Four one-digit flags and three spaces take 7 characters, as in "1 0 0 1". Values are printed
    // unchanged, so a BOOL of -1 reads "-1", not "1".
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%d %d %d %d", a, b, c, d);
    return sz;
}

template <class Interface> class RecordingBase : public Interface
{
public:
    // The count rises here and falls in the destructor, so it is back at its earlier value only
    // once each double has had its last Release.
    RecordingBase() { ++Script().cLiveMappers; }
    virtual ~RecordingBase() { --Script().cLiveMappers; }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (riid == IID_IUnknown || riid == __uuidof(Interface))
        {
            *ppv = static_cast<Interface *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG cRef = InterlockedDecrement(&m_cRef);
        if (cRef == 0)
            delete this;
        return ULONG(cRef);
    }

protected:
    static void Log(const std::string &line) { Script().calls.push_back(line); }

private:
    // Starts at 0, not 1: the creator's QueryInterface takes the first reference, so the caller's
    // one Release deletes the object.
    LONG m_cRef = 0;
};

class RecordingMapper2 : public RecordingBase<IFilterMapper2>
{
public:
    STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override
    {
        Log("CreateCategory");
        return E_NOTIMPL;
    }
    STDMETHODIMP UnregisterFilter(const CLSID *pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) override
    {
        Log("UnregisterFilter " + std::string(pclsidCategory ? GuidText(*pclsidCategory) : "(null)") + " " +
            Narrow(szInstance) + " " + GuidText(Filter));
        return Script().hrUnregisterFilter;
    }
    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker **ppMoniker, const CLSID *pclsidCategory,
                                LPCOLESTR szInstance, const REGFILTER2 *prf2) override
    {
        // Only the presence of ppMoniker is logged; nothing is written through it.
        std::string line = "RegisterFilter " + GuidText(clsidFilter) + " " + Narrow(Name) + " " +
                           (ppMoniker ? "moniker" : "(null)") + " " +
                           (pclsidCategory ? GuidText(*pclsidCategory) : "(null)") + " " + Narrow(szInstance);
        char sz[64];
        // Version 1, merit 0x200000 and one pin give " v1 merit 0x00200000 pins 1".
        std::snprintf(sz, sizeof(sz), " v%lu merit 0x%08lx pins %lu", prf2->dwVersion, prf2->dwMerit, prf2->cPins);
        line += sz;
        Log(line);
        // Each pin gets its own line after the filter's, so a registration with two pins adds
        // three lines to the log.
        for (ULONG i = 0; i < prf2->cPins; ++i)
            LogPin(prf2->rgPins[i]);
        return Script().hrRegisterFilter;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumMoniker **, DWORD, WINBOOL, DWORD, WINBOOL, DWORD, const GUID *,
                                     const REGPINMEDIUM *, const CLSID *, WINBOOL, WINBOOL, DWORD, const GUID *,
                                     const REGPINMEDIUM *, const CLSID *) override
    {
        Log("EnumMatchingFilters");
        return E_NOTIMPL;
    }

private:
    static void LogPin(const REGFILTERPINS &pin)
    {
        std::string line = "  pin " + Narrow(pin.strName) + " " + Flags(pin.bRendered, pin.bOutput, pin.bZero, pin.bMany) +
                           " " + (pin.clsConnectsToFilter ? GuidText(*pin.clsConnectsToFilter) : "(null)") + " " +
                           Narrow(pin.strConnectsToPin);
        // Each type is appended as major/minor; a pin without types ends after the name of the pin
        // it connects to.
        for (UINT i = 0; i < pin.nMediaTypes; ++i)
            line += " " + GuidText(*pin.lpMediaType[i].clsMajorType) + "/" + GuidText(*pin.lpMediaType[i].clsMinorType);
        Log(line);
    }
};

class RecordingMapper : public RecordingBase<IFilterMapper>
{
public:
    STDMETHODIMP RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) override
    {
        char sz[32];
        std::snprintf(sz, sizeof(sz), " 0x%08lx", dwMerit);
        Log("RegisterFilter " + GuidText(clsid) + " " + Narrow(Name) + sz);
        return Script().hrRegisterFilter;
    }
    STDMETHODIMP RegisterFilterInstance(CLSID, LPCWSTR, CLSID *) override
    {
        Log("RegisterFilterInstance");
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterPin(CLSID Filter, LPCWSTR Name, WINBOOL bRendered, WINBOOL bOutput, WINBOOL bZero,
                             WINBOOL bMany, CLSID ConnectsToFilter, LPCWSTR ConnectsToPin) override
    {
        // ConnectsToFilter comes by value here, so an absent one reads GUID_NULL, where
        // RecordingMapper2 logs "(null)" for a null pointer.
        Log("RegisterPin " + GuidText(Filter) + " " + Narrow(Name) + " " + Flags(bRendered, bOutput, bZero, bMany) +
            " " + GuidText(ConnectsToFilter) + " " + Narrow(ConnectsToPin));
        return Script().hrRegisterPin;
    }
    STDMETHODIMP RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType, CLSID clsSubType) override
    {
        Log("RegisterPinType " + GuidText(clsFilter) + " " + Narrow(strName) + " " + GuidText(clsMajorType) + " " +
            GuidText(clsSubType));
        return Script().hrRegisterPinType;
    }
    STDMETHODIMP UnregisterFilter(CLSID Filter) override
    {
        Log("UnregisterFilter " + GuidText(Filter));
        return Script().hrUnregisterFilter;
    }
    STDMETHODIMP UnregisterFilterInstance(CLSID) override
    {
        Log("UnregisterFilterInstance");
        return E_NOTIMPL;
    }
    STDMETHODIMP UnregisterPin(CLSID, LPCWSTR) override
    {
        Log("UnregisterPin");
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumMatchingFilters(IEnumRegFilters **, DWORD, WINBOOL, CLSID, CLSID, WINBOOL, WINBOOL, CLSID,
                                     CLSID) override
    {
        Log("EnumMatchingFilters");
        return E_NOTIMPL;
    }
};

HRESULT ApartmentProbe()
{
    // S_OK means the thread had no apartment yet, S_FALSE that it was already single-threaded, and
    // RPC_E_CHANGED_MODE that it is multithreaded. Both successes, S_FALSE included, must be
    // balanced by CoUninitialize, or the probe would leave the thread initialized.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr;
}
} // namespace

HRESULT CreateRecordingMapper(REFCLSID rclsid, REFIID riid, void **ppv)
{
    *ppv = nullptr;
    MapperScript &script = Script();
    // Probed before the class is looked at, so the answer is recorded for failed and unknown
    // requests too.
    script.hrApartmentAtCreation = ApartmentProbe();
    if (IsEqualCLSID(rclsid, CLSID_FilterMapper2))
    {
        // Logged before the scripted failure is checked, so a refused creation still shows in the
        // log. A class that is neither mapper leaves no line.
        script.calls.push_back("create FilterMapper2");
        if (FAILED(script.hrCreateMapper2))
            return script.hrCreateMapper2;
        IFilterMapper2 *p = new RecordingMapper2;
        return p->QueryInterface(riid, ppv);
    }
    if (IsEqualCLSID(rclsid, CLSID_FilterMapper))
    {
        script.calls.push_back("create FilterMapper");
        if (FAILED(script.hrCreateMapper))
            return script.hrCreateMapper;
        IFilterMapper *p = new RecordingMapper;
        return p->QueryInterface(riid, ppv);
    }
    return REGDB_E_CLASSNOTREG;
}
