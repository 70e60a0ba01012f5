/*
 * Scales rectangles and image sizes between resolution levels in 64-bit integers. A positive level
 * divides by a power of two, a negative one multiplies and is refused when a result would leave 31
 * bits. Both scalers go through the same shift helpers, so they round alike.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

namespace {

constexpr int64_t Max31 = 0x7FFFFFFF;

// value x 2^shift when it stays within 31 bits (in magnitude).
bool shiftedUp(int64_t value, unsigned shift, int64_t& result)
{
    // The limit is shifted down instead of the value up, so the test itself cannot overflow: at
    // shift 4 the largest accepted value is 134217727.
    if (shift > 31 || value > (Max31 >> shift) || value < -(Max31 >> shift))
        return false;
    result = value * (int64_t(1) << shift);
    return true;
}

} // namespace

MG3Rect mg3Intersect(const MG3Rect& a, const MG3Rect& b)
{
    return MG3Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

int64_t mg3FloorShift(int64_t value, unsigned shift)
{
    if (shift >= 63)
        return value < 0 ? -1 : 0;
    // Arithmetic shift without relying on the implementation for negatives.
    return value >= 0 ? value >> shift : -((-(value + 1)) >> shift) - 1;
}

// Negation turns floor into ceiling: for 5 / 4, the floor of -5 / 4 is -2, which gives 2.
int64_t mg3CeilShift(int64_t value, unsigned shift) { return -mg3FloorShift(-value, shift); }

bool mg3Scale(const MG3Rect& rect, int level, MG3Rect& scaled)
{
    if (level == 0) {
        scaled = rect;
        return true;
    }
    int64_t x0, y0, width, height;
    if (level > 0) {
        const unsigned n = unsigned(level);
        x0 = mg3FloorShift(rect.x0, n);
        y0 = mg3FloorShift(rect.y0, n);
        width = mg3CeilShift(rect.width(), n);
        height = mg3CeilShift(rect.height(), n);
    } else {
        // Widened before negating, because the lowest int has no positive counterpart.
        const unsigned n = unsigned(-int64_t(level));
        if (!shiftedUp(rect.x0, n, x0) || !shiftedUp(rect.y0, n, y0) || !shiftedUp(rect.width(), n, width) ||
            !shiftedUp(rect.height(), n, height))
            return false;
    }
    // Columns 3 to 6 at level 1 start at 1 and are 2 wide, so they become 1 to 2.
    scaled = MG3Rect{x0, y0, x0 + width - 1, y0 + height - 1};
    return true;
}

int mg3LevelSize(uint32_t size, int level, uint32_t& scaled)
{
    if (level >= 0) {
        scaled = uint32_t(mg3CeilShift(size, unsigned(level)));
        return MG3StatusSuccess;
    }
    int64_t larger;
    if (!shiftedUp(size, unsigned(-int64_t(level)), larger))
        return MG3StatusLevelSizeOverflow;
    scaled = uint32_t(larger);
    return MG3StatusSuccess;
}

} // namespace Sidkit
