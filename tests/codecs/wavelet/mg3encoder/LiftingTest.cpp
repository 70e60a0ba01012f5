// Forward 5/3 lifting against the test-side inverse written from the pipe's
// description, the rounding vectors, and the colour lifting vectors.

#include "ColourLifting.h"
#include "Lifting53.h"
#include "ReferenceDecoder.h"
#include "SourceImage.h"

#include <gtest/gtest.h>

#include <random>

using namespace mg3encoder;

// Ties are the cases at stake: for rne4 they are values with remainder 2 modulo 4, for rne2 all
// odd values. Negative inputs check that the shifts floor rather than truncate.
TEST(Mg3Lifting, RoundingHalfToEven)
{
    EXPECT_EQ(rne4(2), 0);
    EXPECT_EQ(rne4(6), 2);
    EXPECT_EQ(rne4(-2), 0);
    EXPECT_EQ(rne4(-6), -2);
    EXPECT_EQ(rne2(1), 0);
    EXPECT_EQ(rne2(3), 2);
    EXPECT_EQ(rne2(-1), 0);
    EXPECT_EQ(rne2(-3), -2);
    // Against a plain nearest-even division over a range.
    for (int a = -1000; a <= 1000; ++a) {
        const double q4 = a / 4.0, q2 = a / 2.0;
        // An independent formulation in floating point; quarters and halves of these small
        // integers are exact in a double, so the comparison with 0.5 is reliable.
        auto nearestEven = [](double q) {
            const double f = std::floor(q);
            const double r = q - f;
            return r > 0.5 || (r == 0.5 && std::fmod(f, 2.0) != 0) ? f + 1 : f;
        };
        ASSERT_EQ(rne4(a), nearestEven(q4)) << a;
        ASSERT_EQ(rne2(a), nearestEven(q2)) << a;
    }
}

TEST(Mg3Lifting, OneDimensionalSignalsOfEveryShortLength)
{
    // 1 sample stays; 2 samples: high = x1 - x0, low = x0 + rne4(2 high).
    std::int32_t low[4], high[4];
    const std::int32_t one[] = {-7};
    forwardLifting(one, 1, 1, low, high);
    EXPECT_EQ(low[0], -7);
    // With two samples the right neighbour mirrors to x0, so high = 17 - rne2(20) = 7 and low = 10
    // + rne4(14) = 14.
    const std::int32_t two[] = {10, 17};
    forwardLifting(two, 2, 1, low, high);
    EXPECT_EQ(high[0], 7);
    EXPECT_EQ(low[0], 10 + rne4(14));
    // 5 samples worked by hand: high k = x(2k+1) - rne2(x(2k) + x(2k+2)), x(5) mirrored to x(3)... x(4) the last.
    const std::int32_t five[] = {4, 9, 1, 6, 3};
    forwardLifting(five, 5, 1, low, high);
    EXPECT_EQ(high[0], 9 - rne2(4 + 1)); // 9 - 2 = 7
    EXPECT_EQ(high[1], 6 - rne2(1 + 3)); // 4
    // The high-pass values are 7 and 4, so the three low-pass values come to 4 + 4 = 8, 1 + 3 = 4
    // and 3 + 2 = 5.
    EXPECT_EQ(low[0], 4 + rne4(7 + 7));  // mirrored h(-1) = h(0)
    EXPECT_EQ(low[1], 1 + rne4(7 + 4));
    EXPECT_EQ(low[2], 3 + rne4(4 + 4)); // mirrored h(2) = h(1)
}

TEST(Mg3Lifting, ForwardThenReferenceInverseIsExact)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(3);
    // Sizes 1 to 11 in both directions cover each pairing of odd and even, the one-sample case and
    // the shortest mirrored signals.
    for (std::uint32_t w = 1; w <= 11; ++w)
        for (std::uint32_t h = 1; h <= 11; ++h)
            for (const SampleType type : {SampleType::U8, SampleType::S16}) {
                std::uniform_int_distribution<std::int32_t> value(typeMinimum(type), typeMaximum(type));
                const SourceImage img = SourceImage::generate(
                    w, h, 1, type, [&](std::uint32_t, std::uint32_t, unsigned) { return value(rng); });
                const LevelBands lb = forwardLevel(img.bands[0]);
                ASSERT_EQ(lb.low.width, w - w / 2);
                ASSERT_EQ(lb.hh.height, h / 2);
                // The reference inverse guards against a mistake shared by the forward and inverse
                // code of the encoder, which a round trip through its own inverse alone would not
                // reveal.
                EXPECT_EQ(reference::inverseLevelReference(lb.low, lb.hl, lb.lh, lb.hh, w, h), img.bands[0])
                    << w << " x " << h;
                EXPECT_EQ(inverseLevel(lb.low, lb.hl, lb.lh, lb.hh, w, h), img.bands[0]) << w << " x " << h;
            }
}

// For a constant c the prediction rne2(2c) equals c, so the high-pass values are 0 and the
// low-pass update adds nothing. The checked levels start from 13 x 10, 7 x 5 and 4 x 3, which
// include odd sizes where mirroring applies.
TEST(Mg3Lifting, ConstantImageHasOnlyLowPass)
{
    const SourceImage img =
        SourceImage::generate(13, 10, 1, SampleType::U8, [](std::uint32_t, std::uint32_t, unsigned) { return 77; });
    LevelBands lb = forwardLevel(img.bands[0]);
    for (int level = 0; level < 3; ++level) {
        for (const IntPlane* p : {&lb.hl, &lb.lh, &lb.hh})
            for (std::int32_t v : p->values)
                ASSERT_EQ(v, 0);
        for (std::int32_t v : lb.low.values)
            ASSERT_EQ(v, 77);
        lb = forwardLevel(lb.low);
    }
}

TEST(Mg3ColourLifting, KnownTriplesAndTheirInverse)
{
    // Equal components give zero differences, so a grey triple keeps its value in the first
    // component and zeros in the other two.
    const struct {
        ColourTriple rgb, lifted;
    } cases[] = {{{255, 0, 0}, {76, 301, 106}},
                 {{0, 255, 0}, {153, -141, -266}},
                 {{0, 0, 255}, {26, -160, 160}},
                 {{100, 100, 100}, {100, 0, 0}},
                 {{0, 0, 0}, {0, 0, 0}}};
    for (const auto& c : cases) {
        EXPECT_EQ(forwardColourLifting(c.rgb), c.lifted);
        EXPECT_EQ(inverseColourLifting(c.lifted), c.rgb);
    }
}

TEST(Mg3ColourLifting, EveryCodeRoundTripsAnyTriple)
{
    std::mt19937 rng(11);
    // The range includes negative values and goes far beyond 8-bit samples, as wavelet
    // coefficients may, yet stays clear of the 32-bit limit that would throw.
    std::uniform_int_distribution<std::int32_t> v(-200000, 200000);
    for (int i = 0; i < 20000; ++i) {
        const ColourTriple c{v(rng), v(rng), v(rng)};
        ASSERT_EQ(inverseColourLifting(forwardColourLifting(c)), c);
        // The opposite order matters as well, because codes 4 and 7 store inverse-lifted values
        // and rely on the forward lifting to recover them.
        ASSERT_EQ(forwardColourLifting(inverseColourLifting(c)), c);
        for (std::uint8_t code : {1, 4, 7, 10, 13})
            ASSERT_EQ(colourDecode(code, colourEncode(code, c)), c) << int(code);
    }
    // Codes 10 and 13 store forward-lifted values (the decoder runs the inverse); 4 and 7 the reverse.
    const ColourTriple red{255, 0, 0};
    // A round trip would still pass if both functions swapped directions, so the stored values
    // themselves are compared here.
    EXPECT_EQ(colourEncode(10, red), forwardColourLifting(red));
    EXPECT_EQ(colourEncode(13, red), forwardColourLifting(red));
    EXPECT_EQ(colourEncode(4, red), inverseColourLifting(red));
    EXPECT_EQ(colourEncode(7, red), inverseColourLifting(red));
    EXPECT_EQ(colourEncode(1, red), red);
    EXPECT_FALSE(isColourCode(2));
    EXPECT_THROW(colourEncode(2, red), std::invalid_argument);
}
