// UserClassesView.h - CUserClassesView: while it lives, HKEY_CLASSES_ROOT in this process is
// HKEY_CURRENT_USER\Software\Classes, so that registration code written for the machine-wide
// view writes the calling user's entries instead.
//
// The filter mapper that registration asks for is made before the view is entered: COM must find
// the mapper's own machine-wide registration, and the mapper then writes through the view.
#ifndef QRX_MODULE_USERCLASSESVIEW_H
#define QRX_MODULE_USERCLASSESVIEW_H

#include "DllSetup.h"
#include "RegKey.h"

class CUserClassesView
{
public:
    CUserClassesView() = default;
    ~CUserClassesView();
    CUserClassesView(const CUserClassesView &) = delete;
    CUserClassesView &operator=(const CUserClassesView &) = delete;

    // Opens (creating) the user's classes key, makes the mappers, and redirects the view. The
    // first failure, with nothing redirected.
    HRESULT Enter();

    // After unregistration: removes the keys that registration creates on the way to the user's
    // entries (the filter category's Instance and its class key, CLSID, Interface, TypeLib, and
    // the user's classes key itself) wherever one is left with no subkey and no value. A key
    // that holds anything stays, so nobody else's entries are touched.
    void RemoveKeysLeftEmpty();

private:
    CRegKey m_userClasses;
    bool m_bEntered = false;
    bool m_bComInitialised = false;
    PFN_CREATE_FILTER_MAPPER m_pfnOldCreator = nullptr;
};

#endif // QRX_MODULE_USERCLASSESVIEW_H
