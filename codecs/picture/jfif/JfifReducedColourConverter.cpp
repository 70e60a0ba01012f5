#include "codecs/picture/jfif/JfifReducedColourConverter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFractionBits = 16;
constexpr double kOne = 1 << kFractionBits;
// The mean of the fractions the fast transform truncates (five bits).
constexpr double kFastTransformLean = 31.0 / 64.0;

int32_t fixed(double value) { return static_cast<int32_t>(std::lround(value * kOne)); }

// The lean to take off a component: none where its blocks keep libjpeg's
// full-size transform, as in the full decode.
double leanOf(const jpeg_decompress_struct& decompressor, int component)
{
    return decompressor.comp_info[component].DCT_scaled_size < DCTSIZE ? kFastTransformLean : 0.0;
}

unsigned char clamped(int32_t fixedValue)
{
    // Rounds half up; the shift of a negative sum floors as wanted.
    const int32_t value = (fixedValue + (1 << (kFractionBits - 1))) >> kFractionBits;
    return static_cast<unsigned char>(std::clamp(value, 0, 255));
}

} // namespace

JfifReducedColourConverter::JfifReducedColourConverter(const jpeg_decompress_struct& decompressor)
{
    const double lumaLean = leanOf(decompressor, 0);
    const double blueLean = leanOf(decompressor, 1);
    const double redLean = leanOf(decompressor, 2);
    for (int v = 0; v < 256; ++v) {
        const double cb = v - 128 - blueLean, cr = v - 128 - redLean;
        luma_[v] = fixed(v - lumaLean);
        redOfCr_[v] = fixed(1.402 * cr);
        greenOfCb_[v] = fixed(-0.344136 * cb);
        greenOfCr_[v] = fixed(-0.714136 * cr);
        blueOfCb_[v] = fixed(1.772 * cb);
    }
}

void JfifReducedColourConverter::convert(unsigned char* bytes, int64_t pixels) const
{
    // Backwards, so that no pixel is overwritten before it is read.
    for (int64_t p = pixels - 1; p >= 0; --p) {
        const int32_t y = luma_[bytes[p * 3]];
        const int cb = bytes[p * 3 + 1], cr = bytes[p * 3 + 2];
        unsigned char* pixel = bytes + p * 4;
        pixel[0] = clamped(y + redOfCr_[cr]);
        pixel[1] = clamped(y + greenOfCb_[cb] + greenOfCr_[cr]);
        pixel[2] = clamped(y + blueOfCb_[cb]);
        pixel[3] = 255;
    }
}
