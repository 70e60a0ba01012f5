#pragma once
// The reversible integer 5/3 wavelet in lifting form, rounding half to even in
// both steps, with whole-sample symmetric extension at every edge. Low-pass
// coefficients sit at even positions of a signal, high-pass ones at odd
// positions. A 2-D level runs the horizontal step on every row and then the
// vertical step on every column; the inverse runs vertical before horizontal,
// which makes it the exact inverse of the forward level.

#include "IntPlane.h"

#include <cstddef>
#include <cstdint>

namespace mg3encoder {

// a / 4 and a / 2 rounded to the nearest integer, ties to even.
std::int32_t rne4(std::int32_t a);
std::int32_t rne2(std::int32_t a);

// One dimension: n samples x[i * stride] into ceil(n / 2) low-pass and
// floor(n / 2) high-pass values (a signal of one sample stays as it is).
void forwardLifting(const std::int32_t* x, std::size_t n, std::ptrdiff_t stride, std::int32_t* low,
                    std::int32_t* high);
void inverseLifting(const std::int32_t* low, const std::int32_t* high, std::size_t n, std::int32_t* x,
                    std::ptrdiff_t stride);

// The four bands of one level: low is ceil(w / 2) x ceil(h / 2), hl floor(w / 2)
// x ceil(h / 2), lh ceil(w / 2) x floor(h / 2), hh floor(w / 2) x floor(h / 2).
struct LevelBands {
    IntPlane low;
    IntPlane hl;
    IntPlane lh;
    IntPlane hh;
};

LevelBands forwardLevel(const IntPlane& image);
// The image of width x height that the four bands of one level came from.
IntPlane inverseLevel(const IntPlane& low, const IntPlane& hl, const IntPlane& lh, const IntPlane& hh,
                      std::uint32_t width, std::uint32_t height);

} // namespace mg3encoder
