// HResultText.h - a result code as "0x80040217 (No combination of intermediate filters could be
// found to make the connection.)", for the tool's messages.
#ifndef QRX_TOOLS_HRESULTTEXT_H
#define QRX_TOOLS_HRESULTTEXT_H

#include "HostFramework.h"

#include <string>

std::string HResultText(HRESULT hr);

// A wide string as UTF-8.
std::string Utf8(const WCHAR *pwsz);

#endif // QRX_TOOLS_HRESULTTEXT_H
