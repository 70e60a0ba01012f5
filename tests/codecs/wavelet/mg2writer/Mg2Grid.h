#pragma once
// Rectangles and two-dimensional value arrays shared by every stage of the
// MG2 test writer.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace mg2writer {

// An inclusive rectangle; empty when x1 < x0 or y1 < y0.
struct Rect {
    std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    std::int64_t width() const { return x1 >= x0 ? x1 - x0 + 1 : 0; }
    std::int64_t height() const { return y1 >= y0 ? y1 - y0 + 1 : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
    bool contains(std::int64_t x, std::int64_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    Rect intersect(const Rect& o) const;
    bool operator==(const Rect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// A row-major array of width x height values.
template <typename T>
class Grid {
public:
    Grid() = default;
    Grid(std::size_t width, std::size_t height, T fill = T()) : m_width(width), m_height(height), m_values(width * height, fill) {}

    std::size_t width() const { return m_width; }
    std::size_t height() const { return m_height; }
    T& at(std::size_t x, std::size_t y) { return m_values[y * m_width + x]; }
    const T& at(std::size_t x, std::size_t y) const { return m_values[y * m_width + x]; }
    std::vector<T>& values() { return m_values; }
    const std::vector<T>& values() const { return m_values; }

    // The values of r (inside the grid) in raster order.
    std::vector<T> region(const Rect& r) const
    {
        if (r.x0 < 0 || r.y0 < 0 || r.x1 >= std::int64_t(m_width) || r.y1 >= std::int64_t(m_height))
            throw std::out_of_range("region outside the grid");
        std::vector<T> out;
        out.reserve(std::size_t(r.width() * r.height()));
        for (std::int64_t y = r.y0; y <= r.y1; ++y)
            for (std::int64_t x = r.x0; x <= r.x1; ++x)
                out.push_back(at(std::size_t(x), std::size_t(y)));
        return out;
    }

private:
    std::size_t m_width = 0, m_height = 0;
    std::vector<T> m_values;
};

using Plane = Grid<double>;
using QuantisedPlane = Grid<std::int32_t>;

} // namespace mg2writer
