#pragma once
// Subband weights, effective quantiser steps, the forward quantiser with its
// subtractive dither, and the dequantiser an MG2 decoder applies.
//
// Coefficients leave the unscaled 9/7 analysis (Mg2Wavelet.h). A subband's
// weight w is the product, down its path in the decomposition, of 1.1496044
// per low-pass and 0.8698644 per high-pass axis: w times a coefficient is the
// coefficient of the energy-preserving scaling of the filter, where a band
// step s is uniform across subbands. A decoder at level k divides by w and by
// 1.5133282^k (the low-low gain of one level), so its effective step is
// t = s / w / 1.5133282^k; the writer quantises with t at level 0.

#include "Mg2Geometry.h"

#include <array>
#include <cstdint>

namespace mg2writer {

// Single-precision constants of the weights and level gains.
constexpr double kLowPassWeight = 1.1496044397354126;
constexpr double kHighPassWeight = 0.8698644206960049;
constexpr double kRootWeightPerLevel = 1.3215904235839844;
constexpr double kLevelGain = 1.5133281569763917;

// The weight of a subband's node in the tree a decoder builds for a level
// (level <= depth of the subband; products rounded to single precision as
// each node is made). Level 0 gives the file's own weight.
float subbandWeight(const SubbandShape& shape, int level = 0);

// 1.3215904^level in single precision, as the root of a level's tree.
float rootWeight(int level);

// t = ((1 / P) / w) x s, P = 1.5133282^level.
float effectiveStep(float step, const SubbandShape& shape, int level = 0);

// The forward quantiser: 0 inside (-t/2, t/2), else the index of the step
// the value falls in, away from zero. t must be positive.
std::int64_t quantise(double value, double t);

// The decoder's value for q: sign(q) x (t/2 + t x (|q| - 0.44)), 0 for q = 0 or t = 0.
float dequantise(std::int64_t q, float t);

// Largest error |value - dequantise(quantise(value))| in steps: the reconstruction
// point sits 0.06 t beyond the middle of its interval.
constexpr double kQuantiserErrorInSteps = 0.56;

// The decoder's 128 x 128 dither table, [row][column]. The format gives only
// the first six entries of the first two rows (the decoders that read these
// files keep them and fill the rest by a generator of their own). The
// default table here holds those twelve entries and 0 everywhere else, so a
// dithered file decoded with another table differs from its undithered
// reconstruction by at most that table's magnitude (0.25 t) per coefficient
// away from the twelve; tests that need an exact match pass the decoder's
// table.
class DitherTable {
public:
    static constexpr int kSize = 128;

    // The twelve known entries, zeros elsewhere.
    DitherTable();
    // Every entry 0: the dither then changes no coefficient.
    static DitherTable zeros();

    float at(std::int64_t row, std::int64_t column) const; // indices taken modulo 128 (also negative)
    void set(int row, int column, float value) { m_values[std::size_t(row * kSize + column)] = value; }

private:
    std::array<float, kSize * kSize> m_values{};
};

} // namespace mg2writer
