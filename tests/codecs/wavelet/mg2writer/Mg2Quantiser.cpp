/*
 * Derives the step that applies to a subband at a level, and turns coefficients into indices and
 * back. rootWeight starts the product that subbandWeight carries down to the subband, and
 * effectiveStep divides the band step by it and by the level gain. Rounding to float after each
 * stage is part of the result, so regrouping the products can change the last bits.
 */
#include "Mg2Quantiser.h"

#include <cmath>
#include <stdexcept>

namespace mg2writer {

float rootWeight(int level)
{
    if (level >= 0) {
        float w = 1.0f;
        for (int i = 0; i < level; ++i)
            w = float(double(w) * kRootWeightPerLevel);
        return w;
    }
    // Binary exponentiation in single precision, then the reciprocal.
    float result = 1.0f, base = float(kRootWeightPerLevel);
    // Each set bit of the exponent multiplies in one square: level -5 is binary 101, so the result
    // is base x base^4.
    for (int e = -level; e > 0; e >>= 1) {
        if (e & 1)
            result = result * base;
        base = base * base;
    }
    return float(1.0 / double(result));
}

float subbandWeight(const SubbandShape& shape, int level)
{
    if (level > shape.depth || (level == shape.depth && shape.index != 0))
        throw std::invalid_argument("subband is not below the level's root");
    float w = rootWeight(level);
    // A detail subband takes one low-low step fewer because its last step uses its own axis
    // weights below. At depth 3 and level 1, index 0 takes two steps and a detail subband one.
    const int lowSteps = shape.index == 0 ? shape.depth - level : shape.depth - level - 1;
    for (int i = 0; i < lowSteps; ++i)
        w = float(double(w) * kLowPassWeight * kLowPassWeight);
    if (shape.index != 0)
        w = float(double(w) * (shape.highX ? kHighPassWeight : kLowPassWeight) *
                  (shape.highY ? kHighPassWeight : kLowPassWeight));
    return w;
}

float effectiveStep(float step, const SubbandShape& shape, int level)
{
    const float p = float(std::pow(kLevelGain, double(level)));
    const float inverse = float(1.0 / double(p));
    return float(double(inverse) / double(subbandWeight(shape, level)) * double(step));
}

std::int64_t quantise(double value, double t)
{
    if (!(t > 0))
        throw std::invalid_argument("quantiser step must be positive");
    const double half = t / 2;
    if (value > -half && value < half)
        return 0;
    // With t = 1, a value of 1.2 gives trunc(0.7) + 1 = 1, and 1.5 already gives 2.
    if (value >= half)
        return std::int64_t(std::trunc((value - half) / t)) + 1;
    return std::int64_t(std::trunc((value + half) / t)) - 1;
}

float dequantise(std::int64_t q, float t)
{
    if (q == 0 || t == 0)
        return 0.0f;
    const float half = t / 2;
    // For q = 2 and t = 1 this is 0.5 + 1.56 = 2.06, inside the interval from 1.5 to 2.5.
    const float magnitude = half + t * (float(q < 0 ? -q : q) - 0.44f);
    return q < 0 ? -magnitude : magnitude;
}

DitherTable::DitherTable()
{
    const float row0[] = {-0.164586f, 0.124951f, -0.201814f, 0.185233f, 0.038652f, 0.142900f};
    const float row1[] = {0.178876f, 0.144467f, 0.039238f, -0.200255f, 0.164084f, 0.123598f};
    for (int c = 0; c < 6; ++c) {
        set(0, c, row0[c]);
        set(1, c, row1[c]);
    }
}

DitherTable DitherTable::zeros()
{
    DitherTable t;
    t.m_values.fill(0.0f);
    return t;
}

float DitherTable::at(std::int64_t row, std::int64_t column) const
{
    // The second modulo is needed because % keeps the sign of a negative index: -1 becomes 127.
    const std::int64_t r = ((row % kSize) + kSize) % kSize, c = ((column % kSize) + kSize) % kSize;
    return m_values[std::size_t(r * kSize + c)];
}

} // namespace mg2writer
