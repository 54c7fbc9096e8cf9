#include "MediaTypeTextCore.h"
#include "GuidNameList.h"

namespace
{
// The published format types that the description reads.
const QrxGuid FORMAT_VIDEO_INFO = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const QrxGuid FORMAT_MPEG_VIDEO = {0x05589f82, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const QrxGuid FORMAT_WAVE_FORMAT_EX = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

// Offsets of the fields read, from the start of the block (the published layouts).
const uint32_t OFFSET_BI_WIDTH = 52;
const uint32_t OFFSET_BI_HEIGHT = 56;
const uint32_t OFFSET_BI_BIT_COUNT = 62;
const uint32_t OFFSET_BI_COMPRESSION = 64;
const uint32_t OFFSET_N_CHANNELS = 2;
const uint32_t OFFSET_N_SAMPLES_PER_SEC = 4;
const uint32_t OFFSET_W_BITS_PER_SAMPLE = 14;

const uint32_t BI_RGB_CODE = 0;
const uint32_t BI_BITFIELDS_CODE = 3;

// The blocks are little-endian whatever the machine that reads them.
uint16_t ReadU16(const uint8_t *pb)
{
    return uint16_t(pb[0] | (pb[1] << 8));
}

uint32_t ReadU32(const uint8_t *pb)
{
    return uint32_t(pb[0]) | (uint32_t(pb[1]) << 8) | (uint32_t(pb[2]) << 16) | (uint32_t(pb[3]) << 24);
}

// Text appended into a caller's buffer of cch characters: everything beyond cch - 1 is dropped,
// and the buffer is always terminated (cch 0: the buffer is never touched).
class BoundedText
{
public:
    BoundedText(char *psz, uint32_t cch) : m_psz(psz), m_cch(psz ? cch : 0)
    {
        if (m_cch > 0)
            m_psz[0] = '\0';
    }

    void Append(const char *pch, uint32_t cchAppend)
    {
        if (m_cch == 0)
            return;
        for (uint32_t i = 0; i < cchAppend && m_len + 1 < m_cch; ++i)
            m_psz[m_len++] = pch[i];
        m_psz[m_len] = '\0';
    }

    void Append(const char *psz)
    {
        if (!psz || m_cch == 0)
            return;
        while (*psz && m_len + 1 < m_cch)
            m_psz[m_len++] = *psz++;
        m_psz[m_len] = '\0';
    }

    void AppendChars(char ch, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            Append(&ch, 1);
    }

    // Decimal, as "%u" prints it.
    void AppendUnsigned(uint64_t value)
    {
        char digits[20];
        uint32_t n = 0;
        do
        {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            Append(&digits[--n], 1);
    }

    // Decimal with a minus sign when negative, as "%d" prints it (INT32_MIN included).
    void AppendSigned(int32_t value)
    {
        if (value < 0)
        {
            Append("-", 1);
            AppendUnsigned(uint64_t(-int64_t(value)));
        }
        else
            AppendUnsigned(uint64_t(value));
    }

private:
    char *m_psz;
    uint32_t m_cch;
    uint32_t m_len = 0;
};

// The code text of biCompression, as "%4.4hs" prints it: at most four characters, right-aligned
// in a field of four. A FOURCC shows its own bytes in memory order up to the first zero byte.
void AppendCompressionCode(BoundedText &text, const uint8_t *pbCompression)
{
    const uint32_t code = ReadU32(pbCompression);
    const char *pch = reinterpret_cast<const char *>(pbCompression);
    uint32_t cch = 0;
    if (code == BI_RGB_CODE)
        pch = "RGB", cch = 3;
    else if (code == BI_BITFIELDS_CODE)
        pch = "BITF", cch = 4;
    else
        while (cch < 4 && pch[cch] != '\0')
            ++cch;
    text.AppendChars(' ', 4 - cch);
    text.Append(pch, cch);
}

// "%.3f" of nSamplesPerSec * 0.001 in double precision. For every 32-bit count that product lies
// within 1e-9 of count / 1000 (both the constant and the product are within half an ulp), far from
// any rounding boundary of the third decimal, so the printed text is exactly count / 1000 with
// three decimals, computed here in integers.
void AppendKilohertz(BoundedText &text, uint32_t nSamplesPerSec)
{
    text.AppendUnsigned(nSamplesPerSec / 1000);
    const uint32_t millis = nSamplesPerSec % 1000;
    const char fraction[4] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10)};
    text.Append(fraction, 4);
}
} // namespace

void CopyGuidName(char *pszName, uint32_t cchName, const QrxGuid &guid)
{
    BoundedText text(pszName, cchName);
    text.Append(GuidNames[guid]);
}

void DescribeFormat(char *pszText, int32_t cchText, const QrxGuid &formattype, const uint8_t *pbFormat,
                    uint32_t cbFormat)
{
    if (cchText <= 0)
        return;
    BoundedText text(pszText, uint32_t(cchText));

    char szName[FORMAT_NAME_CHARS];
    CopyGuidName(szName, FORMAT_NAME_CHARS, formattype);

    const bool bVideo = formattype == FORMAT_VIDEO_INFO || formattype == FORMAT_MPEG_VIDEO;
    const bool bAudio = !bVideo && formattype == FORMAT_WAVE_FORMAT_EX;
    if (bVideo && pbFormat && cbFormat >= VIDEO_DESCRIPTION_BYTES)
    {
        // "%4.4hs %dx%d, %d bits"
        AppendCompressionCode(text, pbFormat + OFFSET_BI_COMPRESSION);
        text.Append(" ");
        text.AppendSigned(int32_t(ReadU32(pbFormat + OFFSET_BI_WIDTH)));
        text.Append("x");
        text.AppendSigned(int32_t(ReadU32(pbFormat + OFFSET_BI_HEIGHT)));
        text.Append(", ");
        text.AppendUnsigned(ReadU16(pbFormat + OFFSET_BI_BIT_COUNT));
        text.Append(" bits");
    }
    else if (bAudio && pbFormat && cbFormat >= AUDIO_DESCRIPTION_BYTES)
    {
        // "%s: %.3f KHz %d bit %s "
        text.Append(szName);
        text.Append(": ");
        AppendKilohertz(text, ReadU32(pbFormat + OFFSET_N_SAMPLES_PER_SEC));
        text.Append(" KHz ");
        text.AppendUnsigned(ReadU16(pbFormat + OFFSET_W_BITS_PER_SAMPLE));
        text.Append(" bit ");
        text.Append(ReadU16(pbFormat + OFFSET_N_CHANNELS) == 1 ? "mono" : "stereo");
        text.Append(" ");
    }
    else
    {
        // Any other format type, and a video or audio block too short to describe.
        text.Append(szName);
    }
}

void DescribeMediaType(const MediaTypeFields &mt, const MediaTypeLabels &labels, char *pszLine, int32_t cchLine,
                       const char *pszSep1, const char *pszSep2, const char *pszTail)
{
    if (cchLine <= 0)
        return;

    char szMajorType[GUID_NAME_CHARS];
    char szSubType[GUID_NAME_CHARS];
    CopyGuidName(szMajorType, GUID_NAME_CHARS, mt.majortype);
    CopyGuidName(szSubType, GUID_NAME_CHARS, mt.subtype);

    char szFormat[FORMAT_TEXT_CHARS];
    DescribeFormat(szFormat, FORMAT_TEXT_CHARS, mt.formattype, mt.pbFormat, mt.cbFormat);

    char szMajorLabel[LABEL_CHARS];
    char szSubLabel[LABEL_CHARS];
    char szFormatLabel[LABEL_CHARS];
    BoundedText(szMajorLabel, LABEL_CHARS).Append(labels.pszMajorType);
    BoundedText(szSubLabel, LABEL_CHARS).Append(labels.pszSubType);
    BoundedText(szFormatLabel, LABEL_CHARS).Append(labels.pszFormat);

    BoundedText line(pszLine, uint32_t(cchLine));
    line.Append(szMajorLabel);
    line.Append(szMajorType);
    line.Append(pszSep1);
    line.Append(szSubLabel);
    line.Append(szSubType);
    line.Append(pszSep2);
    line.Append(szFormatLabel);
    line.Append(szFormat);
    line.Append(pszTail);
}
