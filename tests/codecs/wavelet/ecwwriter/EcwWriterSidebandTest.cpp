/*
 * Encodes coefficient lists in each of the six sideband encodings and unpacks them with the
 * reference decoder. The first byte of an encoded sideband names its encoding and the rest is the
 * payload. An encoding that cannot hold the values must give an empty result instead of altered
 * values, so the tests check refusals as well as round trips. Byte sequences worked out by hand
 * pin down the layout from both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwReferenceDecoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestSidebandEncoder.h"

namespace lumora_test::ecw {
namespace {

using reference::unpackData;
using reference::unpackSideband;

std::vector<int16_t> smooth(size_t count, int amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-amplitude, amplitude);
    std::vector<int16_t> out(count);
    int v = 0;
    // Clamping can only shorten a step, so neighbours never differ by more than `amplitude`. With
    // 60 the sequence therefore fits the delta encoding.
    for (auto& x : out)
        x = int16_t(v = std::clamp(v + step(rng), -16383, 16383));
    return out;
}

std::vector<int16_t> sparse(size_t count) {
    std::vector<int16_t> out(count, 0);
    // Isolated values between runs of ten zeros, with negative ones where i is a multiple of 3: -3
    // at 3, 14 at 14, 25 at 25.
    for (size_t i = 3; i < count; i += 11)
        out[i] = int16_t(i % 3 == 0 ? -int(i % 40) : int(i % 50));
    return out;
}

struct Case {
    const char* name;
    std::vector<int16_t> values;
};

std::vector<Case> cases() {
    return {
        {"single", {42}},
        {"zeros", std::vector<int16_t>(300, 0)},
        {"sparse", sparse(777)},
        {"smooth", smooth(4096, 60, 9)},
        {"extremes", {16383, -16383, 1, -1, 0, 2}},
    };
}

TEST(EcwWriterSideband, EveryEncodingDecodesBackWithTheWholeBufferDecoder) {
    for (uint8_t encoding = 1; encoding <= 6; ++encoding)
        for (const auto& c : cases()) {
            const auto encoded = encodeSideband(encoding, c.values);
            bool representable = true;
            for (size_t i = 0; i < c.values.size(); ++i) {
                if (encoding == kEncodingZero && c.values[i] != 0)
                    representable = false;
                // The difference is taken in int, so it does not wrap. Of the cases only
                // "extremes" goes past the limit, with a first step of -32766. None has a step of
                // exactly -128, which the encoder also accepts, so 127 is a sufficient bound here.
                if (encoding == kEncodingRangeDeltas && i > 0 && std::abs(c.values[i] - c.values[i - 1]) > 127)
                    representable = false;
            }
            if (!representable) {
                EXPECT_FALSE(encoded) << int(encoding) << " " << c.name;
                continue;
            }
            ASSERT_TRUE(encoded) << int(encoding) << " " << c.name;
            EXPECT_EQ((*encoded)[0], encoding);
            const auto decoded = unpackSideband(encoded->data(), encoded->size(), c.values.size());
            ASSERT_TRUE(decoded) << int(encoding) << " " << c.name;
            EXPECT_EQ(*decoded, c.values) << int(encoding) << " " << c.name;
        }
}

TEST(EcwWriterSideband, FullSixteenBitValuesNeedRawOrRangeCodedBytes) {
    const std::vector<int16_t> values{-32768, 32767, 16384, -16384, 0, 12345};
    for (uint8_t encoding : {kEncodingRaw, kEncodingRangeBytes}) {
        const auto encoded = encodeSideband(encoding, values);
        ASSERT_TRUE(encoded);
        EXPECT_EQ(unpackSideband(encoded->data(), encoded->size(), values.size()), values);
    }
    // These two forms keep a magnitude of 14 bits, which 16384 and -32768 exceed.
    EXPECT_FALSE(encodeSideband(kEncodingHuffman, values));
    EXPECT_FALSE(encodeSideband(kEncodingRunLength, values));
}

TEST(EcwWriterSideband, DeltasHoldOnlyStepsOfOneSignedByte) {
    const std::vector<int16_t> wraps{-32768, 32767, -32768}; // steps of -1 and +1 modulo 2^16
    const auto encoded = encodeSideband(kEncodingRangeDeltas, wraps);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(unpackSideband(encoded->data(), encoded->size(), wraps.size()), wraps);
    // The steps are +127 and -128, the two ends of a signed byte; the next two lines go one past
    // each end.
    EXPECT_TRUE(encodeSideband(kEncodingRangeDeltas, {0, 127, -1}));
    EXPECT_FALSE(encodeSideband(kEncodingRangeDeltas, {0, 128}));
    EXPECT_FALSE(encodeSideband(kEncodingRangeDeltas, {0, -129}));
}

TEST(EcwWriterSideband, RawAndRunLengthPayloadsHaveTheExpectedBytes) {
    EXPECT_EQ(*encodeSideband(kEncodingRaw, {-2, 0x0102}), (std::vector<uint8_t>{1, 0xFE, 0xFF, 0x02, 0x01}));
    // After the encoding byte come little-endian words: 0x8003 is a run of three zeros, 0x4005 is
    // -5 and 0x0005 is 5. Bit 15 marks a run and bit 14 the sign, which leaves 14 bits for the
    // magnitude.
    EXPECT_EQ(*encodeSideband(kEncodingRunLength, {0, 0, 0, -5, 5}),
              (std::vector<uint8_t>{6, 0x03, 0x80, 0x05, 0x40, 0x05, 0x00}));
    EXPECT_EQ(*encodeSideband(kEncodingZero, {0, 0}), (std::vector<uint8_t>{5}));
}

// The whole-buffer decoder on payloads worked out by hand, so that it checks the encoders and not itself.
TEST(EcwWriterSideband, ReferenceUnpackingOfKnownPayloads) {
    const std::vector<uint8_t> runWords{6, 0x03, 0x80, 0x05, 0x40, 0x05, 0x00};
    EXPECT_EQ(unpackSideband(runWords.data(), runWords.size(), 5), (std::vector<int16_t>{0, 0, 0, -5, 5}));
    // A run longer than the space left fills only the space left.
    const std::vector<uint8_t> longRun{6, 0x05, 0x00, 0x09, 0x80};
    EXPECT_EQ(unpackSideband(longRun.data(), longRun.size(), 3), (std::vector<int16_t>{5, 0, 0}));
    const std::vector<uint8_t> huffman{2, 0x03, 0x00, 0x00, 0x41, 0x52, 0x02};
    EXPECT_EQ(unpackSideband(huffman.data(), huffman.size(), 2), (std::vector<int16_t>{1, -2}));
    // 7 is one past the last encoding. The temporary vector lives until the end of the statement,
    // so the pointer is valid during the call.
    EXPECT_FALSE(unpackData(std::vector<uint8_t>{7}.data(), 1, 2));
}

TEST(EcwWriterSideband, DeltaStartValueIsTheHighByteThenTheLowByte) {
    // Start symbols 0x01 0x02 and a first delta of 0xFF give 0x0101: the writer's form of 0x0101 decodes alike.
    const auto encoded = encodeSideband(kEncodingRangeDeltas, {0x0101, 0x0100});
    ASSERT_TRUE(encoded);
    // Skips the encoding byte, as the range coder's stream begins after it.
    reference::RangeDecoder range(encoded->data() + 1, encoded->size() - 1);
    EXPECT_EQ(range.decode(), 0x01);
    EXPECT_EQ(range.decode(), 0x00);
    // The first coefficient has a delta of its own, so n coefficients take n + 2 symbols: two for
    // the start value and one for each delta.
    EXPECT_EQ(range.decode(), 0x01); // start 0x0100, then +1
    EXPECT_EQ(range.decode(), 0xFF); // -1
}

} // namespace
} // namespace lumora_test::ecw
