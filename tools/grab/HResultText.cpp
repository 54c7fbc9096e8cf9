#include "HResultText.h"

#include <errors.h>

#include <cstdio>

std::string HResultText(HRESULT hr)
{
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(hr));
    char text[MAX_ERROR_TEXT_LEN] = {};
    // DirectShow's own codes live in the interface facility; the system knows the others.
    DWORD cch = 0;
    if (HRESULT_FACILITY(hr) == FACILITY_ITF)
        cch = AMGetErrorTextA(hr, text, MAX_ERROR_TEXT_LEN);
    if (cch == 0)
        cch = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(hr), 0, text, sizeof(text), nullptr);
    std::string message(text, cch);
    // Wine answers codes it has no text for with "Error: 0x...", which says nothing new.
    if (message.compare(0, 9, "Error: 0x") == 0)
        message.clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    // Texts written for an insert ("%1 is not a valid Win32 application.") name no subject here.
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at))
        message.replace(at, 2, "the file");
    if (message.empty())
        return code;
    return std::string(code) + " (" + message + ")";
}

std::string Utf8(const WCHAR *pwsz)
{
    if (!pwsz)
        return std::string();
    // Length -1 makes cb count the terminating zero: "abc" gives 4, so the string gets 3.
    const int cb = WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, nullptr, 0, nullptr, nullptr);
    if (cb <= 1)
        return std::string();
    std::string s(size_t(cb - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pwsz, -1, &s[0], cb, nullptr, nullptr);
    return s;
}
