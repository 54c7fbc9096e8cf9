/*
 * Turns the record of one written image into text, as a JSON object or as a progress line, and
 * builds the countdown line shown between shots. The functions build and return a string and leave
 * printing, and any line end, to the caller. Texts in a JSON line go through JsonString, which
 * walks the bytes with Utf8SequenceLength so that the result is well-formed UTF-8 whatever the
 * input holds.
 */
#include "SnapshotRecord.h"

#include <cstdio>

namespace
{
// Length of the well-formed UTF-8 sequence at s[i], or 0 when there is none.
size_t Utf8SequenceLength(const std::string &s, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
    // Bytes 0x80 to 0xBF are continuation bytes and end in the last branch.
    if (c >= 0xC2 && c <= 0xDF)
    {
        n = 2;
        cp = c & 0x1F;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
        n = 3;
        cp = c & 0x0F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        n = 4;
        cp = c & 0x07;
    }
    else
        return 0;
    // A sequence cut off by the end of the text counts as malformed; this test also keeps the loop
    // below inside the string.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
    {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

std::string Signed(int64_t v)
{
    return std::to_string(v);
}
} // namespace

std::string JsonString(const std::string &utf8)
{
    std::string out = "\"";
    for (size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0)
        {
            // Only one byte is skipped, so decoding resumes at the very next byte. The encoded
            // surrogate ED A0 80 decodes to 0xD800 and is refused, and each of its three bytes
            // becomes a replacement of its own.
            out += "\\ufffd";
            ++i;
            continue;
        }
        if (n > 1)
        {
            out.append(utf8, i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F)
            {
                char esc[8];
                std::snprintf(esc, sizeof(esc), "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            }
            else
                out += static_cast<char>(c);
            break;
        }
    }
    return out + "\"";
}

std::string SnapshotJsonLine(const SnapshotRecord &r)
{
    const std::string null = "null";
    return "{\"number\":" + std::to_string(r.nNumber) + ",\"path\":" + JsonString(r.path) +
           ",\"width\":" + std::to_string(r.nWidth) + ",\"height\":" + std::to_string(r.nHeight) +
           ",\"format\":" + JsonString(r.format) + ",\"frame\":" + (r.bFrameKnown ? std::to_string(r.nFrame) : null) +
           ",\"sample_start\":" + (r.bTimesKnown ? Signed(r.tStart) : null) +
           ",\"sample_stop\":" + (r.bTimesKnown ? Signed(r.tStop) : null) +
           ",\"input_type\":" + JsonString(r.inputType) + ",\"interface\":" + JsonString(r.interfaceName) +
           ",\"elapsed_ms\":" + Signed(r.nElapsedMs) + "}";
}

std::string SnapshotProgressLine(const SnapshotRecord &r)
{
    std::string line = "image " + std::to_string(r.nNumber) + (r.nCount > 0 ? " of " + std::to_string(r.nCount) : "") +
                       ": " + r.path;
    line += r.bFrameKnown ? ", frame " + std::to_string(r.nFrame) : std::string(", frame not reported");
    if (r.bTimesKnown)
    {
        char times[64];
        // tStart counts 100 ns units, so 15000000 prints as 1.5000 s.
        std::snprintf(times, sizeof(times), ", sample time %.4f s", double(r.tStart) / 1e7);
        line += times;
    }
    else
        line += ", sample time not reported";
    return line;
}

std::string SeriesCountdownLine(int32_t nWritten, int64_t msElapsed, int64_t msToNext)
{
    auto seconds = [](int64_t ms) {
        // Tenths are cut, not rounded: 12470 ms gives 124 tenths and prints as 12.4 s. A negative
        // time, as for an overdue shot, shows as 0.0 s.
        const int64_t tenths = (ms < 0 ? 0 : ms) / 100;
        return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    };
    return "\r" + std::to_string(nWritten) + " image" + (nWritten == 1 ? "" : "s") + " written, " +
           seconds(msElapsed) + " elapsed, next in " + seconds(msToNext) + "   ";
}
