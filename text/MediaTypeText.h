// MediaTypeText.h - the one-line description of a media type that the format selection page
// lists, e.g. "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720x480,
// 16 bits".
//
// The labels are the caller's texts (the page loads its own string resources; the grab tool
// passes its own). Nothing here fails: unknown GUIDs are named "Unknown GUID Name", texts too long for their buffers are
// cut, and a format block too short to describe shows the format type's name alone. The functions
// keep no state; any thread may call them.
#ifndef QRX_TEXT_MEDIATYPETEXT_H
#define QRX_TEXT_MEDIATYPETEXT_H

#include "MediaTypeTextCore.h"

#include <windows.h>
#include <strmif.h>

// Writes the line for *pmt into pszLine, cut to cchLine - 1 characters and terminated; a cchLine
// of 0 or less writes nothing. The separators and the tail are the caller's texts (the page
// passes " - ", " - " and "").
void DescribeMediaType(const AM_MEDIA_TYPE *pmt, const MediaTypeLabels &labels, char *pszLine, int cchLine,
                       const char *pszSep1, const char *pszSep2, const char *pszTail);

// Writes the published name of guid, cut to cchName - 1 characters and terminated.
void CopyGuidName(char *pszName, UINT cchName, const GUID &guid);

// Writes the description of a format block of cbFormat bytes, cut to cchText - 1 characters and
// terminated.
void DescribeFormat(char *pszText, int cchText, const GUID &formattype, const BYTE *pbFormat, ULONG cbFormat);

#endif // QRX_TEXT_MEDIATYPETEXT_H
