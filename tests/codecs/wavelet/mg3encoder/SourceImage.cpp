/*
 * Builds test images as integer planes and turns planes into sample bytes. The type's minimum and
 * maximum bound the values: generate clamps what its callable returns to them, and pattern is one
 * such callable handed to generate. clampedPlanes applies given limits to a copy.
 * interleavedSamples only narrows, so values that may lie outside the type's range have to be
 * clamped before they reach it.
 */
#include "SourceImage.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mg3encoder {

// A signed type gives one less than the unsigned type of its size, the bits left beside the sign.
std::uint8_t sampleCodeOf(SampleType type)
{
    switch (type) {
    case SampleType::U8: return 8;
    case SampleType::S8: return 7;
    case SampleType::U16: return 16;
    case SampleType::S16: return 15;
    }
    return 0;
}

std::int32_t typeMinimum(SampleType type)
{
    switch (type) {
    case SampleType::U8:
    case SampleType::U16: return 0;
    case SampleType::S8: return -128;
    case SampleType::S16: return -32768;
    }
    return 0;
}

std::int32_t typeMaximum(SampleType type)
{
    switch (type) {
    case SampleType::U8: return 255;
    case SampleType::S8: return 127;
    case SampleType::U16: return 65535;
    case SampleType::S16: return 32767;
    }
    return 0;
}

unsigned bytesPerSample(SampleType type)
{
    return type == SampleType::U8 || type == SampleType::S8 ? 1 : 2;
}

SourceImage SourceImage::generate(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount, SampleType type,
                                  const std::function<std::int64_t(std::uint32_t, std::uint32_t, unsigned)>& sample)
{
    if (width == 0 || height == 0 || bandCount == 0)
        throw std::invalid_argument("a source image needs a size and at least one band");
    SourceImage image;
    image.type = type;
    const std::int64_t lo = typeMinimum(type), hi = typeMaximum(type);
    for (unsigned b = 0; b < bandCount; ++b) {
        IntPlane plane(width, height);
        // The callable is asked band by band, row by row and left to right, which matters to one
        // that keeps state.
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                plane.at(x, y) = static_cast<std::int32_t>(std::clamp(sample(x, y, b), lo, hi));
        image.bands.push_back(std::move(plane));
    }
    return image;
}

SourceImage SourceImage::pattern(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount, SampleType type,
                                 std::uint32_t seed)
{
    const std::int64_t lo = typeMinimum(type), hi = typeMaximum(type);
    const std::int64_t span = hi - lo;
    return generate(width, height, bandCount, type, [=](std::uint32_t x, std::uint32_t y, unsigned b) {
        // A small hash gives reproducible noise without a generator's state.
        std::uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u) ^ ((b + 1) * 0xC2B2AE3Du) ^ (seed * 0x27D4EB2Fu);
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        const std::int64_t noise = std::int64_t(h % 17) - 8;
        // The slope grows with the band and can run past hi: in a 16 x 16 U8 image, band 2 at (15,
        // 15) gives 255 * 105 / 65 = 411, which generate cuts to 255.
        std::int64_t v = lo + span * (std::int64_t(x) * (b + 2) + std::int64_t(y) * 3) / (2 * (width + height) + 1);
        if ((x / 5 + y / 7 + b) % 4 == 0)
            v = hi - (v - lo); // sharp edges
        if (x > width / 2 && y > height / 2 && ((x ^ y) & 1))
            v = (b % 2) ? lo : hi; // a checker patch of extreme values
        // One noise step is 1 for 8-bit types and 65535 / 255 = 257 for 16-bit ones, so the noise
        // takes a like share of either range.
        return v + noise * std::max<std::int64_t>(1, span / 255);
    });
}

BandPlanes clampedPlanes(const BandPlanes& planes, std::int32_t minimum, std::int32_t maximum)
{
    BandPlanes out = planes;
    for (IntPlane& p : out)
        for (std::int32_t& v : p.values)
            v = std::clamp(v, minimum, maximum);
    return out;
}

mg3writer::Bytes interleavedSamples(const BandPlanes& planes, SampleType type, const PixelRect& region)
{
    // The corners are inclusive, so x1 may be at most width - 1, and a default PixelRect is empty
    // and throws. Only the first plane's size is compared; the others must match it.
    if (planes.empty() || region.empty() || region.x0 < 0 || region.y0 < 0 || region.x1 >= planes[0].width ||
        region.y1 >= planes[0].height)
        throw std::invalid_argument("region outside the planes");
    const unsigned bytes = bytesPerSample(type);
    mg3writer::Bytes out;
    out.reserve(std::size_t(region.width()) * region.height() * planes.size() * bytes);
    for (std::int64_t y = region.y0; y <= region.y1; ++y)
        for (std::int64_t x = region.x0; x <= region.x1; ++x)
            for (const IntPlane& p : planes) {
                const std::int32_t v = p.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                if (bytes == 1) {
                    // The cast keeps the low 8 bits, so an S8 value of -1 becomes 0xFF and an
                    // unclamped 256 would become 0.
                    out.push_back(static_cast<std::uint8_t>(v));
                } else {
                    const std::uint16_t s = static_cast<std::uint16_t>(v);
                    std::uint8_t raw[2];
                    // Copying the object's bytes keeps the machine's own byte order.
                    std::memcpy(raw, &s, 2);
                    out.insert(out.end(), raw, raw + 2);
                }
            }
    return out;
}

} // namespace mg3encoder
