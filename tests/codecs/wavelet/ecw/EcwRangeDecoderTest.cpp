/*
 * Checks the adaptive frequency model on its own, then the range decoder against streams written
 * by RangeEncoder, which drives the same model from the other side. Encoder and decoder agree only
 * while both models go through the same updates, so a full round trip tests them together. A
 * stream handed to EcwUnpackData starts with its encoding byte, 3 for plain bytes and 4 for
 * deltas.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codecs/wavelet/ecw/EcwRangeDecoder.h"
#include "codecs/wavelet/ecw/EcwUnpack.h"
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"

using EcwDecoderTest::RangeEncoder;

// The 257 symbols share 4096 counts: 241 get 16 and the last 16 get 15, as 3856 + 240 = 4096.
// Lookup must return the symbol whose range, lower end included and upper end excluded, holds the
// target.
TEST(EcwRangeDecoder, ResetModelStartsFromNearlyEvenFrequencies)
{
    EcwFrequencyModel model;
    model.reset();
    EXPECT_EQ(model.cf[0], 0);
    EXPECT_EQ(model.cf[1], 16);
    EXPECT_EQ(model.cf[241], 241 * 16);
    EXPECT_EQ(model.cf[256], 241 * 16 + 15 * 15);
    EXPECT_EQ(model.cf[257], 4096);
    EXPECT_EQ(model.interval, 36);
    EXPECT_EQ(model.search[128], 256);
    for (uint32_t target = 0; target < 4096; ++target) {
        const int symbol = model.lookup(target);
        ASSERT_LE(model.cf[symbol], target);
        ASSERT_LT(target, model.cf[symbol + 1]);
    }
}

TEST(EcwRangeDecoder, LookupStaysConsistentAcrossRescales)
{
    EcwFrequencyModel model;
    model.reset();
    std::mt19937 random(7);
    // About three quarters of the updates hit symbol 17, which makes the frequencies very uneven.
    for (int i = 0; i < 20000; ++i)
        model.update(random() % 4 == 0 ? int(random() % 257) : 17);
    int total = 0;
    for (int i = 0; i < 257; ++i)
        total += model.cf[i + 1] - model.cf[i];
    EXPECT_EQ(total, 4096);
    for (uint32_t target = 0; target < 4096; ++target) {
        const int symbol = model.lookup(target);
        ASSERT_LE(model.cf[symbol], target);
        ASSERT_LT(target, model.cf[symbol + 1]);
    }
}

TEST(EcwRangeDecoder, DecodesWhatTheMirrorEncoderWrote)
{
    std::mt19937 random(11);
    for (size_t length : {0u, 1u, 2u, 5u, 100u, 5000u}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t& b : bytes)
            b = random() % 3 == 0 ? uint8_t(random()) : uint8_t(random() % 4);
        RangeEncoder encoder(0x17);
        for (uint8_t b : bytes)
            encoder.encode(b);
        std::vector<uint8_t> encoded = {3};
        const std::vector<uint8_t> stream = encoder.finish();
        encoded.insert(encoded.end(), stream.begin(), stream.end());
        // The spare byte keeps the buffer from being empty at length 0; it is dropped before the
        // comparison.
        std::vector<uint8_t> out(length + 1, 0xEE);
        ASSERT_EQ(EcwUnpackData(out.data(), encoded.data(), encoded.size(), length, 1), 0) << length;
        out.resize(length);
        EXPECT_EQ(out, bytes) << length;
    }
}

TEST(EcwRangeDecoder, DeltaCodeStartsFromTwoBytesAndAddsSignedBytes)
{
    RangeEncoder encoder;
    // The first two symbols are the start value 0x0102, high byte first. 0xFF adds -1 and gives
    // 0x0101, then 3 gives 0x0104.
    for (int symbol : {0x01, 0x02, 0xFF, 0x03})
        encoder.encode(symbol);
    std::vector<uint8_t> encoded = {4};
    const std::vector<uint8_t> stream = encoder.finish();
    encoded.insert(encoded.end(), stream.begin(), stream.end());
    uint8_t out[4] = {};
    ASSERT_EQ(EcwUnpackData(out, encoded.data(), encoded.size(), 4, 1), 0);
    EXPECT_EQ(out[0] | (out[1] << 8), 0x0101);
    EXPECT_EQ(out[2] | (out[3] << 8), 0x0104);
}

TEST(EcwRangeDecoder, TruncatedStreamsAndTheEndSymbolFail)
{
    std::vector<uint8_t> bytes(400);
    std::mt19937 random(5);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    RangeEncoder encoder;
    for (uint8_t b : bytes)
        encoder.encode(b);
    std::vector<uint8_t> encoded = {3};
    const std::vector<uint8_t> stream = encoder.finish();
    // Random bytes hardly compress, so half of the stream runs out well before 400 symbols.
    encoded.insert(encoded.end(), stream.begin(), stream.begin() + stream.size() / 2);
    std::vector<uint8_t> out(bytes.size());
    EXPECT_NE(EcwUnpackData(out.data(), encoded.data(), encoded.size(), out.size(), 1), 0);

    RangeEncoder ending;
    // 256 lies beyond the byte values and ends the data, so asking for two bytes must fail.
    ending.encode(256);
    ending.encode(1);
    std::vector<uint8_t> withEnd = {3};
    const std::vector<uint8_t> endStream = ending.finish();
    withEnd.insert(withEnd.end(), endStream.begin(), endStream.end());
    EXPECT_NE(EcwUnpackData(out.data(), withEnd.data(), withEnd.size(), 2, 1), 0);

    // In line decoding only a coefficient inside the window fails on it.
    EcwSidebandView view{3, withEnd.data() + 1, withEnd.size() - 1};
    EcwSidebandDecoder inside;
    ASSERT_TRUE(inside.start(view));
    float value = 0;
    EXPECT_FALSE(inside.decode(1, &value, 1.0f, false, 1));
    EcwSidebandDecoder outside;
    ASSERT_TRUE(outside.start(view));
    // The null destination marks the coefficient as skipped.
    EXPECT_TRUE(outside.decode(1, nullptr, 1.0f, false, 1));
}
