// The media types whose description lines the native and the Windows tests check byte for byte,
// with their format blocks. The GUIDs are the published values, written out here so that the
// native build checks the name list against something other than itself (the Windows test also
// compares them with the platform's own constants).
#ifndef QRX_TESTS_MEDIATYPETEXTCASES_H
#define QRX_TESTS_MEDIATYPETEXTCASES_H

#include "PortableGuid.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace text_cases
{
// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the FOURCC and WAVE_FORMAT family.
constexpr QrxGuid FourccGuid(uint32_t code)
{
    // Only the first field varies. A FOURCC keeps its first character in the lowest byte:
    // 0x32595559 is 59 55 59 32, which reads "YUY2". Audio tags use the same field, so code 1
    // gives SUB_PCM.
    return {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

// Constants at namespace scope are local to each source file that includes this header, so several
// can include it without clashing at link time.
const QrxGuid MAJOR_VIDEO = FourccGuid(0x73646976); // 'vids'
const QrxGuid MAJOR_AUDIO = FourccGuid(0x73647561); // 'auds'
const QrxGuid SUB_YUY2 = FourccGuid(0x32595559);
const QrxGuid SUB_YV12 = FourccGuid(0x32315659);
const QrxGuid SUB_PCM = FourccGuid(0x00000001);
const QrxGuid SUB_RGB24 = {0xe436eb7d, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const QrxGuid SUB_RGB32 = {0xe436eb7e, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
const QrxGuid SUB_RGB565 = {0xe436eb7b, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
// The first three format types differ only in the last digit of their first field, 0 to 2;
// FMT_VIDEO_INFO2 has nothing in common with them.
const QrxGuid FMT_VIDEO_INFO = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const QrxGuid FMT_WAVE_FORMAT_EX = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const QrxGuid FMT_MPEG_VIDEO = {0x05589f82, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
const QrxGuid FMT_VIDEO_INFO2 = {0xf72a76a0, 0xeb0a, 0x11d0, {0xac, 0xe4, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};
const QrxGuid NULL_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Published nowhere.
const QrxGuid UNKNOWN_GUID = {0x5d1f7a4f, 0x3b2e, 0x4c6a, {0x8e, 0x15, 0x27, 0xb9, 0xd0, 0x4c, 0x6a, 0x3f}};

// The number inside SUB_YUY2, used here as the compression field of a bitmap header. The format
// text is made from that field, not from the subtype.
const uint32_t FOURCC_YUY2 = 0x32595559;
const uint32_t BI_RGB_CODE = 0;
const uint32_t BI_BITFIELDS_CODE = 3;

// A format block: its bytes, or a null pointer that claims cbClaimed bytes.
struct Block
{
    std::vector<uint8_t> bytes;
    // When set, the contents of bytes no longer count and Size() reports cbClaimed.
    bool bNullPointer = false;
    uint32_t cbClaimed = 0;

    uint32_t Size() const { return bNullPointer ? cbClaimed : uint32_t(bytes.size()); }
};

// Copies a field in the machine's own byte order and stops at the end of the block. In a video
// block of 67 bytes, the compression field at offset 64 gets three of its four bytes.
inline void Put(std::vector<uint8_t> &bytes, size_t offset, const void *pv, size_t cb)
{
    // Fields that do not fit a short block are left out, as a truncated record would lose them.
    for (size_t i = 0; i < cb && offset + i < bytes.size(); ++i)
        bytes[offset + i] = static_cast<const uint8_t *>(pv)[i];
}

// A VIDEOINFOHEADER (88 bytes unless cb says otherwise): bmiHeader at offset 48.
inline Block VideoBlock(uint32_t compression, int32_t width, int32_t height, uint16_t bits, uint32_t cb = 88)
{
    Block block;
    // Bytes that no Put below covers stay 0xEE, so text made from a wrong offset shows odd values
    // and not a harmless zero.
    block.bytes.assign(cb, 0xEE);
    const uint32_t biSize = 40;
    const uint16_t planes = 1;
    Put(block.bytes, 48, &biSize, 4);
    Put(block.bytes, 52, &width, 4);
    // Stored with its sign: a top-down bitmap has a negative height, and the expected text shows
    // it as in "320x-240".
    Put(block.bytes, 56, &height, 4);
    Put(block.bytes, 60, &planes, 2);
    Put(block.bytes, 62, &bits, 2);
    // The last field the text needs ends at 64 + 4 = 68. This is why the cases below read a block
    // of 68 bytes but give only the format's name for 67.
    Put(block.bytes, 64, &compression, 4);
    return block;
}

// A WAVEFORMATEX (18 bytes unless cb says otherwise).
inline Block AudioBlock(uint16_t channels, uint32_t samplesPerSec, uint16_t bits, uint32_t cb = 18)
{
    Block block;
    block.bytes.assign(cb, 0xEE);
    const uint16_t tag = 1;
    // The cast keeps the product unsigned: 65535 x 65535 is 4,294,836,225, which fits 32 unsigned
    // bits but would overflow int. The result is then cut to 16 bits, so that case stores 49152,
    // while stereo at 16 bits gives 4.
    const uint16_t align = uint16_t(uint32_t(channels) * bits / 8);
    // 44100 x 4 gives 176400. For the largest sample rate the product wraps, which is well defined
    // for unsigned numbers; the expected texts show the rate itself.
    const uint32_t bytesPerSec = samplesPerSec * uint32_t(align);
    const uint16_t cbExtra = 0;
    Put(block.bytes, 0, &tag, 2);
    Put(block.bytes, 2, &channels, 2);
    Put(block.bytes, 4, &samplesPerSec, 4);
    Put(block.bytes, 8, &bytesPerSec, 4);
    Put(block.bytes, 12, &align, 2);
    // The bit count ends at offset 16, so a block of 16 bytes holds all that the text shows, and
    // one of 15 bytes lacks half of this field.
    Put(block.bytes, 14, &bits, 2);
    Put(block.bytes, 16, &cbExtra, 2);
    return block;
}

// Takes the bytes as given, without a header or fill. RawBlock({}) is in the same state as
// NoBlock().
inline Block RawBlock(std::vector<uint8_t> bytes)
{
    Block block;
    block.bytes = std::move(bytes);
    return block;
}

// No bytes and a size of 0, but not marked as a null pointer; NullBlockClaiming makes that case.
inline Block NoBlock()
{
    return Block();
}

// Describes a record whose size promises data that its pointer does not have. A reader that tests
// only the size would go on to read through null.
inline Block NullBlockClaiming(uint32_t cb)
{
    Block block;
    block.bNullPointer = true;
    block.cbClaimed = cb;
    return block;
}

// The format piece of one format type and block.
struct FormatCase
{
    const char *pszWhat;
    QrxGuid formattype;
    Block block;
    std::string expected;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
inline const std::vector<FormatCase> &FormatCases()
{
    // The compression code appears as four characters, lowest byte first, and a zero byte ends it:
    // 0x56550059 is 'Y', 0, 'U', 'V', which gives "Y" padded on the left to four places. With a
    // zero first byte just the padding remains. Sample rates are split into thousands and a
    // remainder of three digits, so 22050 reads 22.050. Only a count of exactly 1 is mono. A block
    // that is too short, absent or null leaves the bare name of the format type.
    static const std::vector<FormatCase> cases = {
        {"YUY2 FOURCC", FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16), "YUY2 720x480, 16 bits"},
        {"BI_RGB gets a leading space", FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 320, 240, 24), " RGB 320x240, 24 bits"},
        {"BI_BITFIELDS", FMT_VIDEO_INFO, VideoBlock(BI_BITFIELDS_CODE, 640, 480, 16), "BITF 640x480, 16 bits"},
        {"top-down bitmap", FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 320, -240, 32), " RGB 320x-240, 32 bits"},
        {"FOURCC with a zero byte inside", FMT_VIDEO_INFO, VideoBlock(0x56550059, 320, 240, 12), "   Y 320x240, 12 bits"},
        {"FOURCC with a zero first byte", FMT_VIDEO_INFO, VideoBlock(0x43424100, 2, 2, 8), "     2x2, 8 bits"},
        {"FOURCC of high bytes", FMT_VIDEO_INFO, VideoBlock(0xFFFFFFFF, 1, 1, 0), "\xFF\xFF\xFF\xFF 1x1, 0 bits"},
        {"bit count is unsigned, sizes are signed", FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, INT32_MIN, INT32_MAX, 65535),
         " RGB -2147483648x2147483647, 65535 bits"},
        {"MPEG video reads the same header", FMT_MPEG_VIDEO, VideoBlock(0x3147504D, 352, 288, 0, 140),
         "MPG1 352x288, 0 bits"},
        {"video block of exactly 68 bytes", FMT_VIDEO_INFO, VideoBlock(BI_BITFIELDS_CODE, 16, 8, 16, 68),
         "BITF 16x8, 16 bits"},
        {"video block of 67 bytes", FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 320, 240, 24, 67), "FORMAT_VideoInfo"},
        {"MPEG video block of 67 bytes", FMT_MPEG_VIDEO, VideoBlock(BI_RGB_CODE, 320, 240, 24, 67), "FORMAT_MPEGVideo"},
        {"empty video block", FMT_VIDEO_INFO, RawBlock({}), "FORMAT_VideoInfo"},
        {"no video block", FMT_VIDEO_INFO, NoBlock(), "FORMAT_VideoInfo"},
        {"null video block claiming 88 bytes", FMT_VIDEO_INFO, NullBlockClaiming(88), "FORMAT_VideoInfo"},
        {"VideoInfo2 is not read", FMT_VIDEO_INFO2, VideoBlock(FOURCC_YUY2, 720, 480, 16, 112), "FORMAT_VideoInfo2"},
        {"stereo", FMT_WAVE_FORMAT_EX, AudioBlock(2, 44100, 16), "FORMAT_WaveFormatEx: 44.100 KHz 16 bit stereo "},
        {"mono", FMT_WAVE_FORMAT_EX, AudioBlock(1, 22050, 8), "FORMAT_WaveFormatEx: 22.050 KHz 8 bit mono "},
        {"no channels is stereo", FMT_WAVE_FORMAT_EX, AudioBlock(0, 48000, 16), "FORMAT_WaveFormatEx: 48.000 KHz 16 bit stereo "},
        {"six channels is stereo", FMT_WAVE_FORMAT_EX, AudioBlock(6, 48000, 24), "FORMAT_WaveFormatEx: 48.000 KHz 24 bit stereo "},
        {"65535 channels is stereo", FMT_WAVE_FORMAT_EX, AudioBlock(65535, 8000, 65535),
         "FORMAT_WaveFormatEx: 8.000 KHz 65535 bit stereo "},
        {"11025 samples", FMT_WAVE_FORMAT_EX, AudioBlock(1, 11025, 8), "FORMAT_WaveFormatEx: 11.025 KHz 8 bit mono "},
        {"8000 samples", FMT_WAVE_FORMAT_EX, AudioBlock(1, 8000, 16), "FORMAT_WaveFormatEx: 8.000 KHz 16 bit mono "},
        {"0 samples", FMT_WAVE_FORMAT_EX, AudioBlock(2, 0, 16), "FORMAT_WaveFormatEx: 0.000 KHz 16 bit stereo "},
        {"largest sample rate", FMT_WAVE_FORMAT_EX, AudioBlock(2, 4294967295u, 32),
         "FORMAT_WaveFormatEx: 4294967.295 KHz 32 bit stereo "},
        {"audio block of exactly 16 bytes", FMT_WAVE_FORMAT_EX, AudioBlock(1, 96000, 24, 16),
         "FORMAT_WaveFormatEx: 96.000 KHz 24 bit mono "},
        {"audio block of 15 bytes", FMT_WAVE_FORMAT_EX, AudioBlock(1, 96000, 24, 15), "FORMAT_WaveFormatEx"},
        {"no audio block", FMT_WAVE_FORMAT_EX, NoBlock(), "FORMAT_WaveFormatEx"},
        {"null audio block claiming 18 bytes", FMT_WAVE_FORMAT_EX, NullBlockClaiming(18), "FORMAT_WaveFormatEx"},
        {"null format type", NULL_GUID, VideoBlock(BI_RGB_CODE, 320, 240, 24), "TIME_FORMAT_NONE"},
        {"unknown format type", UNKNOWN_GUID, VideoBlock(BI_RGB_CODE, 320, 240, 24), "Unknown GUID Name"},
        {"a video block under a subtype's GUID", SUB_RGB24, VideoBlock(BI_RGB_CODE, 320, 240, 24), "MEDIASUBTYPE_RGB24"},
    };
    return cases;
}

// A whole line, composed with the labels "Major Type:  ", "Sub Type:  " and "Format:  ".
struct LineCase
{
    const char *pszWhat;
    QrxGuid majortype;
    QrxGuid subtype;
    QrxGuid formattype;
    Block block;
    // Counts the terminator, so a line of length 93 has room for 92 characters.
    int32_t cchLine;
    // The first separator stands between major type and subtype, the second between subtype and
    // format. Neither is added by the code that joins the pieces, so spaces must be part of it.
    const char *pszSep1;
    const char *pszSep2;
    const char *pszTail;
    std::string expected;
};

// Built once on the first call, like FormatCases. Most rows have room to spare; the last ones
// shrink cchLine to show where a line is cut.
inline const std::vector<LineCase> &LineCases()
{
    // How a cut works out: the YUY2 line has 71 characters before its format piece, so a length of
    // 80 leaves 79 - 71 = 8 for that piece, "YUY2 720". The PCM line has 116 characters, so a
    // length of 116 loses just the space at its end. A cut line is still terminated, down to
    // length 1, which gives an empty string.
    static const std::vector<LineCase> cases = {
        {"worked example: YUY2", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16), 200,
         " - ", " - ", "",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720x480, 16 bits"},
        {"worked example: RGB24", MAJOR_VIDEO, SUB_RGB24, FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 320, 240, 24), 200,
         " - ", " - ", "",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB24 - Format:   RGB 320x240, 24 bits"},
        {"worked example: PCM", MAJOR_AUDIO, SUB_PCM, FMT_WAVE_FORMAT_EX, AudioBlock(2, 44100, 16), 200, " - ", " - ",
         "",
         "Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx: 44.100 KHz 16 bit "
         "stereo "},
        {"null major type", NULL_GUID, SUB_RGB32, FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 64, 48, 32), 200, " - ",
         " - ", "",
         "Major Type:  TIME_FORMAT_NONE - Sub Type:  MEDIASUBTYPE_RGB32 - Format:   RGB 64x48, 32 bits"},
        {"null subtype", MAJOR_VIDEO, NULL_GUID, FMT_VIDEO_INFO, VideoBlock(BI_RGB_CODE, 64, 48, 32), 200, " - ",
         " - ", "", "Major Type:  MEDIATYPE_Video - Sub Type:  TIME_FORMAT_NONE - Format:   RGB 64x48, 32 bits"},
        {"null format type", MAJOR_VIDEO, SUB_YV12, NULL_GUID, NoBlock(), 200, " - ", " - ", "",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YV12 - Format:  TIME_FORMAT_NONE"},
        {"the empty record", NULL_GUID, NULL_GUID, NULL_GUID, NoBlock(), 200, " - ", " - ", "",
         "Major Type:  TIME_FORMAT_NONE - Sub Type:  TIME_FORMAT_NONE - Format:  TIME_FORMAT_NONE"},
        {"unknown GUIDs", UNKNOWN_GUID, UNKNOWN_GUID, UNKNOWN_GUID, VideoBlock(FOURCC_YUY2, 720, 480, 16), 200, " - ",
         " - ", "",
         "Major Type:  Unknown GUID Name - Sub Type:  Unknown GUID Name - Format:  Unknown GUID Name"},
        {"VideoInfo2", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO2, VideoBlock(FOURCC_YUY2, 720, 480, 16, 112), 200, " - ",
         " - ", "", "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  FORMAT_VideoInfo2"},
        {"short video block", MAJOR_VIDEO, SUB_RGB565, FMT_VIDEO_INFO, VideoBlock(BI_BITFIELDS_CODE, 640, 480, 16, 60),
         200, " - ", " - ", "",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_RGB565 - Format:  FORMAT_VideoInfo"},
        {"missing audio block", MAJOR_AUDIO, SUB_PCM, FMT_WAVE_FORMAT_EX, NoBlock(), 200, " - ", " - ", "",
         "Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx"},
        {"the caller's separators and tail", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 8, 2, 16),
         200, " | ", "; ", " <end>",
         "Major Type:  MEDIATYPE_Video | Sub Type:  MEDIASUBTYPE_YUY2; Format:  YUY2 8x2, 16 bits <end>"},
        // 92 characters before the tail: the tail goes first, then the end of the format piece.
        {"cut: the tail is lost first", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16),
         93, " - ", " - ", " <end>",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720x480, 16 bits"},
        {"cut inside the format piece", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16),
         80, " - ", " - ", " <end>",
         "Major Type:  MEDIATYPE_Video - Sub Type:  MEDIASUBTYPE_YUY2 - Format:  YUY2 720"},
        {"cut in the audio text", MAJOR_AUDIO, SUB_PCM, FMT_WAVE_FORMAT_EX, AudioBlock(2, 44100, 16), 116, " - ", " - ",
         "", "Major Type:  MEDIATYPE_Audio - Sub Type:  MEDIASUBTYPE_PCM - Format:  FORMAT_WaveFormatEx: 44.100 KHz 16 bit "
             "stereo"},
        {"cut inside the first label", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16), 10,
         " - ", " - ", "", "Major Typ"},
        {"line length 2", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO, VideoBlock(FOURCC_YUY2, 720, 480, 16), 2, " - ",
         " - ", "", "M"},
        {"line length 1 holds the terminator only", MAJOR_VIDEO, SUB_YUY2, FMT_VIDEO_INFO,
         VideoBlock(FOURCC_YUY2, 720, 480, 16), 1, " - ", " - ", "", ""},
    };
    return cases;
}

// The letter 'Z', which occurs in none of the expected texts above. A write of this same value
// would go unnoticed by the checks below.
const char FILL_BYTE = 0x5A;
// An overrun is noticed only within these 16 bytes; a longer one leaves the buffer altogether.
const size_t OUTPUT_SLACK = 16;

// An output buffer of cch characters followed by bytes that nothing may write.
struct OutputBuffer
{
    // Fills the writable part and the slack alike. For a line length of 93 the buffer has 109
    // bytes, and the first 93 may be written.
    explicit OutputBuffer(size_t cch) : cchWritable(cch), bytes(cch + OUTPUT_SLACK, FILL_BYTE) {}

    char *Data() { return bytes.data(); }
    // Starts at the first byte past the writable part, so it can be asked after a successful call
    // as well.
    bool SlackUntouched() const
    {
        for (size_t i = cchWritable; i < bytes.size(); ++i)
            if (bytes[i] != FILL_BYTE)
                return false;
        return true;
    }
    // Includes the writable part, so this suits a call that must not write at all; even a lone
    // terminator makes it false.
    bool Untouched() const
    {
        for (char ch : bytes)
            if (ch != FILL_BYTE)
                return false;
        return true;
    }
    // The text up to the terminator, which must lie inside the writable part.
    bool Terminated() const { return std::memchr(bytes.data(), '\0', cchWritable) != nullptr; }
    // Call this only once Terminated() has returned true. The buffer starts without any zero byte,
    // so on unterminated output the string constructor would read past its end.
    std::string Text() const { return std::string(bytes.data()); }

    size_t cchWritable;
    std::vector<char> bytes;
};
} // namespace text_cases

#endif // QRX_TESTS_MEDIATYPETEXTCASES_H
