#pragma once
// The image an encoder is given: width x height samples of one type in one or
// more colour bands, held as signed 32-bit values band by band, with the
// sample range a decoder clamps its output to.

#include "IntPlane.h"

#include "../mg3writer/BigEndianWriter.h"

#include <cstdint>
#include <functional>

namespace mg3encoder {

enum class SampleType { U8, S8, U16, S16 };

// The description's sample code (its precision) and the type's full range.
std::uint8_t sampleCodeOf(SampleType type);
std::int32_t typeMinimum(SampleType type);
std::int32_t typeMaximum(SampleType type);
unsigned bytesPerSample(SampleType type);

// An inclusive rectangle of pixels.
struct PixelRect {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = -1;
    std::int64_t y1 = -1;

    std::int64_t width() const { return x1 - x0 + 1; }
    std::int64_t height() const { return y1 - y0 + 1; }
    bool empty() const { return x1 < x0 || y1 < y0; }
};

struct SourceImage {
    SampleType type = SampleType::U8;
    BandPlanes bands; // all of one size

    std::uint32_t width() const { return bands.empty() ? 0 : bands[0].width; }
    std::uint32_t height() const { return bands.empty() ? 0 : bands[0].height; }
    std::uint16_t bandCount() const { return static_cast<std::uint16_t>(bands.size()); }

    // Samples from a function of (x, y, band), clamped to the type's range.
    static SourceImage generate(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount, SampleType type,
                                const std::function<std::int64_t(std::uint32_t, std::uint32_t, unsigned)>& sample);
    // A deterministic test picture over the type's whole range: gradients,
    // sharp edges, a checker patch and noise, different in every band.
    static SourceImage pattern(std::uint32_t width, std::uint32_t height, std::uint16_t bandCount, SampleType type,
                               std::uint32_t seed = 1);
};

// Planes of one size clamped to [minimum, maximum], as a decoder stores them.
BandPlanes clampedPlanes(const BandPlanes& planes, std::int32_t minimum, std::int32_t maximum);

// The samples of a region of band planes laid out the way the decoder hands
// out a strip: band-interleaved, row by row, one byte per sample for 8-bit
// types and one native-order 16-bit value for 16-bit types.
mg3writer::Bytes interleavedSamples(const BandPlanes& planes, SampleType type, const PixelRect& region);

} // namespace mg3encoder
