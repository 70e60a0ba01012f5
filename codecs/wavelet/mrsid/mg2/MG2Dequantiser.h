#ifndef CODECS_WAVELET_MRSID_MG2_MG2DEQUANTISER_H
#define CODECS_WAVELET_MRSID_MG2_MG2DEQUANTISER_H

// From quantised MG2 coefficients back to wavelet values: q = 0 gives 0,
// any other q sign(q) x (t/2 + t x (|q| - 0.44)) with t the effective step,
// all in single precision; then, for colour band 0 of a dithered image, the
// subtractive dither -t x D[(dy + y) mod 128][(dx + x) mod 128] at every
// subband position (x, y), zeros included.

#include <cstddef>
#include <cstdint>

#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"

namespace Sidkit {

inline float mg2Dequantise(int32_t q, float step)
{
    if (q == 0)
        return 0.0f;
    const float half = step * 0.5f;
    const float magnitude = half + step * (float(q < 0 ? -int64_t(q) : int64_t(q)) - 0.44f);
    return q < 0 ? -magnitude : magnitude;
}

void mg2Dequantise(const int32_t* coefficients, float* values, size_t count, float step);

// values[(y - rect.y0) x stride + x - rect.x0] += factor x D for every (x, y)
// of rect, in subband coordinates.
void mg2AddDither(float* values, size_t stride, const MG2Rect& rect, uint8_t ditherX, uint8_t ditherY, float factor);

} // namespace Sidkit

#endif
