// One band of one subblock coded and read back by the test-side subblock
// decoder: exact when every plane is kept, the described mid-points when
// planes are cut, the gap rule, raw planes among MQ planes.

#include "ReferenceDecoder.h"
#include "SubblockEncoder.h"

#include <gtest/gtest.h>

#include <random>

using namespace mg3encoder;

namespace {

struct Block {
    BlockCoding coding;
    std::vector<std::int32_t> values; // width x height

    Block(std::uint32_t w, std::uint32_t h, Orientation o) : values(std::size_t(w) * h, 0)
    {
        coding.width = w;
        coding.height = h;
        coding.region = BlockRegion{0, w - 1, 0, h - 1};
        coding.orientation = o;
    }
};

// Sparse, mostly small values with a few large ones, like wavelet coefficients.
Block randomBlock(std::mt19937& rng, std::uint32_t w, std::uint32_t h, Orientation o, unsigned bits)
{
    Block b(w, h, o);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::int32_t> small(-7, 7), large(-(1 << bits), 1 << bits);
    for (std::int32_t& v : b.values) {
        const int k = kind(rng);
        v = k < 4 ? 0 : k < 8 ? small(rng) : large(rng);
    }
    return b;
}

std::vector<std::int32_t> roundTrip(const Block& b, const BandRules& rules, PlanePlan* planOut = nullptr)
{
    const PlanePlan plan = planPlanes(maxMagnitude(b.values.data(), b.coding.width, b.coding), rules);
    if (planOut)
        *planOut = plan;
    const std::vector<PlaneRecord> records = encodeBand(b.values.data(), b.coding.width, b.coding, rules, plan);
    return reference::decodeBand(records, b.coding);
}

std::vector<std::int32_t> reconstructed(const Block& b, const BandRules& rules)
{
    const PlanePlan plan = planPlanes(maxMagnitude(b.values.data(), b.coding.width, b.coding), rules);
    std::vector<std::int32_t> out(b.values.size());
    reconstructBand(b.values.data(), b.coding.width, b.coding, plan, out.data(), b.coding.width);
    return out;
}

} // namespace

TEST(Mg3SubblockEncoder, EveryPlaneKeptDecodesExactly)
{
    std::mt19937 rng(5);
    const Orientation orientations[] = {Orientation::LL, Orientation::HL, Orientation::LH, Orientation::HH};
    for (unsigned i = 0; i < 60; ++i) {
        const Block b = randomBlock(rng, 1 + rng() % 40, 1 + rng() % 40, orientations[i % 4], 4 + i % 20);
        EXPECT_EQ(roundTrip(b, BandRules()), b.values) << "block " << i;
    }
}

TEST(Mg3SubblockEncoder, RawPlanesAmongMqPlanes)
{
    std::mt19937 rng(9);
    const std::function<bool(unsigned)> rules[] = {
        [](unsigned p) { return p >= 26; },     // raw at the bottom
        [](unsigned p) { return p < 24; },      // a raw plane followed by MQ planes
        [](unsigned p) { return p % 2 == 0; },  // alternating
        [](unsigned) { return true; },          // all raw
    };
    for (const auto& raw : rules)
        for (unsigned i = 0; i < 8; ++i) {
            const Block b = randomBlock(rng, 3 + rng() % 30, 3 + rng() % 30, Orientation::HH, 10);
            BandRules r;
            r.raw = raw;
            EXPECT_EQ(roundTrip(b, r), b.values);
        }
    // Raw planes are the decisions themselves: one plane of a 2 x 2 block.
    Block one(2, 2, Orientation::LL);
    one.values = {1, 0, -1, 1};
    BandRules r;
    r.raw = [](unsigned) { return true; };
    const PlanePlan plan = planPlanes(1, r);
    EXPECT_EQ(plan.first, 31u);
    const std::vector<PlaneRecord> records = encodeBand(one.values.data(), 2, one.coding, r, plan);
    ASSERT_TRUE(records[31].present && records[31].raw);
    // (0,0): significant 1, sign context 9 codes 0 (positive); (1,0): 0; (0,1): 1, its upper neighbour
    // positive gives context 10, XOR 0, so negative codes 1; (1,1): 1, its only significant neighbour the
    // negative left one (raw planes set no diagonal bits) gives context 12, XOR 1, so positive codes 1.
    // Bits 1 0 0 1 1 1 1, padded with a 0.
    const std::uint8_t expected = 0x9E;
    ASSERT_EQ(records[31].coded.size(), 1u);
    EXPECT_EQ(records[31].coded[0], expected);
}

TEST(Mg3SubblockEncoder, CodedRegionOnlyIsCoded)
{
    std::mt19937 rng(2);
    Block b = randomBlock(rng, 20, 12, Orientation::LH, 12);
    b.coding.region = BlockRegion{3, 15, 2, 9};
    std::vector<std::int32_t> inside(b.values.size(), 0);
    for (std::uint32_t y = 2; y <= 9; ++y)
        for (std::uint32_t x = 3; x <= 15; ++x)
            inside[y * 20 + x] = b.values[y * 20 + x];
    EXPECT_EQ(roundTrip(b, BandRules()), inside);
    b.coding.region = BlockRegion{};
    const PlanePlan plan = planPlanes(maxMagnitude(b.values.data(), 20, b.coding), BandRules());
    EXPECT_FALSE(plan.decodes());
    for (const PlaneRecord& r : encodeBand(b.values.data(), 20, b.coding, BandRules(), plan))
        EXPECT_FALSE(r.present);
    EXPECT_EQ(roundTrip(b, BandRules()), std::vector<std::int32_t>(b.values.size(), 0));
}

TEST(Mg3SubblockEncoder, MidPointsOfACutAfterPlane20)
{
    Block b(4, 1, Orientation::LL);
    b.values = {2048, 2048, 0, -2048 - 100}; // positions 0 and 2 even, 1 and 3 odd
    BandRules r;
    r.lastPlane = 20; // lowest decoded bit 2048
    PlanePlan plan;
    const std::vector<std::int32_t> decoded = roundTrip(b, r, &plan);
    EXPECT_EQ(plan.first, 20u);
    EXPECT_EQ(plan.decodedLast, 20u);
    EXPECT_EQ(decoded, (std::vector<std::int32_t>{3071, 3072, 0, -3072}));
    EXPECT_EQ(reconstructed(b, r), decoded);
    // The dither follows x + y x block width, so the second row of a 3-wide block starts odd.
    Block c(3, 2, Orientation::HH);
    c.values = {4096, 4096, 4096, 4096, 4096, 4096};
    const std::vector<std::int32_t> d = roundTrip(c, r);
    EXPECT_EQ(d, (std::vector<std::int32_t>{5119, 5120, 5119, 5120, 5119, 5120}));
}

TEST(Mg3SubblockEncoder, GapEndsTheDecodedPlanes)
{
    // Planes per band 8: a top bit at plane 3 and a cut after 5 that keeps later
    // planes present planes 3, 4, 5 and 7; the decoder stops at the gap.
    Block b(5, 4, Orientation::HL);
    for (std::size_t i = 0; i < b.values.size(); ++i)
        b.values[i] = std::int32_t(((i * 37) % 29) << 23) * (i % 3 == 0 ? -1 : 1);
    b.values[0] = 1 << 28;
    BandRules r;
    r.planes = 8;
    r.lastPlane = 5;
    r.keepLaterPlanes = true;
    const PlanePlan plan = planPlanes(maxMagnitude(b.values.data(), 5, b.coding), r);
    const std::vector<PlaneRecord> records = encodeBand(b.values.data(), 5, b.coding, r, plan);
    ASSERT_EQ(records.size(), 8u);
    std::vector<unsigned> present;
    for (unsigned p = 0; p < 8; ++p)
        if (records[p].present)
            present.push_back(p);
    EXPECT_EQ(present, (std::vector<unsigned>{3, 4, 5, 7}));
    EXPECT_EQ(plan.decodedLast, 5u);
    EXPECT_EQ(reference::decodeBand(records, b.coding), reconstructed(b, r));
    BandRules cut = r;
    cut.keepLaterPlanes = false;
    EXPECT_EQ(reconstructed(b, cut), reconstructed(b, r));
}

TEST(Mg3SubblockEncoder, AnyCutDecodesToTheReconstruction)
{
    std::mt19937 rng(4);
    for (unsigned i = 0; i < 80; ++i) {
        const Block b = randomBlock(rng, 1 + rng() % 24, 1 + rng() % 24, Orientation(i % 4), 6 + i % 18);
        BandRules r;
        r.lastPlane = 10 + rng() % 22;
        r.keepLaterPlanes = i % 2;
        r.planes = i % 5 == 0 ? 20 + rng() % 12 : 32;
        if (i % 3 == 0)
            r.raw = [](unsigned p) { return p > 27; };
        EXPECT_EQ(roundTrip(b, r), reconstructed(b, r)) << "block " << i;
    }
}

TEST(Mg3SubblockEncoder, AllZeroBandHasNoPresentPlane)
{
    const Block b(7, 3, Orientation::HH);
    const PlanePlan plan = planPlanes(0, BandRules());
    EXPECT_EQ(plan.first, 32u);
    for (const PlaneRecord& r : encodeBand(b.values.data(), 7, b.coding, BandRules(), plan))
        EXPECT_FALSE(r.present);
    EXPECT_EQ(roundTrip(b, BandRules()), b.values);
    BandRules bad;
    bad.planes = 33;
    EXPECT_THROW(planPlanes(1, bad), std::invalid_argument);
}
