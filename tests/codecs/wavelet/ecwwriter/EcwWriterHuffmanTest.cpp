/*
 * Round trips coefficient lists through huffmanEncode and the reference HuffmanDecoder. decodeAll
 * turns the decoded symbols back into coefficients and checks that the payload is used up exactly.
 * Small tables worked out by hand test the decoder on its own, so that a failed round trip points
 * at the encoder.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwReferenceDecoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestHuffmanEncoder.h"

namespace lumora_test::ecw {
namespace {

using reference::HuffmanDecoder;

// Expands the symbols of a payload into `count` coefficients the way the line decoder does.
std::vector<int16_t> decodeAll(const std::vector<uint8_t>& payload, size_t count) {
    HuffmanDecoder decoder(payload.data(), payload.size());
    std::vector<int16_t> out;
    while (out.size() < count) {
        const auto s = decoder.decode();
        // A run symbol holds its length less one, so a value of 2 stands for three zeros.
        if (s.run)
            out.insert(out.end(), size_t(s.value) + 1, 0);
        else
            out.push_back(s.value);
    }
    EXPECT_EQ(out.size(), count) << "a run never reaches past the last coefficient";
    // Code bits are rounded up to whole bytes: 2 bits after a table of 5 bytes make a payload of
    // 6. A lone leaf uses no bits, so its payload is the table alone.
    EXPECT_EQ(decoder.tableLength() + (decoder.bitsUsed() + 7) / 8, payload.size()) << "no bytes left over";
    return out;
}

// The reference decoder itself on small tables worked out by hand.
TEST(EcwWriterHuffman, ReferenceDecoderReadsTheKnownTables) {
    // The node count comes first, low byte first: one internal node (0x00) and two leaves. A
    // one-byte leaf has its magnitude in the low four bits and its sign in 0x10, so 0x52 is -2.
    // Code bits are taken lowest first, so 0x02 gives 0, then 1.
    const std::vector<uint8_t> twoLeaves{0x03, 0x00, 0x00, 0x41, 0x52, 0x02};
    HuffmanDecoder decoder(twoLeaves.data(), twoLeaves.size());
    EXPECT_EQ(decoder.tableLength(), 5u);
    const auto first = decoder.decode(), second = decoder.decode();
    EXPECT_FALSE(first.run);
    EXPECT_EQ(first.value, 1);   // bit 0
    EXPECT_EQ(second.value, -2); // bit 1
    const std::vector<uint8_t> runLeaf{0x01, 0x00, 0x63};
    const auto run = HuffmanDecoder(runLeaf.data(), runLeaf.size()).decode();
    EXPECT_TRUE(run.run);
    EXPECT_EQ(run.value + 1, 3);
    // The longer leaf is 0x01 and a little-endian word, here 0x8005: the top bit marks a run and 5
    // is its length.
    const std::vector<uint8_t> longLeaf{0x01, 0x00, 0x01, 0x05, 0x80};
    const auto longRun = HuffmanDecoder(longLeaf.data(), longLeaf.size()).decode();
    EXPECT_TRUE(longRun.run);
    EXPECT_EQ(longRun.value + 1, 5);
}

TEST(EcwWriterHuffman, ValueSequencesDecodeBack) {
    std::mt19937 rng(5);
    std::normal_distribution<double> wide(0, 3000);
    std::vector<int16_t> noisy(4000);
    for (auto& v : noisy)
        v = int16_t(std::clamp(wide(rng), -16383.0, 16383.0));
    std::vector<int16_t> sparse(5000, 0);
    for (size_t i = 0; i < sparse.size(); i += 97)
        sparse[i] = int16_t(i % 2 ? -int(i % 31) : int(i % 29));
    const std::vector<std::vector<int16_t>> cases = {
        {7},                                   // one leaf, codes of no bits
        {0},                                   // one run
        std::vector<int16_t>(1000, -3),        // one leaf repeated
        {1, -1, 15, -15, 16, -16, 16383, -16383, 0, 0, 0, 5},
        std::vector<int16_t>(70000, 0),        // runs longer than a leaf can count
        noisy,
        sparse,
    };
    for (const auto& values : cases) {
        const auto payload = huffmanEncode(values);
        ASSERT_TRUE(payload);
        EXPECT_EQ(decodeAll(*payload, values.size()), values);
    }
}

TEST(EcwWriterHuffman, TableUsesBothLeafForms) {
    const auto payload = huffmanEncode({3, 3, 200, 0, 0});
    ASSERT_TRUE(payload);
    // Nodes: two internal nodes and three leaves; the value 200 needs the three-byte form.
    EXPECT_EQ((*payload)[0] | (*payload)[1] << 8, 5);
    HuffmanDecoder decoder(payload->data(), payload->size());
    // Two count bytes, two internal nodes, one byte each for 3 and for the run of two zeros, three
    // for 200: 9 in all.
    EXPECT_EQ(decoder.tableLength(), 2u + 2 + 1 + 1 + 3);
}

TEST(EcwWriterHuffman, MagnitudesBeyondFourteenBitsCannotBeWritten) {
    EXPECT_FALSE(huffmanEncode({16384}));
    EXPECT_FALSE(huffmanEncode({0, -16384}));
    EXPECT_FALSE(huffmanEncode({-32768}));
}

} // namespace
} // namespace lumora_test::ecw
