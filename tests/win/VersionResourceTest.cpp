// The module's version resource, read back as Windows shows it in a file's properties:
// GetFileVersionInfo / VerQueryValue, and the string table's keys in their stored order.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An empty vector stands for both failures, no version resource found and a failed read, so
// callers test for emptiness before they query the block.
std::vector<BYTE> ReadVersionInfo()
{
    DWORD dwHandle = 0;
    const DWORD cb = GetFileVersionInfoSizeA(QRX_MODULE_PATH, &dwHandle);
    std::vector<BYTE> block(cb);
    if (cb == 0 || !GetFileVersionInfoA(QRX_MODULE_PATH, 0, cb, block.data()))
        block.clear();
    return block;
}

struct Expected
{
    const char *key;
    const char *value;
};

// The row order matters: StringKeysInTheirOrder compares the keys with the stored table position
// by position, while TranslationAndStrings looks up each value by its key.
const Expected STRINGS[] = {
    {"ActiveMovie", "Filter dll"},
    {"Comments", ""},
    {"CompanyName", "The QRXSnap developers"},
    {"FileDescription", "qrxSnap"},
    {"FileVersion", "1.14.24335"},
    {"InternalName", "QRXSnap.ax"},
    {"LegalCopyright", "Copyright (C) 2026 The QRXSnap developers"},
    {"LegalTrademarks", "Zemvo"},
    {"OLESelfRegister", "AM20"},
    {"OriginalFilename", "qrxSnap.ax"},
    {"PrivateBuild", ""},
    {"ProductName", "Zemvo"},
    {"ProductVersion", "1.14.24335"},
    {"SpecialBuild", ""},
};

TEST(VersionResource, FixedPart)
{
    std::vector<BYTE> block = ReadVersionInfo();
    ASSERT_FALSE(block.empty()) << QRX_MODULE_PATH;
    VS_FIXEDFILEINFO *pInfo = nullptr;
    UINT cb = 0;
    // The query returns a pointer into block rather than a copy, so block has to outlive pInfo.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&pInfo), &cb));
    ASSERT_EQ(cb, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(pInfo->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(pInfo->dwFileVersionMS, 0x0001000Eu);
    // Each word holds one version part: 0x0001 and 0x000E above give 1.14, and 0x5F0F here is
    // 24335, which matches the "1.14.24335" in STRINGS.
    EXPECT_EQ(pInfo->dwFileVersionLS, 0x5F0F0000u);
    EXPECT_EQ(pInfo->dwProductVersionMS, 0x0001000Eu);
    EXPECT_EQ(pInfo->dwProductVersionLS, 0x5F0F0000u);
    EXPECT_EQ(pInfo->dwFileFlagsMask, 0x0030003Fu);
    EXPECT_EQ(pInfo->dwFileFlags, DWORD(VS_FF_PRERELEASE | VS_FF_PRIVATEBUILD));
    EXPECT_EQ(pInfo->dwFileOS, 0x00010001u);
    EXPECT_EQ(pInfo->dwFileType, DWORD(VFT_DLL));
    EXPECT_EQ(pInfo->dwFileSubtype, 0u);
    EXPECT_EQ(pInfo->dwFileDateMS, 0u);
    EXPECT_EQ(pInfo->dwFileDateLS, 0u);
}

TEST(VersionResource, TranslationAndStrings)
{
    std::vector<BYTE> block = ReadVersionInfo();
    ASSERT_FALSE(block.empty());
    WORD *pTranslation = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void **>(&pTranslation), &cb));
    // Four bytes are a single language and code page pair; its two words, in hex, form the
    // 040904e4 table name queried below.
    ASSERT_EQ(cb, 4u);
    EXPECT_EQ(pTranslation[0], 0x0409);
    EXPECT_EQ(pTranslation[1], 0x04E4);

    for (const Expected &e : STRINGS)
    {
        SCOPED_TRACE(e.key);
        const std::string query = std::string("\\StringFileInfo\\040904e4\\") + e.key;
        char *psz = nullptr;
        UINT cch = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void **>(&psz), &cch));
        EXPECT_STREQ(psz ? psz : "", e.value);
    }
}

// One node of the stored block: length, value length, type, key, then value and children, each
// aligned to 32 bits.
struct VersionNode
{
    const BYTE *p;
    // Counts bytes for the node with its children, but not the padding that follows it, so a walk
    // to the next sibling must round it up.
    WORD Length() const { return *reinterpret_cast<const WORD *>(p); }
    const WCHAR *Key() const { return reinterpret_cast<const WCHAR *>(p + 6); }
    const BYTE *AfterKey() const
    {
        // The three leading WORDs take 6 bytes, then comes the key with its terminator. For
        // "FileVersion" that is 6 + 12 * 2 = 30, rounded up to 32.
        size_t off = 6 + (wcslen(Key()) + 1) * sizeof(WCHAR);
        return p + ((off + 3) & ~size_t(3));
    }
    WORD ValueLength() const { return reinterpret_cast<const WORD *>(p)[1]; }
    WORD Type() const { return reinterpret_cast<const WORD *>(p)[2]; }
    const BYTE *Children() const
    {
        // Text nodes (type 1) count their value in WCHARs, others in bytes: a length of 11 means
        // 22 bytes for text.
        const size_t cbValue = Type() == 1 ? ValueLength() * sizeof(WCHAR) : ValueLength();
        const BYTE *q = AfterKey() + cbValue;
        return p + ((size_t(q - p) + 3) & ~size_t(3));
    }
    const BYTE *End() const { return p + Length(); }
};

// Keeps only the low byte of each character, which is enough for the ASCII keys compared here.
std::string Narrow(const WCHAR *pwsz)
{
    std::string s;
    for (; *pwsz; ++pwsz)
        s += char(*pwsz);
    return s;
}

TEST(VersionResource, StringKeysInTheirOrder)
{
    std::vector<BYTE> block = ReadVersionInfo();
    ASSERT_GE(block.size(), 6u);
    VersionNode root{block.data()};
    ASSERT_EQ(Narrow(root.Key()), "VS_VERSION_INFO");
    std::vector<std::string> keys;
    for (const BYTE *p = root.Children(); p < root.End();)
    {
        VersionNode child{p};
        // A zero length would leave p where it is and loop forever.
        if (child.Length() == 0)
            break;
        if (Narrow(child.Key()) == "StringFileInfo")
        {
            // Reads only the first string table under this node.
            VersionNode table{child.Children()};
            EXPECT_EQ(Narrow(table.Key()), "040904e4");
            for (const BYTE *q = table.Children(); q < table.End();)
            {
                VersionNode entry{q};
                if (entry.Length() == 0)
                    break;
                keys.push_back(Narrow(entry.Key()));
                // Steps over the padding to the next entry: a length of 30 advances by 32.
                q += (entry.Length() + 3) & ~3u;
            }
        }
        p += (child.Length() + 3) & ~3u;
    }
    std::vector<std::string> expected;
    for (const Expected &e : STRINGS)
        expected.push_back(e.key);
    // Comparing whole vectors also catches extra or reordered keys, which lookups by name cannot
    // show.
    EXPECT_EQ(keys, expected);
}
} // namespace
