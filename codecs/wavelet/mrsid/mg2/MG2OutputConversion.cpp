/*
 * Turns the decoded float planes of a strip into the samples of the caller's buffer.
 * mg2ConvertToBuffer makes its checks before any write, so a nonzero status leaves the buffer as
 * it was. It then picks the sample type from the buffer, and convert picks the colour model from
 * the band count. The row loops work out one pixel at a time and pass each result through
 * SampleTraits, the one place where rounding and clamping to the sample type happen.
 */
#include "codecs/wavelet/mrsid/mg2/MG2OutputConversion.h"

#include <algorithm>
#include <limits>

namespace Sidkit {

namespace {

constexpr float RedFromP1 = 0.9452160596847534f;
constexpr float RedFromP2 = 0.6327160596847534f;
constexpr float GreenFromP1 = 0.28935185074806213f;
constexpr float GreenFromP2 = 0.6018518805503845f;
constexpr float BlueFromP1 = 1.0995370149612427f;
constexpr float BlueFromP2 = 1.7129629850387573f;

// Clamped to [0, max] (NaN to 0), so that the conversion to the sample
// type is always defined.
float clampSample(float value, float max)
{
    // The negated test is what catches NaN: comparisons with NaN are false, so testing value < 0
    // would let it through to the integer cast.
    if (!(value >= 0.0f))
        return 0.0f;
    return value > max ? max : value;
}

template <typename T>
struct SampleTraits {
    // 255 and 65535 are exact as floats, so a value clamped to max still fits T. The largest
    // 32-bit integer would round up to 2^32 and break that.
    static constexpr float max = float(std::numeric_limits<T>::max());
    static constexpr float rounding = 0.5f;
    // Rounding comes before the clamp: 254.6 becomes 255.1 and is cut to 255, while -0.3 becomes
    // 0.2 and truncates to 0.
    static T convert(float value) { return T(clampSample(value + rounding, max)); }
};

template <>
struct SampleTraits<float> {
    static constexpr float max = std::numeric_limits<float>::max();
    static constexpr float rounding = 0.0f;
    static float convert(float value) { return clampSample(value, max); }
};

template <typename T>
T* sampleRow(KitSceneBuffer& buffer, uint16_t band, size_t y)
{
    // The cast relies on T matching the buffer's data type, which the switch in mg2ConvertToBuffer
    // ensures.
    return reinterpret_cast<T*>(buffer.sampleRow(band, uint32_t(y)));
}

template <typename T>
void convertGray(const Array2D<float>& planes, KitSceneBuffer& buffer)
{
    for (size_t y = 0; y < planes.height(); ++y) {
        const float* p0 = planes.row(0, y);
        T* out = sampleRow<T>(buffer, 0, y);
        for (size_t x = 0; x < planes.width(); ++x)
            out[x] = SampleTraits<T>::convert(p0[x]);
    }
}

// Results are left unclamped, so they may lie below 0 or above max; the callers clamp. With p1 and
// p2 both 0 the pixel is neutral, r = g = b = p0.
inline void rgbFromPlanes(float p0, float p1, float p2, float& r, float& g, float& b)
{
    r = p0 + RedFromP1 * p1 + RedFromP2 * p2;
    g = p0 - GreenFromP1 * p1 - GreenFromP2 * p2;
    b = p0 - BlueFromP1 * p1 + BlueFromP2 * p2;
}

template <typename T>
void convertRGB(const Array2D<float>& planes, KitSceneBuffer& buffer)
{
    for (size_t y = 0; y < planes.height(); ++y) {
        const float *p0 = planes.row(0, y), *p1 = planes.row(1, y), *p2 = planes.row(2, y);
        T *red = sampleRow<T>(buffer, 0, y), *green = sampleRow<T>(buffer, 1, y), *blue = sampleRow<T>(buffer, 2, y);
        for (size_t x = 0; x < planes.width(); ++x) {
            float r, g, b;
            rgbFromPlanes(p0[x], p1[x], p2[x], r, g, b);
            red[x] = SampleTraits<T>::convert(r);
            green[x] = SampleTraits<T>::convert(g);
            blue[x] = SampleTraits<T>::convert(b);
        }
    }
}

template <typename T>
void convertCMYK(const Array2D<float>& planes, KitSceneBuffer& buffer)
{
    const float max = SampleTraits<T>::max;
    for (size_t y = 0; y < planes.height(); ++y) {
        const float *p0 = planes.row(0, y), *p1 = planes.row(1, y), *p2 = planes.row(2, y), *p3 = planes.row(3, y);
        T* out[4];
        for (uint16_t band = 0; band < 4; ++band)
            out[band] = sampleRow<T>(buffer, band, y);
        for (size_t x = 0; x < planes.width(); ++x) {
            float r, g, b;
            rgbFromPlanes(p0[x], p1[x], p2[x], r, g, b);
            // For 8 bits, r, g, b of 200, 180, 150 give c, m, yellow of 110, 150, 210, so low is
            // 110. A p3 of 30 gives grey 80 and the samples 30, 70, 130 and 80.
            const float c = clampSample(2.0f * (max - r), 2.0f * max);
            const float m = clampSample(2.0f * (max - g), 2.0f * max);
            const float yellow = clampSample(2.0f * (max - b), 2.0f * max);
            const float low = std::min(c, std::min(m, yellow));
            // Holding black within [0, low] keeps grey there too, so none of the three differences
            // below goes negative. A larger p3 means a smaller fourth sample.
            const float black = clampSample(p3[x], low);
            const float grey = low - black;
            out[0][x] = SampleTraits<T>::convert(c - grey);
            out[1][x] = SampleTraits<T>::convert(m - grey);
            out[2][x] = SampleTraits<T>::convert(yellow - grey);
            out[3][x] = SampleTraits<T>::convert(grey);
        }
    }
}

template <typename T>
int convert(const Array2D<float>& planes, uint32_t bands, KitSceneBuffer& buffer)
{
    if (bands == 1)
        convertGray<T>(planes, buffer);
    else if (bands == 3)
        convertRGB<T>(planes, buffer);
    else
        convertCMYK<T>(planes, buffer);
    return 0;
}

} // namespace

int mg2ConvertToBuffer(const Array2D<float>& planes, uint32_t bands, KitSceneBuffer& buffer)
{
    if (bands != 1 && bands != 3 && bands != 4)
        return 0;
    if (planes.planeCount() < bands || buffer.pixel().bands() < bands)
        return MG2StatusPlaneCountMismatch;
    // Planes smaller than the buffer are fine: the columns and rows beyond them are not written.
    if (planes.width() > buffer.columns() || planes.height() > buffer.rows())
        return MG2StatusArrayDoesNotFit;
    switch (buffer.pixel().dataType()) {
    case KitDataTypeUint8: return convert<uint8_t>(planes, bands, buffer);
    case KitDataTypeUint16: return convert<uint16_t>(planes, bands, buffer);
    case KitDataTypeFloat32:
        // With max the largest float, the 2 * max in convertCMYK would overflow to infinity.
        if (bands == 4)
            return MG2StatusFloatCMYK;
        return convert<float>(planes, bands, buffer);
    default: return 0;
    }
}

} // namespace Sidkit
