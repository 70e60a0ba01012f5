// MG2 Huffman tables and code-blocks on hand-made bit streams: the code
// tree from the counts, refused tables, stuffing and markers, every symbol
// form, sub-rectangles and resumed decodes, and data that runs out.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codecs/wavelet/mrsid/mg2/MG2CodeBlockDecoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2HuffmanDecoder.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/LTUtilException.h"
#include "tests/codecs/wavelet/mg2writer/Mg2CodeBlockCoder.h"
#include "tests/codecs/wavelet/mg2writer/Mg2Huffman.h"

using namespace Sidkit;

namespace {

using Counts = std::array<uint8_t, 16>;

// The symbol a string of bits leads to through the decoder's tree, -1 when
// the bits end inside the tree, -2 on a missing branch.
int walk(const MG2HuffmanDecoder& huffman, const std::string& bits)
{
    uint16_t node = 0;
    for (char bit : bits) {
        node = huffman.child(node, bit == '1');
        if (node == MG2HuffmanDecoder::Missing)
            return -2;
        if (node >= MG2HuffmanDecoder::FirstLeaf)
            return node - MG2HuffmanDecoder::FirstLeaf;
    }
    return -1;
}

int statusOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const LTUtilException& exception) {
        return exception.code();
    }
    return 0;
}

// FF A3, the bits, then a closing marker.
std::vector<uint8_t> codeBlock(mg2writer::StuffingBitWriter& bits)
{
    std::vector<uint8_t> bytes = {0xFF, 0xA3};
    const mg2writer::Bytes data = bits.finish();
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

// Decodes the rectangle of a code-block of the given size at (0, 0).
std::vector<int32_t> decodeRect(const MG2HuffmanDecoder& huffman, const std::vector<uint8_t>& bytes, int64_t width,
                                int64_t height, const MG2Rect& wanted)
{
    MG2CodeBlockDecoder decoder(huffman);
    MG2ResumeState state;
    std::vector<int32_t> out(size_t(wanted.width() * wanted.height()), 0);
    decoder.decode(bytes.data(), bytes.size(), MG2Rect{0, 0, width - 1, height - 1}, wanted, out.data(), state, false);
    return out;
}

TEST(MG2Huffman, LuminanceDcCountsGiveTheirCodes)
{
    const Counts counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> values;
    for (uint8_t v = 0; v <= 11; ++v)
        values.push_back(v);
    const MG2HuffmanDecoder huffman(counts, values);
    const char* codes[] = {"00",   "010",   "011",    "100",     "101",      "110",
                           "1110", "11110", "111110", "1111110", "11111110", "111111110"};
    for (int v = 0; v <= 11; ++v) {
        EXPECT_EQ(walk(huffman, codes[v]), v) << codes[v];
        // The first eight bits of the stream find the same leaf, or the node to go on from.
        const std::string padded = (std::string(codes[v]) + "00000000").substr(0, 8);
        const MG2HuffmanDecoder::Lookup& entry = huffman.lookup(uint8_t(std::stoi(padded, nullptr, 2)));
        if (std::string(codes[v]).size() <= 8) {
            EXPECT_EQ(entry.node, MG2HuffmanDecoder::FirstLeaf + v);
            EXPECT_EQ(entry.bits, std::string(codes[v]).size());
        } else {
            EXPECT_EQ(huffman.child(entry.node, 0), MG2HuffmanDecoder::FirstLeaf + v);
        }
    }
    EXPECT_EQ(walk(huffman, "111111111"), -2) << "the all-ones code is no code";
}

TEST(MG2Huffman, TablesThatCannotBeTreesAreRefused)
{
    struct Case {
        const char* name;
        Counts counts;
    };
    Counts tooMany{}, overfull{}, deep{};
    tooMany.fill(17); // 272 codes
    overfull[0] = 3;  // three codes of one bit
    deep[15] = 255;   // 255 codes of 16 bits need 8 + 254 internal nodes
    deep[14] = 1;
    for (const Case& c : {Case{"more than 256 codes", tooMany}, Case{"overfull lengths", overfull},
                          Case{"more than 256 internal nodes", deep}}) {
        size_t symbols = 0;
        for (uint8_t count : c.counts)
            symbols += count;
        const std::vector<uint8_t> values(symbols, 7);
        EXPECT_EQ(statusOf([&] { MG2HuffmanDecoder(c.counts, std::vector<uint8_t>(values)); }), MG2StatusInvalidCode)
            << c.name;
    }
    Counts full{};
    full[7] = 255; // one code of every 8-bit pattern but the all-ones one
    EXPECT_EQ(statusOf([&] { MG2HuffmanDecoder(full, std::vector<uint8_t>(255, 9)); }), 0);
}

TEST(MG2CodeBlock, OneCodeOfOneBitForSymbol200)
{
    Counts counts{};
    counts[0] = 1;
    const MG2HuffmanDecoder huffman(counts, {200});
    const std::vector<int32_t> twenties(8, 20);
    EXPECT_EQ(decodeRect(huffman, {0xFF, 0xA3, 0x00, 0xFF, 0xD9}, 8, 1, MG2Rect{0, 0, 7, 0}), twenties);
    // A one bit has no code.
    EXPECT_EQ(statusOf([&] {
                  decodeRect(huffman, {0xFF, 0xA3, 0x7F, 0xFF, 0xD9}, 8, 1, MG2Rect{0, 0, 7, 0});
              }),
              MG2StatusInvalidCode);
}

TEST(MG2CodeBlock, StuffedBytesMarkersAndEmptyCodeBlocks)
{
    Counts counts{};
    counts[0] = 2; // 0: symbol 200 (20), 1: symbol 181 (1)
    const MG2HuffmanDecoder huffman(counts, {200, 181});
    std::vector<int32_t> expected(8, 1);
    expected.resize(16, 20);
    // FF 00 gives the eight bits of FF and nothing for the 00.
    EXPECT_EQ(decodeRect(huffman, {0xFF, 0xA3, 0xFF, 0x00, 0x00, 0xFF, 0xD9}, 16, 1, MG2Rect{0, 0, 15, 0}), expected);
    // A code-block that starts with a marker is empty, whatever is asked of it.
    EXPECT_EQ(decodeRect(huffman, {0xFF, 0xA3, 0xFF, 0xAC}, 5, 3, MG2Rect{1, 1, 3, 2}), std::vector<int32_t>(6, 0));
    MG2CodeBlockDecoder decoder(huffman);
    MG2ResumeState state;
    int32_t out[6] = {};
    EXPECT_FALSE(decoder.decode(std::vector<uint8_t>{0xFF, 0xA3, 0xFF, 0x01}.data(), 4, MG2Rect{0, 0, 4, 2},
                                MG2Rect{0, 0, 1, 0}, out, state, false))
        << "an empty code-block keeps no state";
    // Without its marker, a code-block is refused.
    EXPECT_EQ(statusOf([&] {
                  decodeRect(huffman, {0xFF, 0xA4, 0x00, 0xFF, 0xD9}, 8, 1, MG2Rect{0, 0, 7, 0});
              }),
              MG2StatusCodeBlockMarkerMissing);
}

TEST(MG2CodeBlock, SixteenBitFormsAndLongRuns)
{
    Counts counts{};
    counts[1] = 4; // 00: 103, 01: 104, 10: 106, 11: 105
    const MG2HuffmanDecoder huffman(counts, {103, 104, 106, 105});
    mg2writer::StuffingBitWriter bits;
    for (uint32_t word : {0x7FFFu, 0x8001u})
        bits.put(0, 2), bits.put(word, 16);
    for (uint32_t word : {0x0005u, 0x8000u})
        bits.put(1, 2), bits.put(word, 16);
    bits.put(2, 2), bits.put(0x8001, 16); // 32,769 zeros
    bits.put(0, 2), bits.put(0x0001, 16);
    bits.put(3, 2), bits.put(4, 8); // the last 4 zeros
    const std::vector<uint8_t> bytes = codeBlock(bits);
    const int64_t width = 2 * 16389, count = 4 + 32769 + 1 + 4;
    ASSERT_EQ(count, width);
    const std::vector<int32_t> out = decodeRect(huffman, bytes, width, 1, MG2Rect{0, 0, width - 1, 0});
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32767);
    EXPECT_EQ(out[2], -5);
    EXPECT_EQ(out[3], 32768);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), count - 5);
    EXPECT_EQ(out[4 + 32769], 1);
    // More coefficients than the data and its padding hold: the data runs out.
    EXPECT_EQ(statusOf([&] {
                  decodeRect(huffman, bytes, width + 1000, 1, MG2Rect{0, 0, width + 999, 0});
              }),
              MG2StatusInvalidCode);
}

// Random code-blocks with runs across rows: every sub-rectangle decodes to
// its cut of the coefficients, and so does a rectangle decoded in two
// pieces, the second continuing where the first stopped.
TEST(MG2CodeBlock, SubRectanglesAndResumedDecodes)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> value(-300, 300), zero(0, 3);
    for (auto [width, height] : {std::pair<int64_t, int64_t>{7, 5}, {64, 128}, {1, 9}, {13, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        std::vector<int32_t> coefficients(size_t(width * height));
        for (int32_t& c : coefficients)
            c = zero(random) ? 0 : value(random);
        const std::vector<mg2writer::Symbol> symbols = mg2writer::symbolise(coefficients);
        std::array<uint64_t, 256> frequencies{};
        mg2writer::countSymbols(symbols, frequencies);
        const mg2writer::HuffmanTable table = mg2writer::HuffmanTable::fromFrequencies(frequencies);
        const mg2writer::Bytes written = mg2writer::encodeCodeBlock(symbols, mg2writer::canonicalCodes(table));
        std::vector<uint8_t> bytes(written.begin(), written.end());
        bytes.push_back(0xFF);
        bytes.push_back(0xA3);
        const MG2HuffmanDecoder huffman(table.counts, table.values);
        auto cut = [&](const MG2Rect& r) {
            std::vector<int32_t> values;
            for (int64_t y = r.y0; y <= r.y1; ++y)
                for (int64_t x = r.x0; x <= r.x1; ++x)
                    values.push_back(coefficients[size_t(y * width + x)]);
            return values;
        };
        for (int64_t x0 = 0; x0 < width; x0 += std::max<int64_t>(1, width / 3))
            for (int64_t x1 = x0; x1 < width; x1 += std::max<int64_t>(1, width / 4))
                for (int64_t y0 = 0; y0 < height; y0 += std::max<int64_t>(1, height / 3)) {
                    const MG2Rect wanted{x0, y0, x1, height - 1};
                    ASSERT_EQ(decodeRect(huffman, bytes, width, height, wanted), cut(wanted));
                    // The same columns in two pieces.
                    const int64_t split = (y0 + height) / 2;
                    if (split <= y0 || split > height - 1)
                        continue;
                    MG2CodeBlockDecoder decoder(huffman);
                    MG2ResumeState state;
                    const MG2Rect top{x0, y0, x1, split - 1}, bottom{x0, split, x1, height - 1};
                    std::vector<int32_t> first(size_t(top.width() * top.height())),
                        second(size_t(bottom.width() * bottom.height()));
                    const MG2Rect block{0, 0, width - 1, height - 1};
                    ASSERT_TRUE(decoder.decode(bytes.data(), bytes.size(), block, top, first.data(), state, false));
                    // Only a rectangle that ends at the code-block's last coefficient finishes it.
                    ASSERT_EQ(decoder.decode(bytes.data() + state.position, bytes.size() - state.position, block,
                                             bottom, second.data(), state, true),
                              x1 != width - 1);
                    ASSERT_EQ(first, cut(top));
                    ASSERT_EQ(second, cut(bottom));
                }
    }
}

// A truncated code-block (its marker cut off, then its data) fails cleanly
// without reading past its bytes, which the address sanitizer watches.
TEST(MG2CodeBlock, DataThatRunsOutIsAnInvalidCode)
{
    std::vector<int32_t> coefficients(40);
    for (size_t i = 0; i < coefficients.size(); ++i)
        coefficients[i] = int32_t(i % 7) - 3;
    const std::vector<mg2writer::Symbol> symbols = mg2writer::symbolise(coefficients);
    std::array<uint64_t, 256> frequencies{};
    mg2writer::countSymbols(symbols, frequencies);
    const mg2writer::HuffmanTable table = mg2writer::HuffmanTable::fromFrequencies(frequencies);
    const mg2writer::Bytes written = mg2writer::encodeCodeBlock(symbols, mg2writer::canonicalCodes(table));
    const MG2HuffmanDecoder huffman(table.counts, table.values);
    for (size_t size = 2; size < written.size(); ++size) {
        const std::vector<uint8_t> bytes(written.begin(), written.begin() + long(size));
        EXPECT_EQ(statusOf([&] {
                      decodeRect(huffman, bytes, 8, 5, MG2Rect{0, 0, 7, 4});
                  }),
                  MG2StatusInvalidCode)
            << size << " bytes";
    }
}

} // namespace
