#ifndef CODECS_WAVELET_MRSID_MG2_MG2RECT_H
#define CODECS_WAVELET_MRSID_MG2_MG2RECT_H

// An inclusive rectangle of MG2 coordinates (subband, node or image pixels),
// in 64 bits so that no edge arithmetic on file values can overflow. The
// empty rectangle is (0, 1, -1, 0).

#include <algorithm>
#include <cstdint>

namespace Sidkit {

struct MG2Rect {
    int64_t x0 = 0;
    int64_t y0 = 1;
    int64_t x1 = -1;
    int64_t y1 = 0;

    static MG2Rect emptyRect() { return MG2Rect(); }

    int64_t width() const { return x1 >= x0 ? x1 - x0 + 1 : 0; }
    int64_t height() const { return y1 >= y0 ? y1 - y0 + 1 : 0; }
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool contains(const MG2Rect& other) const
    {
        return other.x0 >= x0 && other.y0 >= y0 && other.x1 <= x1 && other.y1 <= y1;
    }
    // The empty rectangle when they do not meet.
    MG2Rect intersect(const MG2Rect& other) const
    {
        MG2Rect result{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1)};
        return result.empty() ? emptyRect() : result;
    }
    bool operator==(const MG2Rect& other) const
    {
        return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
    }
    bool operator!=(const MG2Rect& other) const { return !(*this == other); }
};

} // namespace Sidkit

#endif
