// UTF-8 and UTF-16 conversions of the feature-data API stand-in.

#include <gtest/gtest.h>

#include "platform/fdo/FdoStringUtility.h"

TEST(FdoStringUtility, ConvertsBothWaysAndReplacesBrokenInput)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case roundTrips[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xc3\xa9 \xe2\x82\xac", u"caf\u00e9 \u20ac"},
        {"\xf0\x9f\x97\xba map", u"\U0001F5FA map"},   // outside the basic plane: a surrogate pair
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(FdoStringUtility::Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(FdoStringUtility::Utf16ToUtf8(c.utf16), c.utf8);
    }
    const Case broken[] = {
        {"a\xff" "b", u"a\uFFFDb"},             // a byte that starts nothing
        {"a\xc3", u"a\uFFFD"},                   // cut short at the end
        {"\xc0\xaf", u"\uFFFD"},                 // overlong form of '/'
        {"\xed\xa0\x80x", u"\uFFFDx"},           // an encoded surrogate
        {"\xe2\x82" "A", u"\uFFFDA"},            // cut short before an ASCII byte, which is kept
    };
    for (const Case& c : broken)
        EXPECT_EQ(FdoStringUtility::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(FdoStringUtility::Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xef\xbf\xbdx");
    EXPECT_EQ(FdoStringUtility::Utf8ToUtf16(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(FdoStringUtility::Utf16ToUtf8(static_cast<const FdoString*>(nullptr)), "");
}
