/*
 * Checks the small text readers and byte-swapping helpers that work on memory alone, so no files
 * are involved. The readers share one convention: they take a cursor by reference, move it past
 * what they used and return false when there is nothing usable. Most checks are tables that pair
 * an input with the expected value and cursor movement.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imbra/codec/ByteOrder.h"
#include "imbra/codec/CompanionText.h"

namespace {

// The result points past the whole run of CR and LF characters, so blank lines disappear. A text
// that ends in a line end gives a pointer to its terminator, offset 3 for "12\n"; null means that
// no line end was found.
TEST(CompanionText, NextTextLineSkipsRunsOfLineEnds)
{
    struct Case {
        const char* text;
        int offset;  // -1: null
    };
    const Case cases[] = {{"12\n34", 3},   {"12\r\n\r\n34", 6}, {"12\r34", 3},
                          {"12\n", 3},     {"1234", -1},        {"", -1},
                          {"\n\n\nx", 3}};
    for (const Case& c : cases) {
        const char* next = nextTextLine(c.text);
        if (c.offset < 0)
            EXPECT_EQ(next, nullptr) << c.text;
        else
            EXPECT_EQ(next, c.text + c.offset) << c.text;
    }
    EXPECT_EQ(nextTextLine(nullptr), nullptr);
}

// Unlike nextTextLine, this reader reports a blank line as an empty one, hence the "||" in the
// result.
TEST(CompanionText, ReadTextLineDropsCarriageReturnsAndCutsLongLines)
{
    const char* text = "ab\r\ncd\n\nlonger line\nlast";
    const char* cursor = text;
    // Room for seven characters and the terminator: "longer line" becomes "longer " and the rest
    // of that line is dropped, not returned as a line of its own.
    char line[8];
    // The filler makes a missing terminator show up in the collected text.
    std::memset(line, 'z', sizeof line);
    std::string lines;
    while (readTextLine(cursor, line, sizeof line))
        lines += std::string(line) + "|";
    EXPECT_EQ(lines, "ab|cd||longer |last|");
    EXPECT_EQ(*cursor, '\0');

    const char* none = nullptr;
    EXPECT_FALSE(readTextLine(none, line, sizeof line));
}

TEST(CompanionText, ReadTextDoubleIsLocaleFreeAndFinite)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
        int consumed;
    };
    // Leading white space, line ends included, counts as consumed: two blanks and "12.5" make 6.
    // Reading stops at the first character that cannot continue the number, so "1,5" gives 1
    // whatever the locale's decimal sign.
    const Case cases[] = {{"  12.5xyz", true, 12.5, 6},   {"+3e2", true, 300.0, 4},
                          {"-0.25\n", true, -0.25, 5},    {"\n\t7", true, 7.0, 3},
                          {"1,5", true, 1.0, 1},          {"abc", false, 0, 0},
                          {"inf", false, 0, 0},           {"nan", false, 0, 0},
                          {"1e400", false, 0, 0},         {"+-1", false, 0, 0},
                          {"", false, 0, 0}};
    for (const Case& c : cases) {
        const char* cursor = c.text;
        double value = -99;
        EXPECT_EQ(readTextDouble(cursor, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(cursor, c.text + c.consumed) << c.text;
        } else {
            // A failed read leaves the cursor where it was, so the caller can try something else
            // there.
            EXPECT_EQ(cursor, c.text) << c.text;
        }
    }
}

TEST(CompanionText, ReadTextIntegerStaysInsideTheIntRange)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
        int consumed;
    };
    // Both ends of the int range are accepted and one step beyond is refused. The lowest value is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal. "12.5" gives 12
    // and stops at the point.
    const Case cases[] = {{" 640x", true, 640, 4},
                          {"\n-12", true, -12, 4},
                          {"+7", true, 7, 2},
                          {"2147483647", true, 2147483647, 10},
                          {"-2147483648", true, -2147483647 - 1, 11},
                          {"2147483648", false, 0, 0},
                          {"-2147483649", false, 0, 0},
                          {"99999999999999999999999", false, 0, 0},
                          {"12.5", true, 12, 2},
                          {"- 3", false, 0, 0},
                          {"x1", false, 0, 0},
                          {"", false, 0, 0}};
    for (const Case& c : cases) {
        const char* cursor = c.text;
        int value = -99;
        EXPECT_EQ(readTextInteger(cursor, value), c.ok) << c.text;
        // On failure the caller's value stays untouched, here at -99.
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
        EXPECT_EQ(cursor, c.text + c.consumed) << c.text;
    }
}

TEST(CompanionText, ReadTextWordKeepsWhatFitsAndPassesTheRest)
{
    const char* text = "  first\tsecond-word\n";
    const char* cursor = text;
    // Holds six characters and the terminator, so "second-word" is kept as "second".
    char word[7];
    ASSERT_TRUE(readTextWord(cursor, word, sizeof word));
    EXPECT_STREQ(word, "first");
    ASSERT_TRUE(readTextWord(cursor, word, sizeof word));
    EXPECT_STREQ(word, "second");          // cut to its room
    EXPECT_EQ(*cursor, '\n');              // past the whole word
    EXPECT_FALSE(readTextWord(cursor, word, sizeof word));
    // The failed call above must not clear the word read before it.
    EXPECT_STREQ(word, "second");
    const char* none = nullptr;
    EXPECT_FALSE(readTextWord(none, word, sizeof word));
}

TEST(ByteOrderHelpers, SwapValuesInPlace)
{
    EXPECT_EQ(swapInt32(0x11223344), 0x44332211);
    EXPECT_EQ(swapInt16(0x7AB11234), 0x7AB13412);  // upper half kept
    short shorts[2] = {0x0102, 0x0304};
    swapInt16s(shorts, 2);
    EXPECT_EQ(shorts[0], 0x0201);
    EXPECT_EQ(shorts[1], 0x0403);
    int ints[1] = {0x01020304};
    swapInt32s(ints, 1);
    EXPECT_EQ(ints[0], 0x04030201);
    double d = 1.0;
    // Swapping twice must restore the value; the number between the two calls is not looked at, as
    // its bytes need not form a meaningful double.
    swapDoubles(&d, 1);
    swapDoubles(&d, 1);
    EXPECT_EQ(d, 1.0);
}

TEST(ByteOrderHelpers, SwapRecordFollowsItsLayout)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    char* cursor = reinterpret_cast<char*>(bytes);
    // A 16-bit value, a skipped byte, then twice a group of a skipped byte and
    // a 32-bit value: 2 + 1 + 2 x 5 = 13 bytes.
    ASSERT_TRUE(swapRecord("s1c2(cl)", 1, cursor));
    EXPECT_EQ(cursor, reinterpret_cast<char*>(bytes) + 13);
    // Bytes 0 and 1 change places, 2 and 3 stay, 4 to 7 are reversed, 8 stays and 9 to 12 are
    // reversed.
    const unsigned char expected[13] = {1, 0, 2, 3, 7, 6, 5, 4, 8, 12, 11, 10, 9};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

    // Malformed layouts swap nothing.
    for (const char* layout : {"sx", "(s", "s)", "2", "9999999999s"}) {
        unsigned char before[4] = {1, 2, 3, 4}, data[4] = {1, 2, 3, 4};
        char* c = reinterpret_cast<char*>(data);
        // "sx" starts with a valid item, yet its two bytes must stay as they are: a layout that
        // fails anywhere changes nothing.
        EXPECT_FALSE(swapRecord(layout, 1, c)) << layout;
        EXPECT_EQ(std::memcmp(before, data, 4), 0) << layout;
    }

    // The companion resource record: 208 bytes; too short a buffer is refused.
    char record[208] = {1, 2};
    EXPECT_TRUE(swapRecordByType(record, 208, 2));
    // The record starts with a 16-bit value, so bytes 1, 2 become 2, 1.
    EXPECT_EQ(record[0], 2);
    EXPECT_FALSE(swapRecordByType(record, 207, 2));
    EXPECT_TRUE(swapRecordByType(record, 0, 1));   // no layout
    EXPECT_TRUE(swapRecordByType(record, 0, 25));  // unknown type: left alone
}

} // namespace
