// The names by which .cpg files and language bytes declare code pages.

#include <gtest/gtest.h>

#include "converter/DbfTextDecoder.h"
#include "platform/fdo/FdoStringUtility.h"

TEST(DbfTextDecoder, DeclaredCodePagesTakeTheirIconvNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1252", "CP1252"},
        {"ANSI 1252", "CP1252"},
        {"windows-1251", "CP1251"},
        {"OEM 850", "CP850"},
        {"cp437", "CP437"},
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"65001", "UTF-8"},
        {"88591", "ISO-8859-1"},
        {"ISO 8859-15", "ISO-8859-15"},
        {"iso-8859-2", "ISO-8859-2"},
        {"28595", "ISO-8859-5"},
        {"LDID/87", "CP1252"},
        {"LDID/38", "CP866"},
        {"LDID/201", "CP1251"},
        {"LDID/255", ""},
        {"LDID/x", ""},
        {"Big5", "Big5"},
        {"", ""},
    };
    for (const auto& [declared, name] : cases)
        EXPECT_EQ(DbfTextDecoder::IconvName(declared), name) << declared;
}

TEST(DbfTextDecoder, UnknownCodePagesAndBrokenBytesStillGiveText)
{
    DbfTextDecoder unknown("NO-SUCH-PAGE");
    EXPECT_EQ(unknown.CodePage(), "UTF-8");
    EXPECT_EQ(unknown.Decode("K\xC3\xB6ln"), u"K\u00F6ln");
    DbfTextDecoder sjis("SHIFT_JIS");
    // A byte that starts no character, and a lead byte without its second byte.
    EXPECT_EQ(sjis.Decode("a\xFF"
                          "b\x82"),
              u"a\uFFFDb\uFFFD");
    EXPECT_EQ(sjis.Decode(nullptr), u"");
    EXPECT_EQ(sjis.DamagedTexts(), 1u);
    DbfTextDecoder latin("CP1252");
    const std::string longText(5000, '\xE9');
    EXPECT_EQ(latin.Decode(longText.c_str()), std::u16string(5000, u'\u00E9'));
}

// The test that chooses UTF-8 for a table that declares no code page.
TEST(DbfTextDecoder, OnlyWellFormedUtf8CountsAsUtf8)
{
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xC3", false},              // cut before its second byte
        {"\xC3(", false},             // a second byte that continues nothing
        {"\xC0\x80", false},          // an overlong form of NUL
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"Z\xFCrich", false},         // Windows-1252
    };
    for (const auto& [text, utf8] : cases)
        EXPECT_EQ(DbfTextDecoder::IsUtf8(text.data(), text.size()), utf8) << text;
}
