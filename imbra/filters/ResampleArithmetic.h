#ifndef IMBRA_FILTERS_RESAMPLEARITHMETIC_H
#define IMBRA_FILTERS_RESAMPLEARITHMETIC_H

// The arithmetic that the horizontal and the vertical resampling passes
// share: the clamps that turn a weighted sum into a stored sample, the rule
// for float data with a void value, and the half-precision sum of 5-bit
// channels. Clamps compare before they convert, so a sum that is not a
// number ends at the low bound.

#include <cfloat>
#include <cstdint>

#include <Imath/half.h>

#include "imbra/filters/ResampleKernels.h"

namespace Imbra {

// trunc(v) within 0 .. 255.
inline uint8_t clampToByte(const double& v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v);
}

// trunc(v) within low .. high.
inline uint16_t clampToUnsigned16(const double& v, uint16_t low, uint16_t high)
{
    if (!(v > low))
        return low;
    if (v >= high)
        return high;
    return static_cast<uint16_t>(v);
}

// v within low .. high, rounded to float.
inline float clampToFloat(const double& v, double low, double high)
{
    if (!(v > low))
        return static_cast<float>(low);
    if (v > high)
        return static_cast<float>(high);
    return static_cast<float>(v);
}

// The half read as float, truncated, within low .. high.
inline uint8_t clampHalfToByte(const Imath::half& h, uint8_t low, uint8_t high)
{
    const float f = static_cast<float>(h);
    if (!(f > low))
        return low;
    if (f >= high)
        return high;
    return static_cast<uint8_t>(f);
}

// Largest finite half.
const double kHalfMax = 65504.0;

// One float sample from values[k] under the weights of list[k]. Without a
// void the sum is kept within the range of the contributing values. With
// one, a sample whose void weight is more than half of the total is void;
// otherwise the void weight goes to the heaviest valid value.
float float32Sample(const Contribution* list, int count, const float* values, bool voidActive, double voidValue);

// One 16-bit 5-bit-channel pixel from pixels[k] under the weights of
// list[k]. Packing 2 is 5-6-5; any other is 5-5-5 with an alpha bit, which
// is set when setAlpha is true and otherwise summed as 0 or 255 and set from
// 128 on.
uint16_t rgb5bPixel(const Contribution* list, int count, const uint16_t* pixels, int packing, bool setAlpha);

} // namespace Imbra

#endif
