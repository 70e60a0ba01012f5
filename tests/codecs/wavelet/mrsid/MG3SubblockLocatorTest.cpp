// The subblock locator: which subblocks a per-subband region meets, and the
// share of a subblock's reconstruction energy inside it, checked against
// sums of squared synthesis samples worked out by hand.

#include <gtest/gtest.h>

#include <vector>

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SubblockLocator.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3SynthesisEnergy.h"

using namespace Sidkit;

namespace {

MG3ImageInfo imageInfo(uint32_t width, uint32_t height, uint8_t levels, uint16_t subblockSize, uint16_t bands = 1)
{
    MG3ImageInfo info;
    info.width = width;
    info.height = height;
    info.levels = levels;
    info.subblockSize = subblockSize;
    info.bands = bands;
    info.buildSubbandTable();
    return info;
}

MG3PlaneKey key(uint8_t subband, uint32_t index) { return MG3PlaneKey{index, 0, subband, 0}; }

constexpr MG3FilterPass Low = MG3FilterPass::Low;
constexpr MG3FilterPass High = MG3FilterPass::High;

} // namespace

// One coefficient at a time, the energies are the squares of the hat's and
// the high-pass shape's samples, with the part beyond an edge folded back.
TEST(MG3SynthesisEnergy, SumsTheSquaredSamplesOfEachFunction)
{
    struct Case {
        MG3FilterPass pass;
        unsigned level;
        int64_t coefficient, length, lo, hi;
        double energy;
    } cases[] = {
        // Hat at 4: samples 0.5, 1, 0.5 at 3, 4, 5.
        {Low, 1, 2, 16, 0, 15, 1.5},
        {Low, 1, 2, 16, 4, 4, 1.0},
        {Low, 1, 2, 16, 0, 4, 1.25},
        // Hat at 0, on the mirror axis: its mirror image is itself, so 1 at
        // 0 and 0.5 at 1.
        {Low, 1, 0, 16, 0, 15, 1.25},
        {Low, 1, 0, 16, 1, 1, 0.25},
        // Level 2, hat at 8: 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25.
        {Low, 2, 2, 32, 0, 31, 2 * (0.0625 + 0.25 + 0.5625) + 1},
        // High pass at 3: -1/8, -1/4, 3/4, -1/4, -1/8.
        {High, 1, 1, 16, 0, 15, 0.71875},
        {High, 1, 1, 16, 3, 3, 0.5625},
        // High pass at 1: its mirror image at -1 adds -1/4 at 0 and -1/8 at
        // 1, giving -1/2, 5/8, -1/4, -1/8 on samples 0..3.
        {High, 1, 0, 16, 0, 0, 0.25},
        {High, 1, 0, 16, 1, 1, 0.390625},
        {High, 1, 0, 16, 0, 15, 0.25 + 0.390625 + 0.0625 + 0.015625},
        // High pass at 3 of 5 samples: the mirror image about 4 adds -1/4 at
        // 4 and -1/8 at 3: -1/8, -1/4, 5/8, -1/2 on samples 1..4.
        {High, 1, 1, 5, 4, 4, 0.25},
        {High, 1, 1, 5, 3, 3, 0.390625},
        // Level 2, high pass at 2: -1/4, 1/4, 3/4, 1/4, -1/4, -3/16, -1/8,
        // -1/16 on 0..7, and its image about 0 adds -1/4, -3/16, -1/8,
        // -1/16 on 0..3.
        {High, 2, 0, 16, 0, 0, 0.25},
        {High, 2, 0, 16, 0, 15,
         0.25 + 0.00390625 + 0.390625 + 0.03515625 + 0.0625 + 0.03515625 + 0.015625 + 0.00390625},
        // The last of 9 samples is a mirror axis too: the hat at 8 gives 1 at
        // 8 and 0.5 at 7.
        {Low, 1, 4, 9, 0, 8, 1.25},
        // Level 0: the coefficient is the sample.
        {Low, 0, 5, 8, 5, 5, 1.0},
        {Low, 0, 5, 8, 0, 4, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(mg3SynthesisEnergy(c.pass, c.level, c.coefficient, c.coefficient, c.length, c.lo, c.hi),
                         c.energy)
            << "level " << c.level << " coefficient " << c.coefficient << " range " << c.lo << ".." << c.hi;
}

// Whatever the level, length and edge, the folded energy lies inside the
// signal and is split exactly by any cut.
TEST(MG3SynthesisEnergy, FoldedEnergyStaysInsideAndAddsUp)
{
    for (int64_t length : {2, 3, 5, 8, 13, 64}) {
        for (unsigned level = 0; level <= 4; ++level) {
            // Band sizes: the low pass halves rounding up, the high pass of
            // a level takes the rest.
            int64_t lowSize = length, highSize = 0;
            for (unsigned v = 0; v < level; ++v) {
                highSize = lowSize / 2;
                lowSize = (lowSize + 1) / 2;
            }
            for (MG3FilterPass pass : {Low, High}) {
                if (pass == High && level == 0)
                    continue;
                const int64_t coefficients = pass == Low ? lowSize : highSize;
                for (int64_t k = 0; k < coefficients; ++k) {
                    const double total = mg3SynthesisEnergy(pass, level, k, k, length, 0, length - 1);
                    EXPECT_GT(total, 0.0);
                    EXPECT_DOUBLE_EQ(mg3SynthesisEnergyFraction(pass, level, k, k, length, -5, length + 5), 1.0);
                    for (int64_t cut = 0; cut + 1 < length; cut += 3) {
                        const double left = mg3SynthesisEnergy(pass, level, k, k, length, 0, cut);
                        const double right = mg3SynthesisEnergy(pass, level, k, k, length, cut + 1, length - 1);
                        EXPECT_NEAR(left + right, total, 1e-12 * total)
                            << "length " << length << " level " << level << " k " << k << " cut " << cut;
                    }
                }
            }
        }
    }
}

TEST(MG3SubblockRectLocator, WeightsAreZeroForDisjointAndOneForCoveringRectangles)
{
    const MG3ImageInfo info = imageInfo(16, 16, 1, 2);
    MG3SubblockRectLocator locator(info);
    for (uint8_t s = 0; s < 5; ++s) {
        // Block (row 1, column 1): coefficients 2..3 in each direction.
        const uint32_t index = uint32_t(info.subblockIndex(s, 1, 1));
        locator.setSubbandRect(s, MG3Rect{6, 6, 7, 7});
        EXPECT_FLOAT_EQ(locator.weight(key(s, index)), 0.0f) << "subband " << int(s);
        locator.setSubbandRect(s, MG3Rect{0, 0, 7, 7});
        EXPECT_FLOAT_EQ(locator.weight(key(s, index)), 1.0f) << "subband " << int(s);
        // Covering only the block's support, not the subband, is enough.
        locator.setSubbandRect(s, MG3Rect{1, 1, 4, 4});
        EXPECT_FLOAT_EQ(locator.weight(key(s, index)), 1.0f) << "subband " << int(s);
    }
}

TEST(MG3SubblockRectLocator, WeightsFollowTheSquaredSamplesWorkedByHand)
{
    const MG3ImageInfo info = imageInfo(16, 16, 1, 2);
    MG3SubblockRectLocator locator(info);

    // Residual band, block (row 0, column 1). Across: hats at 4 and 6, 3 in
    // all; columns 0..2 stand for samples 0..5, which hold 1.5 of the first
    // and 0.25 of the second: 7/12. Down: hats at 0 (1, 0.5: 1.25) and 2
    // (0.5, 1, 0.5: 1.5); row 0 stands for samples 0..1, which hold
    // 1.25 + 0.25 of 2.75: 6/11. Weight 7/12 x 6/11 = 7/22.
    locator.setSubbandRect(1, MG3Rect{0, 0, 2, 0});
    EXPECT_FLOAT_EQ(locator.weight(key(1, uint32_t(info.subblockIndex(1, 0, 1)))), 7.0f / 22.0f);

    // HL band, block (0, 0): high pass across, low pass down. Across: shapes
    // at 1 (-1/2, 5/8, -1/4, -1/8 on 0..3) and 3 (-1/8, -1/4, 3/4, -1/4,
    // -1/8 on 1..5), 23/32 each; column 0 stands for samples 0..1, which
    // hold 1/4 + 25/64 + 1/64 = 21/32 of 46/32. Down: every row, so 1.
    locator.setSubbandRect(2, MG3Rect{0, 0, 0, 7});
    EXPECT_FLOAT_EQ(locator.weight(key(2, 0)), 21.0f / 46.0f);

    // HH band, same block, column 0 and row 0: 21/46 each way.
    locator.setSubbandRect(4, MG3Rect{0, 0, 0, 0});
    EXPECT_FLOAT_EQ(locator.weight(key(4, 0)), (21.0f / 46.0f) * (21.0f / 46.0f));
}

TEST(MG3SubblockRectLocator, MeetsAndStraddlesFollowTheRectangles)
{
    // 20 x 12, one level, 4 x 4 subblocks: subband 1 is 10 x 6, 3 x 2 blocks,
    // the last column 2 wide and the last row 2 high.
    const MG3ImageInfo info = imageInfo(20, 12, 1, 4);
    MG3SubblockRectLocator locator(info);
    locator.setSubbandRect(1, MG3Rect{3, 2, 9, 5});
    struct Case {
        uint32_t row, column;
        bool meets, straddles;
    } cases[] = {
        {0, 0, true, true},  // columns 0..3 rows 0..3: one column, two rows in
        {0, 1, true, true},  // columns 4..7 inside, rows 0..3 half in
        {1, 1, true, false}, // columns 4..7, rows 4..5: inside
        {1, 2, true, false}, // the clipped corner block 8..9 x 4..5
        {1, 0, true, true},
    };
    for (const Case& c : cases) {
        const MG3PlaneKey k = key(1, uint32_t(info.subblockIndex(1, c.row, c.column)));
        EXPECT_EQ(locator.meets(k), c.meets) << c.row << "," << c.column;
        EXPECT_EQ(locator.straddles(k), c.straddles) << c.row << "," << c.column;
    }
    locator.setSubbandRect(1, MG3Rect{8, 0, 9, 1});
    EXPECT_FALSE(locator.meets(key(1, 0)));
    EXPECT_FALSE(locator.straddles(key(1, 0)));
    // Keys the image does not have meet nothing and weigh nothing.
    EXPECT_FALSE(locator.meets(key(1, 6)));
    EXPECT_FALSE(locator.meets(key(9, 0)));
    EXPECT_EQ(locator.weight(key(9, 0)), 0.0f);
    EXPECT_EQ(locator.reserved(key(1, 0)), 0);
}

TEST(MG3SubblockRectLocator, LevelRangeSelectsTheSubbandsOfThoseResolutions)
{
    // Two levels: subband 0 and 1 (level-1 residual) take part from
    // resolution 2 on, 2..4 and the level-2 residual 5 from 1, 6..8 at 0.
    const MG3ImageInfo info = imageInfo(32, 32, 2, 8);
    MG3SubblockRectLocator locator(info);
    const unsigned levels[] = {2, 2, 1, 1, 1, 1, 0, 0, 0};
    for (uint8_t s = 0; s < 9; ++s) {
        EXPECT_EQ(locator.subbandLevel(s), levels[s]) << int(s);
        locator.setSubbandRect(s, MG3Rect{0, 0, 0, 0});
    }
    struct Case {
        unsigned low, high;
        std::vector<bool> taken;
    } cases[] = {
        {0, 2, {true, true, true, true, true, true, true, true, true}},
        {1, 2, {true, true, true, true, true, true, false, false, false}},
        {2, 2, {true, true, false, false, false, false, false, false, false}},
        // Below the top the range is half open: low .. high - 1.
        {0, 1, {false, false, false, false, false, false, true, true, true}},
        {1, 1, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        locator.setLevelRange(c.low, c.high);
        for (uint8_t s = 0; s < 9; ++s)
            EXPECT_EQ(locator.meets(key(s, 0)), c.taken[s]) << c.low << ".." << c.high << " subband " << int(s);
    }
}

TEST(MG3SubblockRectLocator, RectanglesFromTheImageRectangleReachEverySubband)
{
    const MG3ImageInfo info = imageInfo(32, 32, 2, 8);
    MG3SubblockRectLocator locator(info);
    locator.setImageRect(MG3Rect{5, 9, 20, 30});
    locator.setRectsFromImageRect();
    EXPECT_EQ(locator.subbandRect(8), (MG3Rect{2, 4, 10, 15}));
    EXPECT_EQ(locator.subbandRect(5), (MG3Rect{2, 4, 10, 15}));
    EXPECT_EQ(locator.subbandRect(1), (MG3Rect{1, 2, 5, 7}));
    EXPECT_EQ(locator.subbandRect(0), (MG3Rect{1, 2, 5, 7}));
}

TEST(MG3SubblockRectLocator, CopyRegionMovesOnlyThePartAskedForInEveryBand)
{
    // 10 x 10, no levels, 4 x 4 blocks: block (2, 2) is the 2 x 2 corner.
    const MG3ImageInfo info = imageInfo(10, 10, 0, 4, 2);
    MG3SubblockRectLocator locator(info);
    std::vector<int32_t> source0(16), source1(16);
    for (int i = 0; i < 16; ++i) {
        source0[i] = i + 1;
        source1[i] = -(i + 1);
    }
    std::vector<int32_t> target0(16, 0), target1(16, 0);
    const int32_t* sources[] = {source0.data(), source1.data()};
    int32_t* targets[] = {target0.data(), target1.data()};

    locator.copyRegion(key(0, 0), sources, targets, 1, 2, 2, 3);
    const std::vector<int32_t> expected0 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 11, 0, 0, 14, 15, 0};
    EXPECT_EQ(target0, expected0);
    EXPECT_EQ(target1[9], -10);
    EXPECT_EQ(target1[14], -15);

    // The corner block is 2 wide: its rows are 2 apart, and columns past
    // its edge are not touched.
    std::fill(target0.begin(), target0.end(), 0);
    locator.copyRegion(key(0, uint32_t(info.subblockIndex(0, 2, 2))), sources, targets, 1, 0, 5, 1);
    const std::vector<int32_t> expectedCorner = {0, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(target0, expectedCorner);
}
