// FactoryTemplate.h - one row of the module's object table, and the records that describe a
// filter's entry in the filter database.
//
// The module defines the table (g_Templates, g_cTemplates); the DLL support reads it to hand out
// class factories and to register the module. Table and records are constant data.
#ifndef QRX_BASE_FACTORYTEMPLATE_H
#define QRX_BASE_FACTORYTEMPLATE_H

#include "Unknown.h"

// The filter database records. The pin and media type records are the platform's own, so that
// they can be handed to IFilterMapper2 unchanged.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER
{
    const CLSID *clsID;
    const WCHAR *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
};

// Creates an object: takes the controlling unknown (null when not aggregated) and the creation
// result; returns the new object's non-delegating unknown, or null.
typedef CUnknown *(CALLBACK *LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT *phr);

// Called with TRUE when the module is loaded into a process, with FALSE when it is unloaded.
typedef void(CALLBACK *LPFNInitRoutine)(BOOL bLoading, const CLSID *rclsid);

class CFactoryTemplate
{
public:
    const WCHAR *m_Name;
    const CLSID *m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER *m_pAMovieSetup_Filter;

    bool IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid) != FALSE; }
};

// Defined by the module.
extern const CFactoryTemplate g_Templates[];
extern const int g_cTemplates;

#endif // QRX_BASE_FACTORYTEMPLATE_H
