#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3LEVELGEOMETRY_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3LEVELGEOMETRY_H

// Integer geometry across resolution levels: inclusive rectangles, divisions
// by powers of two that round toward minus or plus infinity for any shift
// (a shift of 64 or more is no error: the result is 0, -1 or 1), rectangles
// scaled to a level, and the size of an image at a level.

#include <cstdint>

namespace Sidkit {

struct MG3Rect {
    int64_t x0 = 0;
    int64_t y0 = 0;
    int64_t x1 = -1;
    int64_t y1 = -1;

    int64_t width() const { return x1 - x0 + 1; }
    int64_t height() const { return y1 - y0 + 1; }
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool contains(const MG3Rect& other) const
    {
        return other.x0 >= x0 && other.x1 <= x1 && other.y0 >= y0 && other.y1 <= y1;
    }
    bool operator==(const MG3Rect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

MG3Rect mg3Intersect(const MG3Rect& a, const MG3Rect& b);

// floor(value / 2^shift) and ceil(value / 2^shift).
int64_t mg3FloorShift(int64_t value, unsigned shift);
int64_t mg3CeilShift(int64_t value, unsigned shift);

// The rectangle at level n (n > 0 smaller, n < 0 larger): the first edge
// divided by 2^n rounding down, the width and height rounding up. False
// when a larger rectangle would leave 31 bits.
bool mg3Scale(const MG3Rect& rect, int level, MG3Rect& scaled);

// ceil(size / 2^level) of a size at level 0; a negative level multiplies,
// and a product beyond 31 bits is 2020.
int mg3LevelSize(uint32_t size, int level, uint32_t& scaled);

} // namespace Sidkit

#endif
