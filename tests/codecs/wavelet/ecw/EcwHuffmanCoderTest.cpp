#include <gtest/gtest.h>

#include <vector>

#include "codecs/wavelet/ecw/EcwHuffmanCoder.h"

namespace {

struct Decoded {
    bool ok;
    int value;
    bool run;
    uint64_t bits;
};

Decoded decodeOne(const std::vector<uint8_t>& table, const std::vector<uint8_t>& stream, uint64_t bitPosition = 0)
{
    CEcwHuffmanCoder::CTree tree;
    uint64_t position = 0;
    if (!tree.read(table.data(), table.size(), position))
        return Decoded{false, 0, false, 0};
    CEcwHuffmanCoder::Symbol symbol{};
    uint64_t bit = bitPosition;
    const bool ok = CEcwHuffmanCoder::decodeSymbol(tree, stream.data(), stream.size() * 8, bit, symbol);
    return Decoded{ok, symbol.value, symbol.run, bit};
}

std::vector<int16_t> unpack(const std::vector<uint8_t>& payload, size_t values, int* status = nullptr)
{
    std::vector<uint8_t> out(values * 2, 0xAA);
    CEcwHuffmanCoder coder;
    const int result = coder.unpack(payload.data(), payload.size(), out.data(), out.size());
    if (status)
        *status = result;
    std::vector<int16_t> decoded(values);
    for (size_t i = 0; i < values; ++i)
        decoded[i] = int16_t(out[2 * i] | (out[2 * i + 1] << 8));
    return decoded;
}

} // namespace

TEST(EcwHuffmanCoder, OneByteLeavesCarryMagnitudeSignAndRun)
{
    const std::vector<uint8_t> table = {0x03, 0x00, 0x00, 0x41, 0x52};
    const Decoded zero = decodeOne(table, {0x00});
    ASSERT_TRUE(zero.ok);
    EXPECT_EQ(zero.value, 1);
    EXPECT_FALSE(zero.run);
    EXPECT_EQ(zero.bits, 1u);
    const Decoded one = decodeOne(table, {0x01});
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.value, -2);
    // Bits are taken from the least significant end: bit 1 of 0x02 is the second symbol.
    EXPECT_EQ(decodeOne(table, {0x02}, 1).value, -2);

    const Decoded run = decodeOne({0x03, 0x00, 0x00, 0x63, 0x41}, {0x00});
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.run);
    EXPECT_EQ(run.value + 1, 3);
}

TEST(EcwHuffmanCoder, TwoByteLeafTakesItsCodeWordFromTheNextBytes)
{
    const Decoded run = decodeOne({0x03, 0x00, 0x00, 0x01, 0x05, 0x80, 0x01, 0x07, 0x40}, {0x00});
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.run);
    EXPECT_EQ(run.value + 1, 5);
    const Decoded value = decodeOne({0x03, 0x00, 0x00, 0x01, 0x05, 0x80, 0x01, 0x07, 0x40}, {0x01});
    ASSERT_TRUE(value.ok);
    EXPECT_FALSE(value.run);
    EXPECT_EQ(value.value, -7);
}

TEST(EcwHuffmanCoder, BufferDecodeWritesValuesAndRunsAndCutsTheLastRun)
{
    // bit 0: run of 3 zeros, bit 1: value 1. Stream bits 1, 0, 1, 0: 1, 0 0 0, 1, then a run cut to one zero.
    const std::vector<uint8_t> payload = {0x03, 0x00, 0x00, 0x63, 0x41, 0x05};
    int status = -1;
    const std::vector<int16_t> values = unpack(payload, 6, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(values, (std::vector<int16_t>{1, 0, 0, 0, 1, 0}));
}

TEST(EcwHuffmanCoder, LoneLeafDecodesWithoutTakingBits)
{
    int status = -1;
    EXPECT_EQ(unpack({0x01, 0x00, 0x45}, 4, &status), (std::vector<int16_t>{5, 5, 5, 5}));
    EXPECT_EQ(status, 0);
    // A lone run of no zeros could never end.
    unpack({0x01, 0x00, 0x01, 0x00, 0x80}, 4, &status);
    EXPECT_NE(status, 0);
}

TEST(EcwHuffmanCoder, MissingChildrenAndShortStreamsAreInvalidData)
{
    // The root needs two children but the table allows one node.
    EXPECT_FALSE(decodeOne({0x01, 0x00, 0x00}, {0x00}).ok);
    // Second child missing: bit 0 decodes, bit 1 does not.
    const std::vector<uint8_t> half = {0x02, 0x00, 0x00, 0x41};
    EXPECT_TRUE(decodeOne(half, {0x00}).ok);
    EXPECT_FALSE(decodeOne(half, {0x01}).ok);
    // No node at all, a table cut short and a stream that ends first.
    EXPECT_FALSE(decodeOne({0x00, 0x00}, {0x00}).ok);
    EXPECT_FALSE(decodeOne({0x03, 0x00, 0x00, 0x41}, {0x00}).ok);
    int status = 0;
    unpack({0x03, 0x00, 0x00, 0x41, 0x52, 0x00}, 9, &status);
    EXPECT_NE(status, 0);
}

TEST(EcwHuffmanCoder, DeepestTablesAreReadAndDecodedWithoutRecursion)
{
    // A chain of 32,767 internal nodes, each with a leaf as second child: 65,535 nodes.
    const int depth = 32767;
    std::vector<uint8_t> table = {0xFF, 0xFF};
    table.insert(table.end(), depth, 0x00);
    table.push_back(0x43);  // the deepest first child: 3
    for (int i = 0; i < depth; ++i)
        table.push_back(0x41);  // every second child: 1
    std::vector<uint8_t> zeros(depth / 8 + 2, 0x00);
    const Decoded deepest = decodeOne(table, zeros);
    ASSERT_TRUE(deepest.ok);
    EXPECT_EQ(deepest.value, 3);
    EXPECT_EQ(deepest.bits, uint64_t(depth));
    EXPECT_EQ(decodeOne(table, {0x01}).value, 1);

    // 65,535 nested internal nodes and nothing else: read, but every path is missing.
    std::vector<uint8_t> nested = {0xFF, 0xFF};
    nested.insert(nested.end(), 65535, 0x00);
    EXPECT_FALSE(decodeOne(nested, std::vector<uint8_t>(9000, 0x00)).ok);
}
