/*
 * Checks the path from a message id to finished text: table lookup, loading as UTF-16, and filling
 * numbered placeholders. The loaders answer from the tables unless a provider is installed, in
 * which case the id and the stored library path go to the provider and its answer is final.
 * Providers and the path are set through free functions and stay in force between calls, so the
 * test that sets them also clears them. The helpers wide and textOf convert between plain UTF-16
 * strings and the buffers the loaders and the formatter use.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imbra/codec/EpsgTables.h"
#include "imbra/core/TextConversion.h"
#include "platform/messages/FormatString.h"
#include "platform/messages/MessageStrings.h"
#include "platform/messages/MessageTable.h"

using namespace Imbra;

namespace {

std::u16string textOf(const StringBuffer& b) { return utf16Text(b); }

// Adds a terminating zero unit that counts towards the buffer's length: "abc" becomes four units,
// or 8 bytes.
StringBuffer wide(const std::u16string& text)
{
    std::u16string units = text;
    units.push_back(u'\0');
    return StringBuffer(static_cast<int>(units.size() * 2), reinterpret_cast<const unsigned char*>(units.data()),
                        StringBuffer::Utf16Text);
}

class RecordingProvider : public PropertyStringProviderInterface {
public:
    explicit RecordingProvider(bool answer) : answer_(answer) {}
    // Writes a text even when it is going to answer false, so a test can tell that the returned
    // value, and not the content of out, decides the loader's result.
    bool getString(const StringBuffer& libraryPath, int id, StringBuffer& out) override
    {
        path = textOf(libraryPath);
        pathType = libraryPath.characterType();
        lastId = id;
        out.assign(wide(u"from provider"));
        return answer_;
    }
    std::u16string path;
    int pathType = -1;
    int lastId = -1;

private:
    bool answer_;
};

} // namespace

TEST(MessageTable, TablesAreSortedWithDistinctNonEmptyTexts)
{
    // Round 0 checks the library table and round 1 the internal one. The set is made anew each
    // round, so a text may occur in both tables but not twice in one.
    for (int which = 0; which < 2; ++which) {
        int count = 0;
        const MessageEntry* entries = which ? internalMessages(count) : libraryMessages(count);
        std::set<std::string> texts;
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(entries[i].id);
            // The comparison is strict, so it excludes duplicate ids as well as ids out of order.
            if (i > 0) {
                EXPECT_LT(entries[i - 1].id, entries[i].id);
            }
            // This must stop the test on a null pointer, because the insertion below builds a
            // std::string from the text.
            ASSERT_NE(entries[i].text, nullptr);
            EXPECT_STRNE(entries[i].text, "");
            EXPECT_TRUE(texts.insert(entries[i].text).second) << "text used twice: " << entries[i].text;
            // Both sides are character pointers, so this compares addresses: the lookup must
            // return this very entry's text and not merely an equal one.
            EXPECT_EQ(which ? internalMessageText(entries[i].id) : libraryMessageText(entries[i].id), entries[i].text);
        }
    }
}

TEST(MessageTable, EveryStatePlaneZoneHasItsOwnName)
{
    std::set<std::string> names;
    for (int index = 1; index <= 138; ++index) {
        const char* text = libraryMessageText(zoneMessageId(index));
        ASSERT_NE(text, nullptr) << index;
        // Duplicates collapse in the set, so a final size of 138 proves that all the names differ.
        names.insert(text);
    }
    EXPECT_EQ(names.size(), 138u);
    int code = 0;
    // One index is checked against both its code and its name, which would catch the two tables
    // slipping against each other.
    ASSERT_TRUE(statePlaneZoneCode(78, code));
    EXPECT_EQ(code, 2500);
    EXPECT_STREQ(libraryMessageText(zoneMessageId(78)), "Montana");
}

TEST(MessageStrings, LoadersAnswerFromTheTableAsUtf16)
{
    StringBuffer out;
    ASSERT_TRUE(loadResourceString(15121, out));
    EXPECT_EQ(out.characterType(), StringBuffer::Utf16Text);
    EXPECT_EQ(textOf(out), utf8ToUtf16(libraryMessageText(15121)));
    // The length is in bytes and includes the terminator: two per unit plus two.
    EXPECT_EQ(out.length(), static_cast<int>(textOf(out).size() * 2 + 2));

    // An unknown id is still a success and gives an empty text, whose length of 2 is the
    // terminator alone.
    ASSERT_TRUE(loadResourceString(1, out));          // an id without a text
    EXPECT_EQ(out.length(), 2);
    EXPECT_TRUE(out.isEmpty());
    ASSERT_TRUE(loadInternalResourceString(15121, out));   // the other table
    EXPECT_EQ(out.characterType(), StringBuffer::Utf16Text);
}

TEST(MessageStrings, AnInstalledProviderAnswersWithTheLoadersPath)
{
    RecordingProvider refusing(false), answering(true);
    setPropertyStringProvider(&refusing);
    setResourceLibraryPath(u"/opt/messages/library.res");
    StringBuffer out;
    EXPECT_FALSE(loadResourceString(15121, out));      // the provider's answer, not the table's
    EXPECT_EQ(refusing.lastId, 15121);
    EXPECT_EQ(refusing.path, u"/opt/messages/library.res");
    EXPECT_EQ(refusing.pathType, StringBuffer::Utf16Text);

    // The internal loader has a provider of its own. It receives an empty path although the
    // library path is set at this point.
    setInternalPropertyStringProvider(&answering);
    EXPECT_TRUE(loadInternalResourceString(23100, out));
    EXPECT_EQ(textOf(out), u"from provider");
    EXPECT_EQ(answering.path, u"");

    // 2047 units is the longest path accepted. One more is not cut short but clears the path, so
    // the provider sees an empty one and not the earlier value.
    const std::u16string tooLong(2048, u'a');
    setResourceLibraryPath(tooLong.c_str());           // refused: the path becomes empty
    loadResourceString(5, out);
    EXPECT_EQ(refusing.path, u"");
    const std::u16string longest(2047, u'b');
    setResourceLibraryPath(longest.c_str());
    loadResourceString(5, out);
    EXPECT_EQ(refusing.path, longest);

    // Both providers are locals of this test, so they must be uninstalled before it returns;
    // otherwise later loads would call destroyed objects. The load that follows shows the table
    // answering again.
    setPropertyStringProvider(nullptr);
    setInternalPropertyStringProvider(nullptr);
    setResourceLibraryPath(nullptr);
    EXPECT_TRUE(loadResourceString(15121, out));
    EXPECT_EQ(textOf(out), utf8ToUtf16(libraryMessageText(15121)));
}

TEST(FormatString, FillsNumberedPlaceholders)
{
    struct Case {
        std::u16string text;
        int n;
        int kind;        // 0 int (5, or value), 1 unsigned 7, 2 double 2.5, 3 text "abc", 4 unsigned short 65535
        std::u16string expected;
        bool accepted;
        int value = 5;
    } cases[] = {
        {u"%1", 1, 3, u"abc", true},
        {u"[%1!d!]", 1, 0, u"[5]", true},
        {u"[%1!05d!]", 1, 0, u"[00005]", true},
        {u"%1!x! %1", 1, 0, u"ff %1", true, 255},                 // only the first occurrence
        {u"%1!u!", 1, 0, u"4294967295", true, -1},               // -1 read as unsigned
        {u"%1!lu!", 1, 1, u"7", true},                       // length modifiers do not matter
        {u"%1!I64d!", 1, 0, u"5", true},
        {u"%1!.2f! m", 1, 2, u"2.50 m", true},
        {u"%1", 1, 2, u"2.5", true},
        {u"%1", 1, 0, u"5", true},                           // a bare number is not read as a text
        {u"%1", 1, 4, u"65535", true},
        {u"%1!-5s!|", 1, 3, u"abc  |", true},
        {u"%1!5.2s!|", 1, 3, u"   ab|", true},
        {u"%12 and %1", 1, 3, u"%12 and abc", true},         // "%1" is not the start of "%12"
        {u"only %12", 1, 3, u"only %12", false},
        {u"no three", 3, 3, u"no three", false},
        {u"%1!s!", 1, 0, u"%1!s!", false},                   // a text conversion for a number
        {u"%1!d!", 1, 3, u"%1!d!", false},                   // a number conversion for a text
        {u"%1!n!", 1, 0, u"%1!n!", false},
        {u"%1!d", 1, 0, u"%1!d", false},                     // no closing '!'
        {u"%1!*d!", 1, 0, u"%1!*d!", false},
        {u"%1!99999d!", 1, 0, u"%1!99999d!", false},         // would not fit any scratch text
        {u"%1!" + std::u16string(130, u'0') + u"d!", 1, 0, u"%1!" + std::u16string(130, u'0') + u"d!", false},
    };
    // Each case gets a new FormatString, so no earlier replacement carries over. In the refused
    // cases the expected text equals the input, because a rejected argument must leave the text
    // untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.text));
        FormatString f;
        ASSERT_TRUE(f.setText(wide(c.text)));
        bool accepted = false;
        switch (c.kind) {
        case 0: accepted = f.setArgument(c.n, c.value); break;
        case 1: accepted = f.setArgument(c.n, 7u); break;
        case 2: accepted = f.setArgument(c.n, 2.5); break;
        case 3: accepted = f.setArgument(c.n, u"abc"); break;
        // The cast selects the unsigned short overload, as a plain 65535 is an int. The value has
        // all 16 bits set and would print as -1 if it were read as signed.
        case 4: accepted = f.setArgument(c.n, static_cast<unsigned short>(65535)); break;
        }
        EXPECT_EQ(accepted, c.accepted);
        StringBuffer out;
        ASSERT_TRUE(f.getText(out));
        EXPECT_EQ(out.characterType(), StringBuffer::Utf16Text);
        EXPECT_EQ(utf16ToUtf8(textOf(out)), utf16ToUtf8(c.expected));
    }
}

TEST(FormatString, JoinsTwoTextsAndNeedsAText)
{
    FormatString f;
    StringBuffer out;
    // Before a text is set, both reading and filling fail, and an empty buffer is not accepted as
    // a text.
    EXPECT_FALSE(f.getText(out));
    EXPECT_FALSE(f.setArgument(1, 5));
    EXPECT_FALSE(f.setText(StringBuffer()));
    ASSERT_TRUE(f.setText(AsciiStringBuffer("%1!s! %2!s!")));      // byte texts are taken as well
    // Argument 2 is filled before argument 1, so the order of the calls does not matter.
    EXPECT_TRUE(f.setArgument(2, wide(u"zone 33")));
    EXPECT_TRUE(f.setArgument(1, wide(u"WGS84")));
    // The cast gives the null pointer a definite text type, so that the text overload is chosen.
    // The refusal leaves the arguments already filled in place.
    EXPECT_FALSE(f.setArgument(1, static_cast<const char16_t*>(nullptr)));
    ASSERT_TRUE(f.getText(out));
    EXPECT_EQ(textOf(out), u"WGS84 zone 33");
    // The joined text has 13 characters; with the terminator that is 14 units, or 28 bytes.
    EXPECT_EQ(out.length(), static_cast<int>((13 + 1) * 2));
}
