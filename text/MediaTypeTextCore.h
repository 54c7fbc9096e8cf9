// MediaTypeTextCore.h - the one-line description of a media type, without the platform.
//
// The line is "<major label><major name><sep1><sub label><sub name><sep2><format label><format
// description><tail>", where the names come from the GUID name list and the format description
// summarises a video or audio format block. Every piece lives in a fixed buffer (labels 50
// characters, names 100, the format description 300 and, inside it, the format type's name 50,
// each counting the terminating zero) and is cut at its end when too long.
//
// The text is produced by our own small formatter rather than the C library's printf family, so
// that the Windows build (whose runtime formats "%hs" and "%f" in its own way) and the native
// build write the same bytes.
//
// Format blocks are untrusted: nothing is read past cbFormat, and a block too short for the
// fields that the description needs (or no block at all) gives the format type's name alone.
#ifndef QRX_TEXT_MEDIATYPETEXTCORE_H
#define QRX_TEXT_MEDIATYPETEXTCORE_H

#include "PortableGuid.h"

#include <cstdint>

const int32_t LABEL_CHARS = 50;
const int32_t GUID_NAME_CHARS = 100;
const int32_t FORMAT_TEXT_CHARS = 300;
const int32_t FORMAT_NAME_CHARS = 50;

// Bytes a format block needs before its fields are read: up to bmiHeader.biCompression of a
// VIDEOINFOHEADER (also the start of an MPEG1VIDEOINFO), up to wBitsPerSample of a WAVEFORMATEX.
const uint32_t VIDEO_DESCRIPTION_BYTES = 68;
const uint32_t AUDIO_DESCRIPTION_BYTES = 16;

// The parts of a media type record that the line shows.
struct MediaTypeFields
{
    QrxGuid majortype;
    QrxGuid subtype;
    QrxGuid formattype;
    const uint8_t *pbFormat; // may be null
    uint32_t cbFormat;
};

// The three labels, zero-terminated (null counts as empty).
struct MediaTypeLabels
{
    const char *pszMajorType;
    const char *pszSubType;
    const char *pszFormat;
};

// Writes the name of guid, cut to cchName - 1 characters and terminated. cchName 0 writes nothing.
void CopyGuidName(char *pszName, uint32_t cchName, const QrxGuid &guid);

// Writes the description of a format block, cut to cchText - 1 characters and terminated.
// cchText 0 or less writes nothing.
void DescribeFormat(char *pszText, int32_t cchText, const QrxGuid &formattype, const uint8_t *pbFormat,
                    uint32_t cbFormat);

// Writes the whole line, cut to cchLine - 1 characters and terminated; cchLine 0 or less writes
// nothing. Null separators or tail count as empty texts.
void DescribeMediaType(const MediaTypeFields &mt, const MediaTypeLabels &labels, char *pszLine, int32_t cchLine,
                       const char *pszSep1, const char *pszSep2, const char *pszTail);

#endif // QRX_TEXT_MEDIATYPETEXTCORE_H
