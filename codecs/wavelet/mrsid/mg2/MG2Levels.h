#ifndef CODECS_WAVELET_MRSID_MG2_MG2LEVELS_H
#define CODECS_WAVELET_MRSID_MG2_MG2LEVELS_H

// Sizes of an MG2 image at a resolution level: halved, rounding up, once
// per positive level; doubled once per negative level (a magnification).
// Sizes are held in 64 bits and no shift can reach past them; a size past
// 31 bits is one no image of the format can have.

#include <cstdint>

namespace Sidkit {

constexpr int64_t MG2LargestSize = 0x7FFFFFFF;
constexpr uint32_t MG2LargestLevels = 255;

// n >= 1. For negative levels the result may pass MG2LargestSize (up to
// MG2LargestSize + 1 once it does), which callers refuse.
inline int64_t mg2SizeAtLevel(int64_t n, int level)
{
    if (level >= 0)
        return level >= 62 ? 1 : ((n - 1) >> level) + 1;
    if (level <= -32 || (n << -level) > MG2LargestSize)
        return MG2LargestSize + 1;
    return n << -level;
}

// The arithmetic shifts the crop mapping uses: v >> level for level >= 0,
// v << -level for level < 0, for 0 <= v <= MG2LargestSize + 1 and levels in
// -32 .. any (the caller keeps magnifications within 32 levels).
inline int64_t mg2ShiftToLevel(int64_t v, int level)
{
    if (level >= 0)
        return level >= 62 ? 0 : v >> level;
    return v << -level;
}

} // namespace Sidkit

#endif
