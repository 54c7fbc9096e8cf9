// Window helpers for the page tests: finding a control among a window's descendants, reading a
// list box, and Wine's property frame run on a thread of its own, as a host's UI thread runs it.
#ifndef QRX_TESTS_PAGEWINDOWS_H
#define QRX_TESTS_PAGEWINDOWS_H

#include "../../host/HostFramework.h"

#include <functional>
#include <string>
#include <vector>

namespace pagewin
{
const int LIST_ID = 1001;

// The first descendant with the control id (and, when given, the class name).
HWND FindDescendant(HWND hwndRoot, int id, const char *pszClass = nullptr);
// The first descendant button whose text, without '&', is pszText.
HWND FindButton(HWND hwndRoot, const char *pszText);

std::vector<std::string> ListLines(HWND hwndList);
int ListSelection(HWND hwndList);
// The width the widest of lines 1.. takes in the list's own DC as GetDC hands it out.
LONG WidestTypeLine(HWND hwndList);

// Selects a line as a user does: the selection, then the list's notification to the page.
void SelectLine(HWND hwndList, int line);
// Clicks a button through its parent, as the button itself reports a click.
void Click(HWND hwndButton);

// OleCreatePropertyFrame on one object with our page, from its own apartment thread, with a class
// factory for the page registered there. The constructor waits (bounded) until the page's list is
// shown; Close dismisses the frame with IDCANCEL and waits (bounded) for the thread.
//
// Wine 8's frame never applies (its OK and Apply buttons do not call IPropertyPage::Apply), so
// the test applies as a frame does: Apply() calls the page's Apply on the frame's thread.
class PropertyFrame
{
public:
    explicit PropertyFrame(IUnknown *pObject);
    ~PropertyFrame();
    PropertyFrame(const PropertyFrame &) = delete;
    PropertyFrame &operator=(const PropertyFrame &) = delete;

    bool Shown() const { return m_hwndList != nullptr; }
    HWND Frame() const { return m_hwndFrame; }
    HWND List() const { return m_hwndList; }
    // True when the thread ended within the bound; the frame's result is then in Result().
    bool Close();
    HRESULT Result() const { return m_hr; }

    // Runs on the frame's thread, as the frame's own code would.
    void RunOnFrameThread(const std::function<void()> &fn);
    HRESULT Apply();
    HRESULT IsPageDirty();

private:
    static DWORD WINAPI ThreadProc(void *pv);
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    IUnknown *m_pObject;
    HANDLE m_hThread = nullptr;
    DWORD m_tid = 0;
    HWND m_hwndFrame = nullptr;
    HWND m_hwndList = nullptr;
    HRESULT m_hr = E_PENDING;
    IPropertyPage *m_pPage = nullptr; // the page the frame created, with our reference
    WNDPROC m_pfnFrameProc = nullptr;
    bool m_bClosed = false;
};

} // namespace pagewin

#endif // QRX_TESTS_PAGEWINDOWS_H
