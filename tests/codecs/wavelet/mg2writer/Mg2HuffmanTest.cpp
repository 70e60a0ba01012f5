/*
 * Checks the Huffman tables and the code-block symbols the writer emits, partly against values
 * worked out by hand and partly by properties that must hold for the whole table. The table tests
 * go from counts or frequencies to codes, the symbol tests from coefficients to symbols and on to
 * stuffed bytes. Nothing is shared between tests apart from two small helpers, one that prints a
 * code as text and one that adds up code lengths.
 */
#include "Mg2CodeBlockCoder.h"
#include "Mg2Huffman.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mg2writer {
namespace {

// Walks from bit length-1 down to 0, so leading zeros stay visible: {0x2, 3} gives "010". A symbol
// without a code has length 0 and gives an empty string.
std::string bitString(const HuffmanCode& c)
{
    std::string s;
    for (int i = c.length - 1; i >= 0; --i)
        s += ((c.bits >> i) & 1) ? '1' : '0';
    return s;
}

TEST(Mg2Huffman, CountsOfTheLuminanceDcTableGiveItsCodes)
{
    HuffmanTable t;
    // One code of length 2, five of length 3, then one for each length 4 to 9, twelve in all.
    // After 00 the code becomes 1 and is shifted to 010; after 110 it becomes 7 and is shifted to
    // 1110.
    t.counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int v = 0; v <= 11; ++v)
        t.values.push_back(std::uint8_t(v));
    const std::vector<HuffmanCode> codes = codesInTableOrder(t);
    const char* expected[] = {"00",    "010",    "011",     "100",      "101",       "110",
                              "1110",  "11110",  "111110",  "1111110",  "11111110",  "111111110"};
    ASSERT_EQ(codes.size(), 12u);
    for (int v = 0; v <= 11; ++v)
        EXPECT_EQ(bitString(codes[std::size_t(v)]), expected[v]) << "symbol " << v;
    // Lookup by symbol value agrees with table order here because values[i] equals i.
    EXPECT_EQ(bitString(canonicalCodes(t)[11]), "111111110");
}

TEST(Mg2Huffman, CountsAndValuesThatDisagreeAreRefused)
{
    HuffmanTable t;
    // The counts promise two codes. One value runs out inside the assignment loop, while three
    // leave a value over after it, so the two throws come from different checks.
    t.counts[0] = 2;
    t.values = {1};
    EXPECT_THROW(codesInTableOrder(t), std::invalid_argument);
    t.values = {1, 2, 3};
    EXPECT_THROW(codesInTableOrder(t), std::invalid_argument);
}

// Kraft sum of the table's code lengths, in units of 2^-16.
std::uint64_t kraft(const HuffmanTable& t)
{
    // A code of length l takes up 2^(16 - l) of the 65536 units, so a length 1 code counts 32768.
    // A sum of exactly 65536 would leave no code free.
    std::uint64_t sum = 0;
    for (int l = 1; l <= 16; ++l)
        sum += std::uint64_t(t.counts[std::size_t(l - 1)]) << (16 - l);
    return sum;
}

TEST(Mg2Huffman, TablesFromFrequenciesArePrefixFreeWithoutTheAllOnesCode)
{
    struct Case {
        const char* name;
        std::array<std::uint64_t, 256> freq;
    };
    std::vector<Case> cases;
    // The reserved symbol pairs with symbol 200, so both get length 1 and the table is left with a
    // single one-bit code.
    Case one{"one symbol", {}};
    one.freq[200] = 7;
    cases.push_back(one);
    // Symbol 3 ties with the reserved symbol at frequency 1 and merges with it first, so symbol 9
    // gets length 1 and symbol 3 length 2. The Kraft sum is 32768 + 16384 = 49152.
    Case two{"two symbols", {}};
    two.freq[3] = 1;
    two.freq[9] = 1000;
    cases.push_back(two);
    // With the reserved symbol there are 257 leaves, one too many for 8 bits. Once the reserved
    // code is dropped, 255 codes of length 8 and one of length 9 remain, and 255 is the most a
    // count byte can hold.
    Case all{"256 equal", {}};
    all.freq.fill(5);
    cases.push_back(all);
    // Fibonacci frequencies force lengths past 16 before folding.
    Case fib{"fibonacci", {}};
    std::uint64_t a = 1, b = 1;
    for (int v = 0; v < 40; ++v) {
        fib.freq[std::size_t(v)] = a;
        const std::uint64_t c = a + b;
        a = b;
        b = c;
    }
    cases.push_back(fib);
    Case rnd{"random", {}};
    // The fixed seed makes the frequencies the same on every run. A draw may be 0, which is why
    // the test counts the used symbols instead of assuming 86.
    std::mt19937 gen(7);
    for (int v = 0; v < 256; v += 3)
        rnd.freq[std::size_t(v)] = gen() % 5000;
    cases.push_back(rnd);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HuffmanTable t = HuffmanTable::fromFrequencies(c.freq);
        std::size_t used = 0;
        for (std::uint64_t f : c.freq)
            used += f > 0;
        EXPECT_EQ(t.values.size(), used);
        // The sum must be strictly below 65536, since equality would mean the all-ones code had
        // been handed out.
        EXPECT_LT(kraft(t), 1u << 16) << "room must remain for the reserved all-ones code";
        const auto codes = canonicalCodes(t);
        for (std::size_t v = 0; v < 256; ++v) {
            EXPECT_EQ(codes[v].length > 0, c.freq[v] > 0);
            if (codes[v].length > 0) {
                EXPECT_NE(codes[v].bits, (1u << codes[v].length) - 1) << "all-ones code for " << v;
            }
        }
    }
    EXPECT_EQ(bitString(canonicalCodes(HuffmanTable::fromFrequencies(cases[0].freq))[200]), "0");
}

TEST(Mg2Huffman, MoreFrequentSymbolsNeverGetLongerCodes)
{
    std::array<std::uint64_t, 256> freq{};
    // Frequencies fall from 1000 for symbol 0 to 33 for symbol 203, spaced 7 apart so that unused
    // symbols lie between them.
    for (int v = 0; v < 30; ++v)
        freq[std::size_t(v * 7)] = std::uint64_t(1000 / (v + 1));
    const auto codes = canonicalCodes(HuffmanTable::fromFrequencies(freq));
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
            if (freq[std::size_t(i * 7)] > freq[std::size_t(j * 7)]) {
                EXPECT_LE(codes[std::size_t(i * 7)].length, codes[std::size_t(j * 7)].length);
            }
}

TEST(Mg2Symbols, ValuesAndRunsTakeTheirForms)
{
    // Each expected symbol is a triple: the Huffman symbol, the extra value and the number of
    // extra bits that follow the code.
    struct Case {
        std::vector<std::int32_t> values;
        SymbolPolicy policy;
        std::vector<Symbol> symbols;
    };
    SymbolPolicy plain, mirrored, wordsOnly, longRuns;
    // Mirrored words swap the two 16-bit forms and store the negated value: 300 becomes symbol 104
    // with 0xFED4, which is -300 in 16 bits.
    mirrored.mirroredWords = true;
    wordsOnly.shortValues = false;
    wordsOnly.byteValues = false;
    // With no short runs and no byte runs, even four zeros need the 16-bit run symbol 106.
    longRuns.maxShortRun = 0;
    longRuns.byteRuns = false;
    const std::vector<Case> cases = {
        {{20}, plain, {{200, 0, 0}}},
        {{-73, 75, 76, -74}, plain, {{107, 0, 0}, {255, 0, 0}, {101, 76, 8}, {102, 74, 8}}},
        {{255, -255, 256, -256}, plain, {{101, 255, 8}, {102, 255, 8}, {103, 256, 16}, {104, 256, 16}}},
        {{32767, -32767, 32768, -32768}, plain, {{103, 0x7FFF, 16}, {104, 0x7FFF, 16}, {104, 0x8000, 16}, {103, 0x8000, 16}}},
        {{300, -300, 32768}, mirrored, {{104, 0xFED4, 16}, {103, 0xFED4, 16}, {104, 0x8000, 16}}},
        {{5, -5}, wordsOnly, {{103, 5, 16}, {104, 5, 16}}},
        {{0, 0, 0, 7}, plain, {{3, 0, 0}, {187, 0, 0}}},
        {std::vector<std::int32_t>(100, 0), plain, {{100, 0, 0}}},
        {std::vector<std::int32_t>(101, 0), plain, {{105, 101, 8}}},
        {std::vector<std::int32_t>(256, 0), plain, {{106, 256, 16}}},
        {std::vector<std::int32_t>(65536, 0), plain, {{106, 65535, 16}, {1, 0, 0}}},
        {std::vector<std::int32_t>(4, 0), longRuns, {{106, 4, 16}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(symbolise(cases[i].values, cases[i].policy), cases[i].symbols);
        // Expanding must give the input back under each policy, so the choice of form never
        // changes the coefficients.
        EXPECT_EQ(expandSymbols(cases[i].symbols, cases[i].values.size()), cases[i].values);
    }
    // The magnitude 32768 still passes in both signs, as the cases above show; one more does not
    // fit a 16-bit word.
    EXPECT_THROW(symbolise({32769}), std::out_of_range);
    EXPECT_THROW(symbolise({-32769}), std::out_of_range);
}

TEST(Mg2Symbols, BitStreamIsStuffedAndPaddedWithOnes)
{
    // One symbol of code length 8 whose code is all ones is impossible in a
    // table, so build the codes by hand: 0xFF then 0x00 then a 3-bit tail.
    std::array<HuffmanCode, 256> codes{};
    codes[200] = HuffmanCode{0xFF, 8};
    codes[1] = HuffmanCode{0x00, 8};
    codes[2] = HuffmanCode{0x2, 3};
    // After the opening FF A3, the first code fills a byte with FF and draws a stuffed 00. The
    // last three bits 010 are padded with five ones to 01011111, which is 5F.
    EXPECT_EQ(encodeCodeBlock({{200, 0, 0}, {1, 0, 0}, {2, 0, 0}}, codes),
              (Bytes{0xFF, 0xA3, 0xFF, 0x00, 0x00, 0x5F}));
    // Padding that completes an FF byte is stuffed too: 1 bit "1" then seven 1s.
    codes[3] = HuffmanCode{0x1, 1};
    EXPECT_EQ(encodeCodeBlock({{3, 0, 0}}, codes), (Bytes{0xFF, 0xA3, 0xFF, 0x00}));
    // Extra bits follow the code, most significant first.
    codes[101] = HuffmanCode{0x0, 1};
    // The code bit 0 and the first seven bits of AB make 01010101, or 55. The last bit 1 plus
    // seven padding ones makes FF, which is stuffed.
    EXPECT_EQ(encodeCodeBlock({{101, 0xAB, 8}}, codes), (Bytes{0xFF, 0xA3, 0x55, 0xFF, 0x00}));
    EXPECT_EQ(encodeCodeBlock({}, codes), (Bytes{0xFF, 0xA3}));
    // Symbol 9 has code length 0 in this table, so it cannot be written.
    EXPECT_THROW(encodeCodeBlock({{9, 0, 0}}, codes), std::invalid_argument);
}

} // namespace
} // namespace mg2writer
