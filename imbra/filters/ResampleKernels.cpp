/*
 * Works out which source samples feed each output sample of a resize, and with what weights. The
 * placement functions give scale and offset, the window functions give the pool size, and the pool
 * is then filled for all positions at once or for one at a time. Both ways pass a candidate range
 * and a weight function to one helper, which folds, drops and normalises. The resulting entries
 * lie in the caller's pool, so the pool must outlive the lists that point into it.
 */
#include "imbra/filters/ResampleKernels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace Imbra {

namespace {

const double kPi = 3.141592653589793;

double sinc(double u)
{
    // The division below would give NaN at 0, so the limit value is returned directly.
    if (u == 0.0)
        return 1.0;
    const double a = kPi * u;
    return std::sin(a) / a;
}

double supportOf(int kernel)
{
    switch (kernel) {
    case KernelTriangle:
    case KernelCubic:
        return 1.0;
    case KernelBell:
        return 1.5;
    case KernelBSpline:
    case KernelMitchell:
        return 2.0;
    // KernelLanczos3 lands here, and so do KernelNearest and unknown identifiers, whose windows
    // are thus sized for the widest kernel.
    default:
        return 3.0;
    }
}

// Appends the non-zero weights of candidates left .. right, mirrored into
// the source; answers the number appended. The weights are scaled to sum
// to 1: sampled kernels (Lanczos3 above all, and any kernel folded back at
// the edges of a short source) do not sum to 1 by themselves, and a flat
// image must stay flat.
template <class Weight>
int appendCandidates(int64_t left, int64_t right, int sourceCount, Contribution* out, Weight weightOf)
{
    int count = 0;
    double sum = 0.0;
    for (int64_t j = left; j <= right; ++j) {
        const float w = weightOf(j);
        // Candidate ranges may overshoot the kernel by a sample; such candidates weigh 0 and take
        // no pool entry.
        if (w == 0.0f)
            continue;
        out[count].weight = w;
        // Folding can yield the same index more than once in a list; the entries are not merged.
        out[count].index = mirrorIndex(j, sourceCount);
        sum += w;
        ++count;
    }
    // A sum of 0, as for an empty list, cannot be divided by, so the weights then stay as they
    // are.
    if (sum != 0.0 && sum != 1.0)
        for (int k = 0; k < count; ++k)
            out[k].weight = static_cast<float>(out[k].weight / sum);
    return count;
}

} // namespace

int mirrorIndex(int64_t j, int count)
{
    // With a count of 0 no position lies inside, and the loop below would not end.
    if (count <= 1)
        return 0;
    const int64_t n = count;
    // The left edge does not repeat sample 0, but the right edge repeats the last sample: for
    // count 3, -1 gives 1 and 3 gives 2. Far positions take several turns: -5 becomes 5, then 2 x
    // 3 - 5 - 1 = 0.
    while (j < 0 || j >= n) {
        if (j < 0)
            j = -j;
        else
            j = 2 * n - j - 1;
    }
    return static_cast<int>(j);
}

double TriangleResampler::weight(double x) const
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

double CubicResampler::weight(double x) const
{
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

double BellResampler::weight(double x) const
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    // Both pieces give 0.5 at x = 0.5, so the curve has no step there.
    if (x < 1.5) {
        const double d = x - 1.5;
        return 0.5 * d * d;
    }
    return 0.0;
}

double BSplineResampler::weight(double x) const
{
    x = std::fabs(x);
    // The centre weighs 2/3 and a neighbour at distance 1 still 1/6, so this kernel smooths even
    // at scale 1.
    if (x < 1.0)
        return (0.5 * x - 1.0) * x * x + 2.0 / 3.0;
    if (x < 2.0) {
        const double d = 2.0 - x;
        return d * d * d * (1.0 / 6.0);
    }
    return 0.0;
}

double Lanczos3Resampler::weight(double x) const
{
    // At whole distances rounding in sinc leaves tiny non-zero values, so such samples can still
    // take pool entries.
    if (std::fabs(x) < 3.0)
        return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

double MitchellResampler::weight(double x) const
{
    x = std::fabs(x);
    const double x2 = x * x;
    if (x < 1.0)
        return (7.0 * x2 * x - 12.0 * x2 + 16.0 / 3.0) / 6.0;
    // Meets the inner piece at 1/18 for x = 1, then dips below zero (about -0.035 at 1.5), so a
    // weighted sum can leave the range of the source values.
    if (x < 2.0)
        return (-(7.0 / 3.0) * x2 * x + 12.0 * x2 - 20.0 * x + 32.0 / 3.0) / 6.0;
    return 0.0;
}

void Resampler::contributions(const double& scale, int sourceCount, int outputCount, ContributionList* lists,
                              Contribution* pool, const double& offset) const
{
    // Limits how far a short source is folded: Lanczos3 over 2 samples reaches 2, not 3.
    const double width = std::min(support(), static_cast<double>(sourceCount));
    Contribution* next = pool;
    for (int i = 0; i < outputCount; ++i) {
        const double centre = i / scale + offset;
        int count;
        if (scale < 1.0) {
            // A reduction stretches the kernel: support 3 at scale 0.25 reaches 12 source samples
            // to each side. Multiplying a distance by scale brings it back into kernel units.
            const double halfWidth = width / scale;
            const int64_t left = static_cast<int64_t>(centre - halfWidth);
            const int64_t right = static_cast<int64_t>(centre + halfWidth);
            count = appendCandidates(left, right, sourceCount, next, [&](int64_t j) {
                return static_cast<float>(static_cast<float>(weight((centre - j) * scale)) * scale);
            });
        } else {
            const int64_t left = static_cast<int64_t>(centre - width + 1.0);
            const int64_t right = static_cast<int64_t>(centre + width);
            count = appendCandidates(left, right, sourceCount, next,
                                     [&](int64_t j) { return static_cast<float>(weight(centre - j)); });
        }
        lists[i].first = next;
        lists[i].count = count;
        next += count;
    }
}

void rowContributions(const Resampler& kernel, int sourceCount, int outputIndex, const double& inverseScale,
                      const double& scale, const double& halfWidth, Contribution* pool, int& count,
                      const double& offset)
{
    // halfWidth is in source samples, so for a reduction the caller must already have divided the
    // support by scale. Unlike in contributions, it is not capped at the source length here.
    if (scale < 1.0) {
        const double centre = outputIndex * inverseScale + offset;
        const int64_t left = static_cast<int64_t>(centre - halfWidth);
        const int64_t right = static_cast<int64_t>(centre + halfWidth);
        count = appendCandidates(left, right, sourceCount, pool, [&](int64_t j) {
            return static_cast<float>(static_cast<float>(kernel.weight((centre - j) * scale)) * scale);
        });
    } else {
        const double centre = outputIndex / scale + offset;
        const int64_t left = static_cast<int64_t>(centre - halfWidth);
        const int64_t right = static_cast<int64_t>(centre + halfWidth);
        count = appendCandidates(left, right, sourceCount, pool,
                                 [&](int64_t j) { return static_cast<float>(kernel.weight(centre - j)); });
    }
}

Resampler* newResampler(int kernel, double tolerance)
{
    switch (kernel) {
    case KernelTriangle:
        return new TriangleResampler(tolerance);
    case KernelCubic:
        return new CubicResampler(tolerance);
    case KernelBell:
        return new BellResampler(tolerance);
    case KernelBSpline:
        return new BSplineResampler(tolerance);
    case KernelLanczos3:
        return new Lanczos3Resampler(tolerance);
    case KernelMitchell:
        return new MitchellResampler(tolerance);
    default:
        return nullptr;
    }
}

int64_t resampleWindow(double support, int sourceLength, int targetLength)
{
    return resampleWindowAt(support, static_cast<double>(targetLength) / sourceLength);
}

int64_t resampleWindowAt(double support, double scale)
{
    const double reach = scale < 1.0 ? support / scale + 1.0 : support + 1.0;
    // The negated comparison also catches NaN, and an infinite reach, as at scale 0, ends here
    // too. The limit leaves room for the doubling below.
    if (!(reach < static_cast<double>(INT64_MAX / 4)))
        return INT64_MAX / 2;
    return 2 * static_cast<int64_t>(reach) + 1;
}

SourcePlacement placementOfReduction(int fullLength, int reducedLength)
{
    SourcePlacement placement;
    if (fullLength < 1 || reducedLength < 1 || fullLength == reducedLength)
        return placement;
    // For 1001 samples reduced to 126 this is (1001 + 63) / 126 = 8, and 1001 / 8 rounds up to
    // 126, so d = 8, span = 125.125 and offset = -7 / 16 = -0.4375.
    const int64_t whole = (fullLength + reducedLength / 2) / reducedLength;
    // whole is 0 when reducedLength is far above fullLength, so it is tested before anything is
    // divided by it.
    const bool wholeFits =
        whole >= 1 && ((fullLength + whole - 1) / whole == reducedLength || fullLength / whole == reducedLength);
    const double d = wholeFits ? static_cast<double>(whole) : static_cast<double>(fullLength) / reducedLength;
    placement.span = fullLength / d;
    placement.offset = -(d - 1.0) / (2.0 * d);
    return placement;
}

double placedScale(const SourcePlacement& placement, int sourceCount, int outputCount)
{
    const double span = placement.span > 0.0 ? placement.span : static_cast<double>(sourceCount);
    return outputCount / span;
}

int resampleWindow(int sourceLength, int targetLength, int kernel)
{
    // The double first argument selects the 64-bit overload; an int there would call this function
    // again.
    const int64_t window = resampleWindow(supportOf(kernel), sourceLength, targetLength);
    return window > INT_MAX ? INT_MAX : static_cast<int>(window);
}

} // namespace Imbra
