/*
 * Converts source samples to file planes and planes back to samples. toPlanes applies the inverse
 * of kToRgb in double precision, while toSamples and toExactSamples share convert, which works in
 * single precision like the decoder it models. CMYK travels through the same RGB matrix, with a
 * fourth plane that lets cmyk separate K again. sampleBounds follows the same steps with error
 * bounds in place of values, so it has to change together with planesToRgb and cmyk.
 */
#include "Mg2ColourTransform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace mg2writer {
namespace {

// The decoder's matrix from P0, P1, P2 to R, G, B (single-precision values).
constexpr double kToRgb[3][3] = {
    {1.0, 0.9452160596847534, 0.6327160596847534},
    {1.0, -0.28935185074806213, -0.6018518805503845},
    {1.0, -1.0995370149612427, 1.7129629850387573},
};

struct Matrix3 {
    double m[3][3];
};

// Cofactors divided by the determinant. The input must have a nonzero determinant; that of kToRgb
// is about -3.858.
Matrix3 inverse(const double a[3][3])
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Matrix3 r;
    // Row and column are swapped against the cofactors: r[i][j] comes from the minor that leaves
    // out row j and column i of a.
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return r;
}

const Matrix3& fromRgb()
{
    // Computed on the first call and kept, since rgbToPlanes asks for it at every pixel.
    static const Matrix3 m = inverse(kToRgb);
    return m;
}

std::vector<Plane> emptyPlanes(int count, std::uint32_t w, std::uint32_t h)
{
    return std::vector<Plane>(std::size_t(count), Plane(w, h));
}

// Equal inputs r = g = b = v give P0 = v and P1 = P2 = 0, apart from rounding, because the first
// column of kToRgb is all ones.
void rgbToPlanes(double r, double g, double b, std::vector<Plane>& planes, std::size_t x, std::size_t y)
{
    const Matrix3& m = fromRgb();
    for (int i = 0; i < 3; ++i)
        planes[std::size_t(i)].at(x, y) = m.m[i][0] * r + m.m[i][1] * g + m.m[i][2] * b;
}

// Uses float throughout, so results carry the rounding of single-precision arithmetic. P0 is added
// without a factor because its coefficient is 1 in each row.
void planesToRgb(const std::vector<Plane>& p, std::size_t x, std::size_t y, float rgb[3])
{
    const float p0 = float(p[0].at(x, y)), p1 = float(p[1].at(x, y)), p2 = float(p[2].at(x, y));
    for (int i = 0; i < 3; ++i)
        rgb[i] = p0 + float(kToRgb[i][1]) * p1 + float(kToRgb[i][2]) * p2;
}

double finish(double v, SampleType type)
{
    const double max = sampleMaximum(type);
    if (type == SampleType::F32)
        return double(std::clamp(float(v) + 0.5f, 0.0f, std::numeric_limits<float>::max()));
    return std::trunc(std::clamp(double(float(v) + 0.5f), 0.0, max));
}

} // namespace

int bandCount(ColourModel model)
{
    // Any model other than Gray and RGB counts as four bands.
    return model == ColourModel::Gray ? 1 : model == ColourModel::RGB ? 3 : 4;
}

double sampleMaximum(SampleType type)
{
    return type == SampleType::U8 ? 255.0 : type == SampleType::U16 ? 65535.0 : double(std::numeric_limits<float>::max());
}

namespace {

template <typename T>
SourceImage makeSource(std::uint32_t w, std::uint32_t h, ColourModel m, SampleType type, const std::vector<T>& s)
{
    // SourceImage::sample indexes without a bounds check, so the count has to match here. The
    // product is formed in size_t to keep w * h out of 32-bit arithmetic.
    if (s.size() != std::size_t(w) * h * std::size_t(bandCount(m)))
        throw std::invalid_argument("sample count does not match the image");
    // Double holds every 8-bit, 16-bit and float value exactly, so the widening loses nothing.
    return SourceImage{w, h, m, type, std::vector<double>(s.begin(), s.end())};
}

} // namespace

SourceImage SourceImage::fromU8(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<std::uint8_t>& s)
{
    return makeSource(w, h, m, SampleType::U8, s);
}

SourceImage SourceImage::fromU16(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<std::uint16_t>& s)
{
    return makeSource(w, h, m, SampleType::U16, s);
}

SourceImage SourceImage::fromFloat(std::uint32_t w, std::uint32_t h, ColourModel m, const std::vector<float>& s)
{
    return makeSource(w, h, m, SampleType::F32, s);
}

std::vector<Plane> toPlanes(const SourceImage& src)
{
    // Checked again because SourceImage is an open struct that can be filled without the from
    // functions.
    if (src.samples.size() != std::size_t(src.width) * src.height * std::size_t(bandCount(src.model)))
        throw std::invalid_argument("sample count does not match the image");
    if (src.model == ColourModel::CMYK && src.type == SampleType::F32)
        throw std::invalid_argument("CMYK images cannot be decoded as floating point");
    std::vector<Plane> planes = emptyPlanes(bandCount(src.model), src.width, src.height);
    const double max = sampleMaximum(src.type);
    for (std::uint32_t y = 0; y < src.height; ++y)
        for (std::uint32_t x = 0; x < src.width; ++x) {
            switch (src.model) {
            case ColourModel::Gray:
                planes[0].at(x, y) = src.sample(x, y, 0);
                break;
            case ColourModel::RGB:
                rgbToPlanes(src.sample(x, y, 0), src.sample(x, y, 1), src.sample(x, y, 2), planes, x, y);
                break;
            case ColourModel::CMYK: {
                const double c = src.sample(x, y, 0), m = src.sample(x, y, 1), ye = src.sample(x, y, 2),
                             k = src.sample(x, y, 3);
                // For U8 with C, M, Y, K = 100, 50, 20, 10 this passes R, G, B = 200, 225, 240.
                // Halving the sums keeps them within 0 .. max, as C + K can reach 2 max.
                rgbToPlanes(max - (c + k) / 2, max - (m + k) / 2, max - (ye + k) / 2, planes, x, y);
                // The smallest of C, M and Y, here 20, is what the decoder subtracts to find K.
                planes[3].at(x, y) = std::min({c, m, ye});
                break;
            }
            }
        }
    return planes;
}

namespace {

// C, M, Y, K of a pixel by the decoder's under-colour step, before the final
// offset, clamp and truncation; without the clamps when asked for the exact values.
void cmyk(const std::vector<Plane>& p, std::size_t x, std::size_t y, double max, bool clamps, double out[4])
{
    float rgb[3];
    planesToRgb(p, x, y, rgb);
    float c[3];
    for (int i = 0; i < 3; ++i) {
        // Undoes the halving and yields C + K, M + K and Y + K: 200, 225, 240 give 110, 60, 30.
        c[i] = 2.0f * (float(max) - rgb[i]);
        if (clamps)
            c[i] = std::clamp(c[i], 0.0f, 2.0f * float(max));
    }
    const float low = std::min({c[0], c[1], c[2]});
    const float p3 = float(p[3].at(x, y));
    // low is min(C, M, Y) + K, so taking P3 away leaves K: 30 - 20 = 10. Clamping P3 to 0 .. low
    // keeps K from going negative and from exceeding any of the three sums, so C, M and Y stay at
    // or above 0 as well. The clamp on c before it makes low non-negative, which std::clamp needs
    // for its limits to be in order.
    const float g = low - (clamps ? std::clamp(p3, 0.0f, low) : p3);
    for (int i = 0; i < 3; ++i)
        out[i] = double(c[i] - g);
    out[3] = double(g);
}

// Shared by toSamples and toExactSamples; exact skips both finish and the clamps inside cmyk. The
// size is taken from plane 0, and Grid::at does not check its indices, so the other planes must be
// at least as large and have the same width.
std::vector<double> convert(const std::vector<Plane>& planes, ColourModel model, SampleType type, bool exact)
{
    const int bands = bandCount(model);
    if (planes.size() != std::size_t(bands))
        throw std::invalid_argument("plane count does not match the colour model");
    const std::size_t w = planes[0].width(), h = planes[0].height();
    std::vector<double> out;
    out.reserve(w * h * std::size_t(bands));
    const double max = sampleMaximum(type);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (model == ColourModel::Gray) {
                // The pass through float applies to exact values too, so Gray is rounded to single
                // precision as the colour models are.
                const double v = double(float(planes[0].at(x, y)));
                out.push_back(exact ? v : finish(v, type));
            } else if (model == ColourModel::RGB) {
                float rgb[3];
                planesToRgb(planes, x, y, rgb);
                for (float v : rgb)
                    out.push_back(exact ? double(v) : finish(v, type));
            } else {
                if (type == SampleType::F32)
                    throw std::invalid_argument("CMYK images cannot be decoded as floating point");
                double v[4];
                cmyk(planes, x, y, max, !exact, v);
                for (double s : v)
                    out.push_back(exact ? s : finish(s, type));
            }
        }
    return out;
}

} // namespace

std::vector<double> toSamples(const std::vector<Plane>& planes, ColourModel model, SampleType type)
{
    return convert(planes, model, type, false);
}

std::vector<double> toExactSamples(const std::vector<Plane>& planes, ColourModel model, SampleType type)
{
    return convert(planes, model, type, true);
}

std::vector<double> sampleBounds(const std::vector<Plane>& bounds, ColourModel model)
{
    const int bands = bandCount(model);
    if (bounds.size() != std::size_t(bands))
        throw std::invalid_argument("plane count does not match the colour model");
    const std::size_t w = bounds[0].width(), h = bounds[0].height();
    std::vector<double> out;
    out.reserve(w * h * std::size_t(bands));
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (model == ColourModel::Gray) {
                out.push_back(bounds[0].at(x, y));
                continue;
            }
            double rgb[3];
            // The absolute coefficients cover the worst combination of signs. With a bound of 1 on
            // each plane, R can move by about 2.578, G by 1.891 and B by 3.8125. Bounds must be
            // non-negative. Rounding in the float arithmetic and in finish is not included.
            for (int i = 0; i < 3; ++i)
                rgb[i] = bounds[0].at(x, y) + std::abs(kToRgb[i][1]) * bounds[1].at(x, y) +
                         std::abs(kToRgb[i][2]) * bounds[2].at(x, y);
            if (model == ColourModel::RGB) {
                out.insert(out.end(), rgb, rgb + 3);
                continue;
            }
            // c = 2 (max - R) moves by 2 dR; low by the largest of those; k' by
            // the larger of dP3 and d(low); g = low - k' by their sum.
            const double dc[3] = {2 * rgb[0], 2 * rgb[1], 2 * rgb[2]};
            const double dLow = std::max({dc[0], dc[1], dc[2]});
            const double dG = dLow + std::max(dLow, bounds[3].at(x, y));
            // Each ink is c - g, so the two movements add up. With all four bounds at 1, dLow is
            // 7.625, dG is 15.25 and C can move by about 20.41.
            for (double d : dc)
                out.push_back(d + dG);
            out.push_back(dG);
        }
    return out;
}

} // namespace mg2writer
