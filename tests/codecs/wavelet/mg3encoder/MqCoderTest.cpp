// The MQ encoder against the published test sequence, and its segments read
// back by the test-side decoder, which follows the decoding description (one
// bit at a time, ones past the end, no markers).

#include "MqEncoder.h"
#include "ReferenceDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace mg3encoder;

namespace {

const mg3writer::Bytes kDecisions = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                     0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                     0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};

// The published coded sequence without its closing FF AC marker.
const mg3writer::Bytes kCoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00, 0x00, 0x41, 0x0D,
                                 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF, 0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF};

unsigned decisionBit(std::size_t i)
{
    return (kDecisions[i / 8] >> (7 - i % 8)) & 1;
}

} // namespace

TEST(Mg3MqEncoder, TestSequenceGivesThePublishedBytes)
{
    MqEncoder enc;
    MqContext cx; // state 0, MPS 0
    enc.begin();
    for (std::size_t i = 0; i < 256; ++i)
        enc.encode(decisionBit(i), cx);
    EXPECT_EQ(enc.finish(), kCoded);
}

TEST(Mg3MqEncoder, ReferenceDecoderReadsThePublishedBytes)
{
    reference::MqDecoder dec(kCoded.data(), kCoded.size());
    MqContext cx;
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(dec.decode(cx), decisionBit(i)) << "decision " << i;
}

TEST(Mg3MqEncoder, FreshContextsStartAtTheirInitialStates)
{
    const MqContexts c;
    EXPECT_EQ(c[0].state, 4);
    for (unsigned i = 1; i <= 16; ++i)
        EXPECT_EQ(c[i].state, 0) << i;
    EXPECT_EQ(c[17].state, 3);
    EXPECT_EQ(c[18].state, 46);
    for (unsigned i = 0; i < MqContexts::kCount; ++i)
        EXPECT_EQ(c[i].mps, 0);
    EXPECT_EQ(kMqStates[46].qe, 0x5601);
    EXPECT_EQ(kMqStates[13].nextMps, 29);
}

// Segments of many contexts and skews (long runs drive the registers into
// carries and 0xFF bytes) decode back, and no segment ends in 0xFF.
TEST(Mg3MqEncoder, SegmentsRoundTripThroughTheReferenceDecoder)
{
    std::mt19937 rng(7);
    const struct {
        unsigned count;
        double ones;
        unsigned contexts;
    } cases[] = {{0, 0.5, 1}, {1, 0.5, 1}, {5000, 0.5, 3}, {5000, 0.02, 5}, {5000, 0.98, 2}, {20000, 0.2, 19},
                 {20000, 0.001, 1}, {3, 1.0, 1}};
    bool sawFF = false;
    for (const auto& c : cases) {
        std::bernoulli_distribution bit(c.ones);
        std::uniform_int_distribution<unsigned> context(0, c.contexts - 1);
        std::vector<std::pair<unsigned, unsigned>> decisions;
        for (unsigned i = 0; i < c.count; ++i)
            decisions.emplace_back(bit(rng) ? 1 : 0, context(rng));
        MqContexts encoding;
        MqEncoder enc;
        enc.begin();
        for (const auto& d : decisions)
            enc.encode(d.first, encoding[d.second]);
        const mg3writer::Bytes bytes = enc.finish();
        if (!bytes.empty()) {
            EXPECT_NE(bytes.back(), 0xFF);
        }
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            sawFF |= bytes[i] == 0xFF;
            if (bytes[i] == 0xFF) {
                EXPECT_LE(bytes[i + 1], 0x8F) << "a byte after 0xFF keeps its top bit clear";
            }
        }
        MqContexts decoding;
        reference::MqDecoder dec(bytes.data(), bytes.size());
        for (std::size_t i = 0; i < decisions.size(); ++i)
            ASSERT_EQ(dec.decode(decoding[decisions[i].second]), decisions[i].first)
                << c.count << " decisions, p(1) " << c.ones << ", decision " << i;
    }
    EXPECT_TRUE(sawFF) << "no segment exercised a 0xFF byte";
}
