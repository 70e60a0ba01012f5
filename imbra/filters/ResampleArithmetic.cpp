/*
 * Computes single output samples as weighted sums in which list[k] weights value k. float32Sample
 * sums in double and clamps to the range of the valid values, so negative kernel weights cannot
 * push the result beyond them. rgb5bPixel sums each channel in half precision, then clamps and
 * packs it.
 */
#include "imbra/filters/ResampleArithmetic.h"

namespace Imbra {

float float32Sample(const Contribution* list, int count, const float* values, bool voidActive, double voidValue)
{
    int voids = 0;
    if (voidActive) {
        for (int k = 0; k < count; ++k)
            if (values[k] == voidValue)
                ++voids;
        // Also taken for an empty list, where both counts are 0.
        if (voids == count)
            return static_cast<float>(voidValue);
    }
    double sum = 0.0;
    double low = DBL_MAX;
    double high = -DBL_MAX;
    if (voids == 0) {
        for (int k = 0; k < count; ++k) {
            const double v = values[k];
            sum += list[k].weight * v;
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
        return clampToFloat(sum, low, high);
    }
    double voidWeight = 0.0;
    double total = 0.0;
    int heaviest = -1;
    for (int k = 0; k < count; ++k) {
        const double w = list[k].weight;
        total += w;
        if (values[k] == voidValue) {
            voidWeight += w;
            continue;
        }
        const double v = values[k];
        sum += w * v;
        low = v < low ? v : low;
        high = v > high ? v : high;
        if (heaviest < 0 || list[k].weight > list[heaviest].weight)
            heaviest = k;
    }
    // Valid weight 0.25 against void weight 0.75 gives 1.0 < 1.5, so the sample is void; at
    // exactly half it is still computed.
    if (total < 2.0 * voidWeight)
        return static_cast<float>(voidValue);
    // Not all values are void here, so heaviest has been set. With weights 0.5 on 10, 0.2 on 20
    // and 0.3 void, 9 grows to 12.
    sum += voidWeight * values[heaviest];
    return clampToFloat(sum, low, high);
}

uint16_t rgb5bPixel(const Contribution* list, int count, const uint16_t* pixels, int packing, bool setAlpha)
{
    const bool p565 = packing == 2;
    const int shift[3] = {0, 5, p565 ? 11 : 10};
    const int mask[3] = {0x1f, p565 ? 0x3f : 0x1f, 0x1f};
    uint16_t out = 0;
    for (int c = 0; c < 3; ++c) {
        Imath::half acc(0.0f);
        for (int k = 0; k < count; ++k) {
            const double term = list[k].weight * static_cast<double>((pixels[k] >> shift[c]) & mask[c]);
            // The 0.5 enters with the first term, so that the final truncation rounds: equal
            // weights on 10 and 11 give 5.5, then 11.
            acc = k == 0 ? Imath::half(static_cast<float>(term + 0.5))
                         : Imath::half(static_cast<float>(static_cast<float>(acc) + term));
        }
        out |= static_cast<uint16_t>(clampHalfToByte(acc, 0, static_cast<uint8_t>(mask[c])) << shift[c]);
    }
    if (p565)
        return out;
    if (setAlpha)
        return static_cast<uint16_t>(out | 0x8000);
    Imath::half alpha(0.0f);
    for (int k = 0; k < count; ++k) {
        const double term = list[k].weight * ((pixels[k] & 0x8000) ? 255.0 : 0.0);
        alpha = k == 0 ? Imath::half(static_cast<float>(term + 0.5))
                       : Imath::half(static_cast<float>(static_cast<float>(alpha) + term));
    }
    if (static_cast<float>(alpha) >= 128.0f)
        out |= 0x8000;
    return out;
}

} // namespace Imbra
