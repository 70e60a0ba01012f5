/*
 * Checks the wavelet analysis by undoing it. A line goes through analyseLine and the synthesis
 * formulas written out here; an image goes through analyseLevel and synthesiseLevel. Both must
 * return the input for odd, even and single-sample sizes. Two images with known answers also fix
 * the scale of the low band and the treatment of edges, which a round trip alone would not show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/codecs/wavelet/ecwwriter/EcwTestWavelet.h"

namespace lumora_test::ecw {
namespace {

// One line of the decoder's synthesis: the even and odd output formulas with the edge coefficients repeated.
std::vector<double> synthesiseLine(const std::vector<double>& low, const std::vector<double>& high, size_t size) {
    const int64_t w = int64_t(low.size());
    // Indices past either end repeat the edge coefficient, so H(-1) reads high[0] and L(w) reads
    // low[w - 1].
    auto L = [&](int64_t n) { return low[size_t(std::clamp<int64_t>(n, 0, w - 1))]; };
    auto H = [&](int64_t n) { return high[size_t(std::clamp<int64_t>(n, 0, w - 1))]; };
    std::vector<double> out(size);
    for (size_t i = 0; i < size; ++i) {
        const int64_t n = int64_t(i / 2);
        // With low {0, 4} and high {0, 0}, four samples come out as 0, 2, 4, 4: the last is the
        // mean of 4 and the repeated 4.
        out[i] = i % 2 == 0 ? L(n) - 0.5 * (H(n - 1) + H(n)) : H(n) + 0.5 * (L(n) + L(n + 1));
    }
    return out;
}

std::vector<float> randomImage(uint32_t width, uint32_t height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> any(0, 255);
    std::vector<float> image(size_t(width) * height);
    for (auto& v : image)
        v = any(rng);
    return image;
}

TEST(EcwWriterWavelet, LineAnalysisInvertsTheLineSynthesis) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(-300, 300);
    for (size_t size : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 33, 64, 1001}) {
        std::vector<double> line(size);
        for (auto& v : line)
            v = any(rng);
        const size_t half = lowerLevelSize(uint32_t(size));
        std::vector<double> low(half), high(half);
        analyseLine(line.data(), size, low.data(), high.data());
        const auto back = synthesiseLine(low, high, size);
        for (size_t i = 0; i < size; ++i)
            ASSERT_NEAR(back[i], line[i], 1e-9) << "size " << size << " sample " << i;
        // Three samples give two low and two high coefficients, one more than the samples
        // determine. The last high one is free, and the analysis must settle it as 0 for the
        // result to be unique.
        if (size % 2 == 1) {
            EXPECT_EQ(high[half - 1], 0.0) << "the free coefficient of an odd line is 0";
        }
    }
}

// The four-case formulas are the line synthesis down the columns and along the rows; the analysis runs the other
// way, so the literal formulas must give the image back.
TEST(EcwWriterWavelet, LevelAnalysisInvertsTheFourCaseSynthesis) {
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{1, 1}, {2, 2}, {2, 3}, {3, 2}, {1, 7}, {9, 1},
                                                              {5, 5}, {8, 8}, {17, 4}, {64, 33}, {127, 130}};
    unsigned seed = 1;
    for (auto [width, height] : sizes) {
        const auto image = randomImage(width, height, seed++);
        const auto sidebands = analyseLevel(image, width, height);
        ASSERT_EQ(sidebands.width, lowerLevelSize(width));
        ASSERT_EQ(sidebands.height, lowerLevelSize(height));
        const auto back = synthesiseLevel(sidebands, width, height);
        // The tolerance is far wider than for single lines because image and planes are stored as
        // float, not double.
        for (size_t i = 0; i < image.size(); ++i)
            ASSERT_NEAR(back[i], image[i], 2e-3) << width << " x " << height << " sample " << i;
    }
}

TEST(EcwWriterWavelet, ConstantImageHasOnlyItsLowBand) {
    const uint32_t width = 13, height = 10;
    const std::vector<float> image(size_t(width) * height, 77.0f);
    const auto sidebands = analyseLevel(image, width, height);
    // The low band keeps the level of the image, with no gain from the two passes, so a further
    // level would start from samples of the same range.
    for (float v : sidebands.planes[0])
        EXPECT_NEAR(v, 77.0f, 1e-4);
    for (int s = 1; s < 4; ++s)
        for (float v : sidebands.planes[s])
            EXPECT_NEAR(v, 0.0f, 1e-4) << "sideband " << s;
}

TEST(EcwWriterWavelet, LowBandAloneSynthesisesToItsInterpolation) {
    // With no detail, even samples are the low band and odd ones the mean of their neighbours.
    EcwSidebandPlanes s;
    s.width = 2;
    s.height = 2;
    s.planes[0] = {0, 4, 8, 12};
    for (int i = 1; i < 4; ++i)
        s.planes[i].assign(4, 0);
    const auto out = synthesiseLevel(s, 4, 3);
    // The outer rows are the low rows {0, 4} and {8, 12} widened to 0, 2, 4, 4 and 8, 10, 12, 12;
    // the middle row is their mean. Halves of small integers are exact in float, so plain equality
    // will do.
    const std::vector<float> expected{0, 2, 4, 4, 4, 6, 8, 8, 8, 10, 12, 12};
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace lumora_test::ecw
