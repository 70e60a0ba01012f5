/*
 * Checks the wavelet, the subband geometry and the quantiser by round trips and by worked numbers.
 * Random lines and planes go through analysis and synthesis and must come back; flat and
 * alternating signals pin the gains that the weights and kLevelGain have to match; the remaining
 * tests compare sizes, rectangles, rounding and dither values with constants. Random data comes
 * from fixed seeds, so a failure repeats from run to run.
 */
#include "Mg2Quantiser.h"
#include "Mg2Wavelet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace mg2writer {
namespace {

Plane randomPlane(std::size_t w, std::size_t h, unsigned seed, double scale = 255.0)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(0.0, scale);
    Plane p(w, h);
    for (double& v : p.values())
        v = d(gen);
    return p;
}

TEST(Mg2Wavelet, LineSynthesisUndoesAnalysisForEveryLength)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1000.0, 1000.0);
    // The range takes in the untouched single sample, n = 2 where both ends are clamped at once,
    // and tails of odd and even length.
    for (std::size_t n = 1; n <= 41; ++n) {
        std::vector<double> x(n);
        for (double& v : x)
            v = d(gen);
        std::vector<double> y = x;
        analyseLine(y);
        synthesiseLine(y);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_NEAR(y[i], x[i], 1e-9) << "n " << n << " i " << i;
    }
}

// Without its scaling step the analysis has a low-pass gain of K = 1.2301741
// at 0 and a high-pass gain of 2 / K at the Nyquist frequency; the weights
// 1.1496044 and 0.8698644 bring both to sqrt(2).
TEST(Mg2Wavelet, UnscaledGainsAreCarriedByTheWeights)
{
    constexpr double kK = 1.230174104914001;
    // A constant is purely low-pass and +10, -10 purely Nyquist. The symmetric extension continues
    // both patterns beyond the ends, so the gains hold at the edges too and all 16 outputs of each
    // half can be checked.
    std::vector<double> flat(32, 10.0), alternating(32);
    for (std::size_t i = 0; i < 32; ++i)
        alternating[i] = i % 2 ? -10.0 : 10.0;
    analyseLine(flat);
    analyseLine(alternating);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(flat[i], 10.0 * kK, 1e-9);
        EXPECT_NEAR(flat[16 + i], 0.0, 1e-9);
        // The high-pass values follow the odd samples and come out negative here, about -16.26, so
        // the magnitude is compared.
        EXPECT_NEAR(std::abs(alternating[16 + i]), 20.0 / kK, 1e-9);
        EXPECT_NEAR(alternating[i], 0.0, 1e-9);
    }
    EXPECT_NEAR(kK * kLowPassWeight, std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(2.0 / kK * kHighPassWeight, std::sqrt(2.0), 1e-6);
    // One 2-D level applies the low-pass gain along the rows and again along the columns, hence K
    // squared.
    EXPECT_NEAR(kK * kK, kLevelGain, 1e-6);
    EXPECT_NEAR(kLowPassWeight * kLowPassWeight, kRootWeightPerLevel, 1e-6);
}

TEST(Mg2Wavelet, ImageSynthesisUndoesAnalysisWithinSinglePrecision)
{
    struct Case {
        std::uint32_t w, h;
        int levels;
    };
    // The sizes cover a power of two, odd sides, a narrow image, the smallest split and no split
    // at all. 129 x 65 at 6 levels halves down to a 3 x 2 low-pass node.
    for (const Case& c : {Case{64, 64, 5}, Case{37, 23, 3}, Case{5, 200, 2}, Case{2, 2, 1}, Case{1, 1, 0},
                          Case{129, 65, 6}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Plane src = randomPlane(c.w, c.h, c.w * 31 + c.h);
        const std::vector<Plane> subbands = decompose(src, c.levels);
        const std::vector<SubbandShape> shapes = subbandShapes(c.w, c.h, c.levels);
        ASSERT_EQ(subbands.size(), shapes.size());
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_EQ(subbands[i].width(), shapes[i].width) << "subband " << i;
            EXPECT_EQ(subbands[i].height(), shapes[i].height) << "subband " << i;
        }
        const Plane back = recompose(subbands, c.w, c.h, c.levels, 0);
        for (std::size_t k = 0; k < src.values().size(); ++k)
            ASSERT_NEAR(back.values()[k], src.values()[k], 255.0 * 1e-6);
    }
}

// A decoder at level k divides the low-pass node by 1.5133282^k: for a flat
// image that is the image's value again, and a magnified level keeps it too.
TEST(Mg2Wavelet, LevelsOfAFlatImageKeepItsValue)
{
    const Plane flat(40, 24, 100.0);
    const std::vector<Plane> subbands = decompose(flat, 3);
    // Level 1 holds about 151.33 before the division and level -1 about 66.08, as each synthesis
    // with zero detail divides a flat value by the level gain.
    for (int level : {-2, -1, 0, 1, 2, 3}) {
        const Plane p = recompose(subbands, 40, 24, 3, level);
        EXPECT_EQ(p.width(), std::size_t(imageSizeAtLevel(40, level)));
        EXPECT_EQ(p.height(), std::size_t(imageSizeAtLevel(24, level)));
        for (double v : p.values())
            ASSERT_NEAR(v / std::pow(kLevelGain, level), 100.0, 1e-3) << "level " << level;
    }
}

TEST(Mg2Geometry, SubbandOrderSizesAndPresentedRectangles)
{
    const std::vector<SubbandShape> s = subbandShapes(1000, 700, 2);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(s[0].width, 250u);
    EXPECT_EQ(s[0].height, 175u);
    EXPECT_TRUE(s[1].highX && !s[1].highY && s[1].depth == 2);
    EXPECT_TRUE(!s[2].highX && s[2].highY && s[2].depth == 2);
    EXPECT_TRUE(s[3].highX && s[3].highY && s[3].depth == 2);
    EXPECT_EQ(s[6].depth, 1);
    EXPECT_EQ(s[6].width, 500u);
    EXPECT_EQ(s[4].height, 350u);
    EXPECT_EQ(subbandShapes(5, 3, 2)[1].width, 1u); // 5 -> 3 -> low 2, high 1
    EXPECT_EQ(subbandShapes(5, 3, 2)[2].height, 1u);

    const Crop crop{100, 50, 899, 649, 0};
    EXPECT_EQ(presentedRectangle(1000, 700, crop, 0), (Rect{100, 50, 899, 649}));
    // Corners are inclusive: 899 becomes 449 at level 1, and 2 * 900 - 1 = 1799 at level -1.
    EXPECT_EQ(presentedRectangle(1000, 700, crop, 1), (Rect{50, 25, 449, 324}));
    EXPECT_EQ(presentedRectangle(1000, 700, crop, -1), (Rect{200, 100, 1799, 1299}));
    // 700 / 8 = 87.5 rounds up to 88 rows, so the last row is 87.
    EXPECT_EQ(presentedRectangle(1000, 700, Crop{0, 0, 999, 699, 0}, 3), (Rect{0, 0, 124, 87}));
}

TEST(Mg2Quantiser, StepsQuantiserAndDither)
{
    // Effective step 2: q = 1 gives 2.12, q = -3 gives -6.12.
    EXPECT_FLOAT_EQ(dequantise(1, 2.0f), 2.12f);
    EXPECT_FLOAT_EQ(dequantise(-3, 2.0f), -6.12f);
    EXPECT_EQ(dequantise(5, 0.0f), 0.0f);
    struct Q {
        double v;
        std::int64_t q;
    };
    // Values round to the nearest step with halves going away from zero: 1.0 is half a step of 2
    // and gives 1, while 2.99 still gives 1. The largest error in the list is 1.0 read back as
    // 2.12, which is 0.56 steps.
    for (const Q& c : {Q{0.99, 0}, Q{-0.99, 0}, Q{1.0, 1}, Q{-1.0, -1}, Q{2.99, 1}, Q{3.0, 2}, Q{-3.0, -2},
                       Q{-4.99, -2}}) {
        EXPECT_EQ(quantise(c.v, 2.0), c.q) << c.v;
        EXPECT_LE(std::abs(double(dequantise(quantise(c.v, 2.0), 2.0f)) - c.v), kQuantiserErrorInSteps * 2 + 1e-6);
    }
    EXPECT_THROW(quantise(1.0, 0.0), std::invalid_argument);

    const SubbandShape ll = subbandShapes(64, 64, 2)[0], hh1 = subbandShapes(64, 64, 2)[6];
    // ll lies at depth 2 and has been low-passed twice along each axis, hence the fourth power;
    // hh1 has one high-pass along each axis.
    EXPECT_FLOAT_EQ(subbandWeight(ll), float(std::pow(1.1496044397354126, 4)));
    EXPECT_FLOAT_EQ(subbandWeight(hh1), float(0.8698644206960049 * 0.8698644206960049));
    EXPECT_FLOAT_EQ(subbandWeight(ll, 2), rootWeight(2));
    EXPECT_FLOAT_EQ(subbandWeight(ll, -1), subbandWeight(ll));
    EXPECT_NEAR(effectiveStep(1.0f, ll, 1) * kLevelGain, effectiveStep(1.0f, ll, 0), 1e-6);
    // A detail subband of depth 1 takes no part in the image at level 1, so it has no weight
    // there.
    EXPECT_THROW(subbandWeight(hh1, 1), std::invalid_argument);

    const DitherTable d;
    EXPECT_FLOAT_EQ(d.at(0, 0), -0.164586f);
    EXPECT_FLOAT_EQ(d.at(0, 5), 0.142900f);
    EXPECT_FLOAT_EQ(d.at(1, 3), -0.200255f);
    EXPECT_FLOAT_EQ(d.at(129, -123), 0.123598f); // row 1, column 5 by the modulo
    EXPECT_EQ(d.at(2, 0), 0.0f);
    EXPECT_EQ(DitherTable::zeros().at(0, 0), 0.0f);
}

} // namespace
} // namespace mg2writer
