/*
 * Checks the byte buffer that carries typed text, the file specifier built on it, and the
 * conversion and path helpers that take or fill such buffers. Lengths are in bytes and normally
 * count the terminator, so expected values below are one character larger than the visible text. A
 * buffer with no data differs from one holding only a terminator, and equality, emptiness and
 * conversion each treat that difference in their own way. Later tests lean on rules set by earlier
 * ones, above all that equality also compares the character type.
 */
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/core/TextConversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Imbra::AsciiStringBuffer;
using Imbra::FileSpecifier;
using Imbra::StringBuffer;

const unsigned char* bytes(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

// Two bytes for each UTF-16 unit plus a two-byte terminator, so u"map" gives 8. An empty string
// still gives 2 bytes, hence a buffer with data, unlike a default one.
StringBuffer utf16(const std::u16string& text)
{
    return StringBuffer(static_cast<int>(2 * (text.size() + 1)),
                        reinterpret_cast<const unsigned char*>(text.c_str()), StringBuffer::Utf16Text);
}

TEST(StringBufferTest, ConstructionKeepsDataNullExactlyWhenEmpty)
{
    StringBuffer none;
    EXPECT_EQ(none.length(), 0);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.characterType(), StringBuffer::Utf16Text);
    EXPECT_TRUE(none.isEmpty());

    StringBuffer zeroLength(0, StringBuffer::Utf8Text);
    EXPECT_EQ(zeroLength.data(), nullptr);
    EXPECT_TRUE(zeroLength.isEmpty());

    // A negative length counts as zero, and the source bytes are ignored.
    StringBuffer negative(-5, bytes("abc"), StringBuffer::AnsiText);
    EXPECT_EQ(negative.length(), 0);
    EXPECT_EQ(negative.data(), nullptr);

    // isEmpty looks at the contents, not the length: six zero bytes are allocated and still read
    // as empty text.
    StringBuffer zeros(6, StringBuffer::Utf16Text);
    ASSERT_NE(zeros.data(), nullptr);
    EXPECT_EQ(zeros.length(), 6);
    EXPECT_TRUE(zeros.isEmpty());

    StringBuffer text(4, bytes("abc"), StringBuffer::Utf8Text);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "abc");
}

TEST(StringBufferTest, CopiesAreDeepAndSelfAssignmentKeepsContents)
{
    char source[] = "path";
    StringBuffer a(5, bytes(source), StringBuffer::AnsiText);
    // Changing the source afterwards shows whether the buffer kept its own bytes or only the
    // pointer.
    source[0] = 'X';
    EXPECT_EQ(a.data()[0], 'p');  // the constructor copied

    StringBuffer b(a);
    StringBuffer c;
    c = a;
    EXPECT_NE(b.data(), a.data());
    EXPECT_NE(c.data(), a.data());
    EXPECT_TRUE(b == a);
    EXPECT_TRUE(c == a);

    // Both forms of self-assignment must leave the five bytes, four letters and the terminator, as
    // they were.
    a.assign(a);
    a = a;
    EXPECT_EQ(a.length(), 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.data()), "path");

    // Setting from the buffer's own bytes must not read freed memory.
    a.set(3, a.data(), StringBuffer::Utf8Text);
    EXPECT_EQ(a.length(), 3);
    // The three bytes kept have no terminator, so they are compared by count and not as a C
    // string.
    EXPECT_EQ(std::memcmp(a.data(), "pat", 3), 0);
    EXPECT_EQ(a.characterType(), StringBuffer::Utf8Text);

    // A null source with a positive length keeps that length, and the contents read as empty.
    a.set(4, nullptr, StringBuffer::AnsiText);
    EXPECT_EQ(a.length(), 4);
    EXPECT_TRUE(a.isEmpty());
}

TEST(StringBufferTest, EqualityNeedsDataTypeLengthAndBytes)
{
    StringBuffer a, b;
    EXPECT_FALSE(a == b);  // two empty buffers are not equal
    EXPECT_TRUE(a != b);

    // These are empty as text but hold a terminator each, so there is data to compare and they are
    // equal, unlike the two default buffers above.
    StringBuffer t1 = utf16(u""), t2 = utf16(u"");
    EXPECT_TRUE(t1.isEmpty());
    EXPECT_TRUE(t1 == t2);
    EXPECT_FALSE(t1 != t2);

    // Each of the next three differs from this one in a single respect: the type, the length, or
    // the last letter. One difference is enough to make buffers unequal.
    StringBuffer ansi(4, bytes("abc"), StringBuffer::AnsiText);
    StringBuffer utf8(4, bytes("abc"), StringBuffer::Utf8Text);
    StringBuffer shorter(3, bytes("abc"), StringBuffer::AnsiText);
    StringBuffer other(4, bytes("abd"), StringBuffer::AnsiText);
    EXPECT_TRUE(ansi != utf8);
    EXPECT_TRUE(ansi != shorter);
    EXPECT_TRUE(ansi != other);
    EXPECT_TRUE(ansi == StringBuffer(ansi));
}

TEST(StringBufferTest, ByteLengthOfCountsTheTerminator)
{
    // Byte types give 3 + 1 = 4, and the two 16-bit types give 2 * (3 + 1) = 8. A type value
    // outside the known ones gives 0 instead of reading the text.
    EXPECT_EQ(StringBuffer::byteLengthOf("abc", StringBuffer::AnsiText), 4);
    EXPECT_EQ(StringBuffer::byteLengthOf("abc", StringBuffer::Utf8Text), 4);
    EXPECT_EQ(StringBuffer::byteLengthOf("abc", StringBuffer::MultibyteText), 4);
    EXPECT_EQ(StringBuffer::byteLengthOf(u"abc", StringBuffer::Utf16Text), 8);
    EXPECT_EQ(StringBuffer::byteLengthOf(u"abc", StringBuffer::WideText), 8);
    EXPECT_EQ(StringBuffer::byteLengthOf("abc", static_cast<StringBuffer::CharacterType>(7)), 0);
    EXPECT_EQ(StringBuffer::defaultCharacterType(), StringBuffer::Utf16Text);
}

TEST(StringBufferTest, AsciiBufferHoldsTheCStringAndItsTerminator)
{
    // Even without text this buffer holds a terminator, so its length is 1 where a default
    // StringBuffer has 0.
    AsciiStringBuffer none;
    EXPECT_EQ(none.length(), 1);
    EXPECT_EQ(none.characterType(), StringBuffer::AnsiText);

    AsciiStringBuffer empty("");
    EXPECT_EQ(empty.length(), 1);
    ASSERT_NE(empty.data(), nullptr);
    EXPECT_EQ(empty.data()[0], 0);

    AsciiStringBuffer text("Invalid Page Volume");
    // Nineteen characters and the terminator.
    EXPECT_EQ(text.length(), 20);
    text.setString("ab");
    EXPECT_EQ(text.length(), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "ab");
}

TEST(StringBufferTest, PathsEqualComparesByTextFamily)
{
    // Byte types compare with one another by their text, so UTF-8, ANSI and multibyte buffers can
    // match. A byte buffer never matches the UTF-16 one here, even for the same path.
    StringBuffer utf8(7, bytes("/a/b.c"), StringBuffer::Utf8Text);
    StringBuffer ansi(7, bytes("/a/b.c"), StringBuffer::AnsiText);
    // A longer buffer whose text ends at the same terminator is the same path.
    StringBuffer padded(9, bytes("/a/b.c\0\0"), StringBuffer::MultibyteText);
    StringBuffer wide = utf16(u"/a/b.c");
    StringBuffer widePadded(20, nullptr, StringBuffer::Utf16Text);
    widePadded.set(wide.length(), wide.data(), StringBuffer::Utf16Text);

    EXPECT_TRUE(Imbra::pathsEqual(utf8, ansi));
    EXPECT_TRUE(Imbra::pathsEqual(utf8, padded));
    EXPECT_TRUE(Imbra::pathsEqual(wide, widePadded));
    EXPECT_FALSE(Imbra::pathsEqual(utf8, wide));
    // The comparison is case-sensitive.
    EXPECT_FALSE(Imbra::pathsEqual(wide, utf16(u"/a/b.C")));
    // The same bytes labelled WideText do not match Utf16Text.
    StringBuffer wideType3(wide.length(), wide.data(), StringBuffer::WideText);
    EXPECT_FALSE(Imbra::pathsEqual(wide, wideType3));
}

TEST(StringBufferTest, SplitAndMakePath)
{
    // The directory keeps its trailing slash and the extension its dot. Only the last dot of the
    // file name starts the extension, so "sheet.tar.gz" splits into "sheet.tar" and ".gz", while
    // the dot in "/data.d/sheet" belongs to the directory.
    struct Case {
        const char16_t* path;
        const char16_t* directory;
        const char16_t* name;
        const char16_t* extension;
    } cases[] = {
        {u"/data/maps/sheet.tif", u"/data/maps/", u"sheet", u".tif"},
        {u"sheet.tar.gz", u"", u"sheet.tar", u".gz"},
        {u"/data.d/sheet", u"/data.d/", u"sheet", u""},
        {u"/", u"/", u"", u""},
        {u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        char16_t drive[3], directory[256], name[256], extension[257];
        ASSERT_TRUE(Imbra::splitPath(c.path, drive, directory, name, extension));
        EXPECT_EQ(std::u16string(drive), u"");
        EXPECT_EQ(std::u16string(directory), c.directory);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(extension), c.extension);

        // Joining the split parts must give back the original path exactly, including "/" and the
        // empty path.
        char16_t joined[600];
        ASSERT_TRUE(Imbra::makePath(600, joined, drive, directory, name, extension));
        EXPECT_EQ(std::u16string(joined), c.path);
    }

    char16_t name[256];
    // A null output is skipped, so a caller can ask for the name alone.
    EXPECT_TRUE(Imbra::splitPath(u"/x/only.name", nullptr, nullptr, name, nullptr));
    EXPECT_EQ(std::u16string(name), u"only");

    // A file name longer than its room fails and empties every output.
    std::u16string tooLong = u"/d/" + std::u16string(256, u'n') + u".ext";
    // The 256-letter name would need 257 units with its terminator. The outputs start with stale
    // text to show that even the directory, which would have fitted, is cleared on failure.
    char16_t directory[256] = u"stale", extension[257] = u"stale";
    name[0] = u's';
    EXPECT_FALSE(Imbra::splitPath(tooLong.c_str(), nullptr, directory, name, extension));
    EXPECT_EQ(directory[0], 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(extension[0], 0);

    // makePath supplies the slash after "/dir" and the dot before "tfw" when the parts lack them.
    // The result has 13 characters, so 14 units are the smallest room that works.
    char16_t joined[64];
    EXPECT_TRUE(Imbra::makePath(64, joined, u"", u"/dir", u"file", u"tfw"));
    EXPECT_EQ(std::u16string(joined), u"/dir/file.tfw");
    EXPECT_TRUE(Imbra::makePath(14, joined, u"", u"/dir", u"file", u"tfw"));  // exactly fits
    EXPECT_EQ(std::u16string(joined), u"/dir/file.tfw");
    // A path that does not fit is refused, never cut into another file's name.
    EXPECT_FALSE(Imbra::makePath(13, joined, u"", u"/dir", u"file", u"tfw"));
    // The buffer still held the path from the previous call; refusal empties it so that the old
    // path cannot be taken for the result.
    EXPECT_EQ(joined[0], 0);
    // No room at all and a null output both fail by return value.
    EXPECT_FALSE(Imbra::makePath(0, joined, u"", u"/dir", u"file", u"tfw"));
    EXPECT_FALSE(Imbra::makePath(64, nullptr, u"", u"/dir", u"file", u"tfw"));
}

TEST(FileSpecifierTest, EqualityAndCopies)
{
    // Unlike two default StringBuffers, two default specifiers are equal, although their paths
    // hold no text.
    FileSpecifier a, b;
    EXPECT_EQ(a.type(), FileSpecifier::Unspecified);
    EXPECT_TRUE(a == b);  // two default specifiers are equal
    EXPECT_FALSE(a != b);

    StringBuffer text = Imbra::utf16Buffer("/tmp/x.tif");
    FileSpecifier file(text, FileSpecifier::FilePath);
    // The same text under another specifier type is a different specifier.
    FileSpecifier description(text, FileSpecifier::StorageDescription);
    EXPECT_TRUE(file != description);

    FileSpecifier copy(file);
    EXPECT_TRUE(copy == file);
    // The copy owns its own path bytes.
    EXPECT_NE(copy.path().data(), file.path().data());
    FileSpecifier assigned;
    assigned = description;
    EXPECT_TRUE(assigned == description);
    assigned.assign(assigned);
    EXPECT_TRUE(assigned == description);

    assigned.set(Imbra::utf16Buffer("/tmp/y.tif"), FileSpecifier::FilePath);
    EXPECT_TRUE(assigned != file);
    FileSpecifier utf8(StringBuffer(11, reinterpret_cast<const unsigned char*>("/tmp/x.tif"),
                                    StringBuffer::Utf8Text),
                       FileSpecifier::FilePath);
    EXPECT_TRUE(utf8 != file);  // same path text in another character type
}

TEST(TextConversionTest, Utf8AndUtf16RoundTrip)
{
    // The literal is broken before "e" because a hex escape takes every hex digit that follows,
    // and "e" is one.
    const std::string text = "Stra\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x97\xba";  // sharp s, euro, non-BMP map
    std::u16string wide = Imbra::utf8ToUtf16(text);
    EXPECT_EQ(wide, u"Stra\u00dfe \u20ac \U0001F5FA");
    EXPECT_EQ(Imbra::utf16ToUtf8(wide), text);

    StringBuffer buffer = Imbra::utf16Buffer(text);
    EXPECT_EQ(buffer.characterType(), StringBuffer::Utf16Text);
    // The map sign takes two UTF-16 units, so the text has 11 units and the buffer 2 * 12 = 24
    // bytes.
    EXPECT_EQ(buffer.length(), static_cast<int>(2 * (wide.size() + 1)));
    EXPECT_EQ(Imbra::utf16Text(buffer), wide);
    EXPECT_EQ(Imbra::utf8Text(buffer), text);
}

TEST(TextConversionTest, MalformedInputBecomesReplacementCharacters)
{
    // Each malformed sequence here gives one replacement character however many bytes it has: the
    // four bytes above the Unicode range become a single U+FFFD.
    struct Case {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz"},                 // stray continuation byte
        {"a\xc3", u"a\uFFFD"},                   // truncated sequence
        {"\xc0\xaf", u"\uFFFD"},                 // overlong slash
        {"\xed\xa0\x80", u"\uFFFD"},             // encoded surrogate
        {"\xf4\x90\x80\x80", u"\uFFFD"},         // above U+10FFFF
        {"\xff", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Imbra::utf8ToUtf16(c.utf8), c.expected) << c.utf8;
    // A high surrogate without its partner is replaced too, and the "x" after it survives.
    EXPECT_EQ(Imbra::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xef\xbf\xbdx");
}

TEST(TextConversionTest, ConvertTextBufferFollowsTheTargetRules)
{
    StringBuffer wide = utf16(u"map");
    StringBuffer out;

    // Asking for ANSI from UTF-16 yields a buffer marked MultibyteText, so callers must not expect
    // the requested type back.
    Imbra::convertTextBuffer(wide, out, StringBuffer::AnsiText);
    EXPECT_EQ(out.characterType(), StringBuffer::MultibyteText);
    EXPECT_EQ(out.length(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "map");

    Imbra::convertTextBuffer(utf16(u"\u20ac"), out, StringBuffer::Utf8Text);
    EXPECT_EQ(out.characterType(), StringBuffer::Utf8Text);
    // The euro sign is one UTF-16 unit but three UTF-8 bytes, plus the terminator.
    EXPECT_EQ(out.length(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data()), "\xe2\x82\xac");

    StringBuffer back;
    Imbra::convertTextBuffer(out, back, StringBuffer::Utf16Text);
    EXPECT_TRUE(back == utf16(u"\u20ac"));

    // Sources that are not UTF-16 stay as they are for byte targets.
    StringBuffer ansi(4, bytes("abc"), StringBuffer::AnsiText);
    Imbra::convertTextBuffer(ansi, out, StringBuffer::Utf8Text);
    // Equality includes the type, so this also shows that the result is still marked ANSI and not
    // UTF-8.
    EXPECT_TRUE(out == ansi);
    Imbra::convertTextBuffer(ansi, out, StringBuffer::Utf16Text);
    EXPECT_TRUE(out == utf16(u"abc"));

    // An empty source is copied whatever the target.
    StringBuffer empty(2, StringBuffer::Utf16Text);
    Imbra::convertTextBuffer(empty, out, StringBuffer::Utf8Text);
    EXPECT_TRUE(out == empty);

    // Target 3 leaves the destination alone.
    StringBuffer kept = ansi;
    Imbra::convertTextBuffer(wide, kept, StringBuffer::WideText);
    EXPECT_TRUE(kept == ansi);
}

} // namespace
