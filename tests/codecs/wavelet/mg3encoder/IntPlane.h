#pragma once
// A rectangle of signed 32-bit values, rows contiguous: one band of an image,
// of a low-pass band or of a subband.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mg3encoder {

struct IntPlane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::int32_t> values;

    IntPlane() = default;
    IntPlane(std::uint32_t w, std::uint32_t h) : width(w), height(h), values(std::size_t(w) * h, 0) {}

    std::int32_t& at(std::uint32_t x, std::uint32_t y) { return values[std::size_t(y) * width + x]; }
    std::int32_t at(std::uint32_t x, std::uint32_t y) const { return values[std::size_t(y) * width + x]; }
    std::int32_t* row(std::uint32_t y) { return values.data() + std::size_t(y) * width; }
    const std::int32_t* row(std::uint32_t y) const { return values.data() + std::size_t(y) * width; }

    bool operator==(const IntPlane& o) const { return width == o.width && height == o.height && values == o.values; }
    bool operator!=(const IntPlane& o) const { return !(*this == o); }
};

// One plane per colour band.
using BandPlanes = std::vector<IntPlane>;

} // namespace mg3encoder
