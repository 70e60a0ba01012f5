/*
 * Checks the adaptive range coder in two steps. The encoder's frequency model is first compared
 * with the reference model, since both sides must hold equal frequencies at each symbol for
 * decoding to work. Whole sequences are then encoded and read back by the reference decoder, which
 * must end exactly at the last byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwReferenceDecoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestRangeEncoder.h"

namespace lumora_test::ecw {
namespace {

void expectRoundTrip(const std::vector<int>& symbols) {
    const auto payload = rangeCodedPayload(symbols);
    reference::RangeDecoder decoder(payload.data(), payload.size());
    for (size_t i = 0; i < symbols.size(); ++i)
        ASSERT_EQ(decoder.decode(), symbols[i]) << "symbol " << i << " of " << symbols.size();
    // For the empty sequence nothing is decoded, yet consumed() must already equal the payload
    // size.
    EXPECT_FALSE(decoder.overrun());
    EXPECT_EQ(decoder.consumed(), payload.size()) << "the decoder reads exactly the bytes written";
}

std::vector<int> randomSymbols(size_t count, unsigned seed, int spread) {
    std::mt19937 rng(seed);
    // The mean of this distribution is `spread`: 3 gives a probability of 1/4 and a mean of 3.
    // Larger draws are cut to 255, so the marker symbol 256 never comes from here.
    std::geometric_distribution<int> skewed(1.0 / (1 + spread));
    std::vector<int> out(count);
    for (auto& s : out)
        s = std::min(skewed(rng), 255);
    return out;
}

TEST(EcwWriterRangeCoder, ModelMatchesTheReferenceModelThroughManyRescales) {
    EcwTestFrequencyModel model;
    reference::FrequencyModel expected;
    const auto symbols = randomSymbols(30000, 7, 3);
    for (size_t i = 0; i < symbols.size(); ++i) {
        // The 257 symbols have 258 bounds; the last, cumulative(257), is the total. Comparing
        // before each update shows the first update after which the models part.
        for (int s = 0; s <= 257; s += 1)
            ASSERT_EQ(model.cumulative(s), expected.cumulative(s)) << "after " << i << " updates, symbol " << s;
        model.update(symbols[i]);
        expected.update(symbols[i]);
    }
}

TEST(EcwWriterRangeCoder, FreshModelStartsFromTheResetFrequencies) {
    EcwTestFrequencyModel model;
    // Frequencies 16 for the first 241 symbols and 15 for the rest, accumulated.
    EXPECT_EQ(model.cumulative(0), 0u);
    EXPECT_EQ(model.cumulative(1), 16u);
    // 241 * 16 = 3856, and the 16 symbols left add 16 * 15 = 240, which makes the total of 4096.
    EXPECT_EQ(model.cumulative(241), 241u * 16);
    EXPECT_EQ(model.cumulative(256), 4096u - 15);
    EXPECT_EQ(model.cumulative(257), 4096u);
}

TEST(EcwWriterRangeCoder, SymbolSequencesDecodeBack) {
    const std::vector<std::vector<int>> cases = {
        {},
        {0},
        {255},
        {256},
        {0, 1, 2, 3, 255, 254, 128},
        std::vector<int>(5000, 0),            // one symbol taking almost all the range
        std::vector<int>(5000, 255),
        randomSymbols(20000, 1, 40),          // nearly uniform
        randomSymbols(20000, 2, 1),           // skewed
        randomSymbols(60000, 3, 0),           // mostly zeros, long enough for the full rescale interval
    };
    for (const auto& symbols : cases)
        expectRoundTrip(symbols);
}

TEST(EcwWriterRangeCoder, UniformBytesIncludingTheMarkerSymbol) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> any(0, 256);
    std::vector<int> symbols(30000);
    for (auto& s : symbols)
        s = any(rng);
    expectRoundTrip(symbols);
}

TEST(EcwWriterRangeCoder, StreamIsShortForPredictableSymbols) {
    const auto payload = rangeCodedPayload(std::vector<int>(10000, 0));
    // In a fresh model a zero costs log2(4096 / 16) = 8 bits. 400 bytes for 10000 symbols is 0.32
    // bits each, so the limit holds only if the model adapts.
    EXPECT_LT(payload.size(), 400u);
}

TEST(EcwWriterRangeCoder, SymbolOutsideTheAlphabetIsRefused) {
    EcwTestRangeEncoder encoder;
    EXPECT_THROW(encoder.encode(257), std::invalid_argument);
    EXPECT_THROW(encoder.encode(-1), std::invalid_argument);
}

} // namespace
} // namespace lumora_test::ecw
