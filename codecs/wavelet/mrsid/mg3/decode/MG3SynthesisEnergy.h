#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3SYNTHESISENERGY_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3SYNTHESISENERGY_H

// How the energy of 5/3 wavelet coefficients spreads over the samples they
// reconstruct, in one dimension. A coefficient of level v (v synthesis steps
// above the output) contributes its synthesis function at the output's
// resolution: for the low pass the hat with knots -2s, 0, 2s (values 0, 1,
// 0), for the high pass the shape with knots -3s, -s, 0, s, 3s (values 0,
// -1/4, 3/4, -1/4, 0), s = 2^(v - 1); a low-pass coefficient k sits at
// k * 2^v, a high-pass one at (2k + 1) * 2^(v - 1). At level 0 a coefficient
// is the sample itself.
//
// The signal has N samples and is extended symmetrically about its first
// and last sample, as the inverse transform does, so whatever part of a
// function lies beyond an edge is folded back onto the samples inside. The
// folded function stays piecewise linear; its squares are summed piece by
// piece in closed form.

#include <cstdint>

namespace Sidkit {

enum class MG3FilterPass { Low, High };

// Sum over output positions lo..hi (clipped to 0..N - 1) of the squared
// folded synthesis functions of coefficients first..last of a band.
double mg3SynthesisEnergy(MG3FilterPass pass, unsigned level, int64_t first, int64_t last, int64_t signalLength,
                          int64_t lo, int64_t hi);

// The share of those coefficients' energy that falls on positions lo..hi:
// 0 when the range misses their support, 1 when it covers it.
double mg3SynthesisEnergyFraction(MG3FilterPass pass, unsigned level, int64_t first, int64_t last, int64_t signalLength,
                                  int64_t lo, int64_t hi);

} // namespace Sidkit

#endif
