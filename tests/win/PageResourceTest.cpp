// The page's resources as the module carries them: the bytes of dialog 101's template, and the
// strings the page and its lines load.
#include "../../host/HostFramework.h"
#include "../../page/SnapshotFormatPageResource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Works out as 0x0409: primary language 0x09 with sublanguage 1 shifted left by ten bits.
const WORD LANG_EN_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Reads a plain dialog template field by field, keeping to the resource's size.
class TemplateReader
{
public:
    // Borrows the bytes without copying them, so the resource must stay loaded while the reader is
    // in use.
    TemplateReader(const BYTE *pb, DWORD cb) : m_pb(pb), m_cb(cb) {}

    // Once a read has failed this stays false, even if a later, shorter read still fits. One check
    // at the end therefore covers every read before it.
    bool Ok() const { return m_bOk; }
    // Gives 0 when the data has run out, because Read then leaves v as it was.
    DWORD Dword()
    {
        DWORD v = 0;
        Read(&v, 4);
        return v;
    }
    WORD Word()
    {
        WORD v = 0;
        Read(&v, 2);
        return v;
    }
    // Positions and sizes are signed in a template, so the word is reinterpreted as a short.
    short Short() { return short(Word()); }
    // A string or an ordinal (0xFFFF then the ordinal, given back as "#n").
    std::wstring SzOrOrd()
    {
        // The first word decides the form. 0xFFFF followed by 0x0080 gives "#128", a first word of
        // 0 gives an empty string, and anything else is the first character of a zero-terminated
        // string.
        const WORD first = Word();
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Word());
        std::wstring s;
        // A failed read yields 0, so a string cut off by the end of the resource also ends the
        // loop.
        for (WORD ch = first; ch != 0 && m_bOk; ch = Word())
            s += wchar_t(ch);
        return s;
    }
    // Rounds the offset up to a multiple of four, counted from the start of the template: 18
    // becomes 20, and 20 stays 20.
    void AlignDword() { m_off = (m_off + 3) & ~size_t(3); }

private:
    void Read(void *p, size_t n)
    {
        // Tested before the copy, so nothing past the resource is read. On failure neither the
        // target nor the offset changes.
        if (m_off + n > m_cb)
        {
            m_bOk = false;
            return;
        }
        memcpy(p, m_pb + m_off, n);
        m_off += n;
    }
    const BYTE *m_pb;
    size_t m_cb;
    size_t m_off = 0;
    bool m_bOk = true;
};

// The members stand in the order in which the template stores them, which is also the order of the
// reads in the loop below.
struct Item
{
    DWORD style, exStyle;
    short x, y, cx, cy;
    WORD id;
    std::wstring cls, text;
    WORD extra;
};

TEST(PageResources, DialogTemplateIsTheDocumentedOne)
{
    // The handle is that of the running test program, so the page's resources have to be linked
    // into it.
    const HMODULE hModule = GetModuleHandleW(nullptr);
    const HRSRC hRes = FindResourceExW(hModule, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                       MAKEINTRESOURCEW(IDD_SNAPSHOT_FORMAT_PAGE), LANG_EN_US);
    ASSERT_NE(nullptr, hRes);
    const HGLOBAL hData = LoadResource(hModule, hRes);
    ASSERT_NE(nullptr, hData);
    TemplateReader r(static_cast<const BYTE *>(LockResource(hData)), SizeofResource(hModule, hRes));

    // A plain template: an extended one starts with the words 1, 0xFFFF.
    EXPECT_EQ(0x40000040u, r.Dword()) << "style";
    EXPECT_EQ(0u, r.Dword()) << "extended style";
    EXPECT_EQ(2, r.Word()) << "controls";
    EXPECT_EQ(0, r.Short());
    EXPECT_EQ(0, r.Short());
    EXPECT_EQ(186, r.Short());
    EXPECT_EQ(92, r.Short());
    EXPECT_EQ(L"", r.SzOrOrd()) << "menu";
    EXPECT_EQ(L"", r.SzOrOrd()) << "window class";
    EXPECT_EQ(L"", r.SzOrOrd()) << "title";
    // A template carries a font size and face name only if its style includes DS_SETFONT, so these
    // two reads depend on the style checked first.
    EXPECT_EQ(8, r.Word()) << "font size";
    EXPECT_EQ(L"MS Shell Dlg", r.SzOrOrd());

    static const Item s_aExpected[] = {
        {0x50000007, 0, 4, 3, 179, 87, 0xFFFF, L"#128" /* button */, L"Media Types", 0},
        {0x50B10101, 0, 7, 13, 168, 72, IDC_MEDIA_TYPE_LIST, L"#131" /* list box */, L"", 0},
    };
    for (size_t i = 0; i < 2; ++i)
    {
        const Item &e = s_aExpected[i];
        // Each control starts on a DWORD boundary, while the strings before it may end off one.
        // Without this step every later field would be read from the wrong offset.
        r.AlignDword();
        EXPECT_EQ(e.style, r.Dword()) << "control " << i;
        EXPECT_EQ(e.exStyle, r.Dword()) << "control " << i;
        EXPECT_EQ(e.x, r.Short()) << "control " << i;
        EXPECT_EQ(e.y, r.Short()) << "control " << i;
        EXPECT_EQ(e.cx, r.Short()) << "control " << i;
        EXPECT_EQ(e.cy, r.Short()) << "control " << i;
        EXPECT_EQ(e.id, r.Word()) << "control " << i;
        EXPECT_EQ(e.cls, r.SzOrOrd()) << "control " << i;
        EXPECT_EQ(e.text, r.SzOrOrd()) << "control " << i;
        // The length of the creation data. It has to be 0, because the loop does not skip such
        // data before the next control.
        EXPECT_EQ(e.extra, r.Word()) << "control " << i;
    }
    // Needed because reads past the end give 0, which would satisfy the checks that expect 0 or an
    // empty string.
    EXPECT_TRUE(r.Ok()) << "the template ended early";
}

// The closing check finds the block holding a string: strings are stored in blocks of sixteen,
// numbered from 1, so an ID of 100 would lie in block 100 / 16 + 1 = 7.
TEST(PageResources, StringsAreTheDocumentedOnes)
{
    static const struct
    {
        UINT id;
        const char *pszText;
    } s_aStrings[] = {
        {IDS_FORMAT_LABEL, "Format:  "},
        {IDS_MAJOR_TYPE_LABEL, "Major Type:  "},
        {IDS_SUB_TYPE_LABEL, "Sub Type:  "},
        {IDS_ANY_MEDIA_TYPE, "Any Media Type/Sub Type"},
        {IDS_PAGE_TITLE, "QRXSnapShot"},
    };
    for (const auto &s : s_aStrings)
    {
        // Cleared for each string, so a failed load compares as empty and not as the string before
        // it. The trailing spaces of the labels are part of the comparison.
        char sz[256] = "";
        LoadStringA(GetModuleHandleW(nullptr), s.id, sz, sizeof sz);
        EXPECT_STREQ(s.pszText, sz) << "string " << s.id;
    }
    // The string table is US English, where FindResourceEx looks for it.
    EXPECT_NE(nullptr, FindResourceExW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(6) /* RT_STRING */,
                                       MAKEINTRESOURCEW(IDS_ANY_MEDIA_TYPE / 16 + 1), LANG_EN_US));
}
} // namespace
