// The six kernels, their windows and the contribution lists they yield,
// mirrored into the source however far a kernel reaches past it.

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "imbra/filters/ResampleKernels.h"

using namespace Imbra;

namespace {

struct Entry {
    float weight;
    int index;
};

std::vector<std::vector<Entry>> listsFor(int kernel, int source, int output)
{
    std::unique_ptr<Resampler> r(newResampler(kernel, 1e-4));
    const double scale = static_cast<double>(output) / source;
    std::vector<Contribution> pool(static_cast<size_t>(resampleWindow(source, output, kernel)) * output);
    std::vector<ContributionList> lists(output);
    r->contributions(scale, source, output, lists.data(), pool.data());
    std::vector<std::vector<Entry>> out;
    for (const ContributionList& l : lists) {
        out.emplace_back();
        for (int k = 0; k < l.count; ++k)
            out.back().push_back({l.first[k].weight, l.first[k].index});
    }
    return out;
}

void expectList(const std::vector<Entry>& actual, const std::vector<Entry>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(actual[k].weight, expected[k].weight, 1e-6) << "entry " << k;
        EXPECT_EQ(actual[k].index, expected[k].index) << "entry " << k;
    }
}

} // namespace

TEST(KernelContributionsTest, KernelValuesAtTheirKeyPoints)
{
    struct Case {
        int kernel;
        double x;
        double expected;
    } cases[] = {
        {KernelTriangle, 0.0, 1.0},        {KernelTriangle, 0.25, 0.75},   {KernelTriangle, 1.0, 0.0},
        {KernelCubic, 0.0, 1.0},           {KernelCubic, 0.5, 0.5},        {KernelCubic, 1.0, 0.0},
        {KernelBell, 0.0, 0.75},           {KernelBell, 1.0, 0.125},       {KernelBell, -1.5, 0.0},
        {KernelBSpline, 0.0, 2.0 / 3.0},   {KernelBSpline, 1.0, 1.0 / 6.0}, {KernelBSpline, 2.0, 0.0},
        {KernelLanczos3, 0.0, 1.0},        {KernelLanczos3, 3.0, 0.0},
        {KernelMitchell, 0.0, 16.0 / 18.0}, {KernelMitchell, 1.0, 1.0 / 18.0}, {KernelMitchell, -2.0, 0.0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Resampler> r(newResampler(c.kernel, 1e-4));
        EXPECT_NEAR(r->weight(c.x), c.expected, 1e-12) << "kernel " << c.kernel << " at " << c.x;
    }
    // Lanczos3 at 1 is tiny but not 0, so such candidates stay in a list.
    std::unique_ptr<Resampler> lanczos(newResampler(KernelLanczos3, 1e-4));
    EXPECT_NE(lanczos->weight(1.0), 0.0);
    EXPECT_LT(std::fabs(lanczos->weight(1.0)), 1e-15);
    EXPECT_EQ(newResampler(7, 1e-4), nullptr);
    EXPECT_EQ(newResampler(0, 1e-4), nullptr);
}

TEST(KernelContributionsTest, SupportsAndWindows)
{
    const double supports[] = {1, 1, 1.5, 2, 3, 2};
    for (int kernel = 1; kernel <= 6; ++kernel) {
        std::unique_ptr<Resampler> r(newResampler(kernel, 0.5));
        EXPECT_EQ(r->support(), supports[kernel - 1]);
        EXPECT_EQ(r->tolerance(), 0.5);
    }
    struct Case {
        int source, target, kernel, window;
    } cases[] = {
        {100, 50, KernelMitchell, 11}, {10, 200, KernelMitchell, 7}, {10, 11, KernelTriangle, 5},
        {3, 1000, KernelTriangle, 5},  {100, 50, KernelBell, 9},     {30, 10, KernelLanczos3, 21},
        {10, 10, KernelLanczos3, 9},   {10, 5, 9, 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resampleWindow(c.source, c.target, c.kernel), c.window)
            << c.source << " to " << c.target << " kernel " << c.kernel;
}

TEST(KernelContributionsTest, ListsOfEnlargementsAndReductions)
{
    // Triangle, 4 samples enlarged by 2: output 1 lies half-way.
    const auto up = listsFor(KernelTriangle, 4, 8);
    expectList(up[0], {{1.0f, 0}});
    expectList(up[1], {{0.5f, 0}, {0.5f, 1}});
    // The last outputs reach past the row and are mirrored (j = 4 is 3).
    expectList(up[7], {{0.5f, 3}, {0.5f, 3}});

    // Triangle reduced by 2: candidates -2 .. 2, zero weights dropped, -1
    // mirrored to 1, so index 1 appears twice.
    const auto down = listsFor(KernelTriangle, 8, 4);
    expectList(down[0], {{0.25f, 1}, {0.5f, 0}, {0.25f, 1}});
    expectList(down[1], {{0.25f, 1}, {0.5f, 2}, {0.25f, 3}});

    // Mitchell at the right edge of 8 samples enlarged by 2: output 15 has
    // centre 7.5; j = 8 is mirrored to 7 and j = 9 to 6.
    const auto edge = listsFor(KernelMitchell, 8, 16);
    ASSERT_EQ(edge[15].size(), 4u);
    EXPECT_EQ(edge[15][0].index, 6);
    EXPECT_EQ(edge[15][1].index, 7);
    EXPECT_EQ(edge[15][2].index, 7);
    EXPECT_EQ(edge[15][3].index, 6);

    // Lists follow each other in the pool.
    std::unique_ptr<Resampler> r(newResampler(KernelMitchell, 1e-4));
    std::vector<Contribution> pool(static_cast<size_t>(resampleWindow(8, 16, KernelMitchell)) * 16);
    std::vector<ContributionList> lists(16);
    r->contributions(2.0, 8, 16, lists.data(), pool.data());
    EXPECT_EQ(lists[0].first, pool.data());
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(lists[i].first, lists[i - 1].first + lists[i - 1].count);
}

TEST(KernelContributionsTest, TheVerticalListKeepsOneMoreMirroredPositionAtTheStart)
{
    std::unique_ptr<Resampler> r(newResampler(KernelMitchell, 1e-4));
    const auto horizontal = listsFor(KernelMitchell, 8, 16);
    std::vector<Contribution> pool(2 * 3 + 1);
    int count = 0;
    rowContributions(*r, 8, 1, 0.0, 2.0, 2.0, pool.data(), count);
    // Output 1 (centre 0.5): the vertical list starts at trunc(-1.5) = -1,
    // mirrored to 1; the horizontal one starts at trunc(0.5) = 0.
    ASSERT_EQ(horizontal[1].size(), 3u);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(pool[0].index, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(pool[k + 1].index, horizontal[1][k].index);
    // Reductions agree with the horizontal lists.
    const auto reduced = listsFor(KernelMitchell, 40, 10);
    std::vector<Contribution> big(2 * 9 + 1);
    rowContributions(*r, 40, 5, 4.0, 0.25, 8.0, big.data(), count);
    ASSERT_EQ(static_cast<size_t>(count), reduced[5].size());
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(big[k].index, reduced[5][k].index);
}

// However far a kernel reaches past a short source, every index stays in
// the source and every list fits the window; interior weights sum to 1.
TEST(KernelContributionsTest, IndicesStayInsideTheSourceForEveryKernelAndSize)
{
    const int sizes[][2] = {{100, 1}, {1, 1}, {1, 7}, {2, 1}, {3, 1}, {2, 9}, {5, 2}, {7, 3}, {13, 40}, {64, 5}, {9, 9}};
    for (int kernel = 1; kernel <= 6; ++kernel) {
        std::unique_ptr<Resampler> r(newResampler(kernel, 1e-4));
        for (const auto& size : sizes) {
            const int source = size[0], output = size[1];
            if (source == output)
                continue;
            const double scale = static_cast<double>(output) / source;
            const size_t window = static_cast<size_t>(resampleWindow(source, output, kernel));
            std::vector<Contribution> pool(window * output);
            std::vector<ContributionList> lists(output);
            r->contributions(scale, source, output, lists.data(), pool.data());
            for (int i = 0; i < output; ++i) {
                EXPECT_LE(static_cast<size_t>(lists[i].count), window);
                for (int k = 0; k < lists[i].count; ++k) {
                    EXPECT_GE(lists[i].first[k].index, 0);
                    EXPECT_LT(lists[i].first[k].index, source) << "kernel " << kernel << " " << source << " to "
                                                               << output << " output " << i;
                }
            }
            // The vertical form with the ring the passes allocate.
            const double w = std::min(r->support(), static_cast<double>(source));
            const double half = scale < 1 ? w / scale : w;
            std::vector<Contribution> ring(2 * static_cast<size_t>(half + 1) + 1);
            for (int i = 0; i < output; ++i) {
                int count = 0;
                rowContributions(*r, source, i, 1.0 / scale, scale, half, ring.data(), count);
                for (int k = 0; k < count; ++k) {
                    EXPECT_GE(ring[k].index, 0);
                    EXPECT_LT(ring[k].index, source);
                }
            }
        }
    }
    // 100 columns to 1 with Mitchell reaches from -200 to 200.
    const auto one = listsFor(KernelMitchell, 100, 1);
    double sum = 0;
    for (const Entry& e : one[0])
        sum += e.weight;
    EXPECT_GT(one[0].size(), 100u);
    EXPECT_NEAR(sum, 1.0, 0.05);
    EXPECT_EQ(mirrorIndex(-250, 100), 51);
    EXPECT_EQ(mirrorIndex(5, 1), 0);
}

// Sampled kernels do not sum to 1 by themselves (Lanczos3 between samples
// sums to about 0.995, a kernel folded back at the edge of a short source
// to more than 1); every list is scaled so that a flat image stays flat.
TEST(KernelContributionsTest, EveryListSumsToOne)
{
    const int sizes[][2] = {{300, 70}, {12, 36}, {1, 5}, {3, 2}, {8, 13}};
    for (int kernel = 1; kernel <= 6; ++kernel) {
        std::unique_ptr<Resampler> r(newResampler(kernel, 1e-4));
        for (const auto& size : sizes) {
            const auto lists = listsFor(kernel, size[0], size[1]);
            const double scale = static_cast<double>(size[1]) / size[0];
            const double w = std::min(r->support(), static_cast<double>(size[0]));
            const double half = scale < 1 ? w / scale : w;
            std::vector<Contribution> ring(2 * static_cast<size_t>(half + 1) + 1);
            for (int i = 0; i < size[1]; ++i) {
                double sum = 0;
                for (const Entry& e : lists[i])
                    sum += e.weight;
                EXPECT_NEAR(sum, 1.0, 1e-6) << "kernel " << kernel << " output " << i;
                int count = 0;
                rowContributions(*r, size[0], i, 1.0 / scale, scale, half, ring.data(), count);
                sum = 0;
                for (int k = 0; k < count; ++k)
                    sum += ring[k].weight;
                EXPECT_NEAR(sum, 1.0, 1e-6) << "kernel " << kernel << " row " << i;
            }
        }
    }
}

TEST(KernelContributionsTest, AReductionIsPlacedByTheWholeFactorThatGivesItsLength)
{
    const double third = 1000.0 / 300.0;
    struct Case {
        int full, reduced;
        double span, offset;
    } cases[] = {
        {960, 120, 120.0, -7.0 / 16.0},
        {1001, 126, 125.125, -7.0 / 16.0}, // rounded up
        {1001, 125, 125.125, -7.0 / 16.0}, // rounded down
        {1000, 300, 300.0, -(third - 1.0) / (2.0 * third)},
        {100, 100, 0.0, 0.0},
        {0, 5, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        const SourcePlacement placement = placementOfReduction(c.full, c.reduced);
        EXPECT_DOUBLE_EQ(placement.span, c.span) << c.full << " to " << c.reduced;
        EXPECT_DOUBLE_EQ(placement.offset, c.offset) << c.full << " to " << c.reduced;
    }
}

// A ramp of 256 samples and its reduction by 4 (each sample the mean of the
// four it stands for) resample to the same values, in both passes' lists,
// once the reduction is placed in the full-size grid.
TEST(KernelContributionsTest, APlacedReductionResamplesLikeItsFullSizeSource)
{
    const int full = 256, reduced = 64, output = 40;
    std::unique_ptr<Resampler> r(newResampler(KernelMitchell, 1e-4));
    const SourcePlacement placement = placementOfReduction(full, reduced);
    const double scale = placedScale(placement, reduced, output);
    std::vector<Contribution> pool(static_cast<size_t>(resampleWindowAt(r->support(), scale)) * output);
    std::vector<ContributionList> lists(output);
    r->contributions(scale, reduced, output, lists.data(), pool.data(), placement.offset);
    const auto fullLists = listsFor(KernelMitchell, full, output);
    const double half = r->support() / scale;
    std::vector<Contribution> ring(2 * static_cast<size_t>(half + 1) + 1);
    for (int i = 4; i < output - 4; ++i) {
        double expected = 0;
        for (const Entry& e : fullLists[i])
            expected += e.weight * e.index;
        double columns = 0;
        for (int k = 0; k < lists[i].count; ++k)
            columns += lists[i].first[k].weight * (4.0 * lists[i].first[k].index + 1.5);
        int count = 0;
        rowContributions(*r, reduced, i, 1.0 / scale, scale, half, ring.data(), count, placement.offset);
        double rows = 0;
        for (int k = 0; k < count; ++k)
            rows += ring[k].weight * (4.0 * ring[k].index + 1.5);
        EXPECT_NEAR(columns, expected, 0.05) << "output " << i;
        EXPECT_NEAR(rows, expected, 0.05) << "output " << i;
    }
}
