/*
 * Computes subband sizes and indices by repeated halving, and the rectangle shown at a level.
 * subbandShapes derives sizes from lowPassSize and stores each shape at the position subbandIndex
 * gives. presentedRectangle scales the crop and clips it to imageSizeAtLevel.
 */
#include "Mg2Geometry.h"

#include <algorithm>
#include <stdexcept>

namespace mg2writer {

std::uint32_t lowPassSize(std::uint32_t size, int depth)
{
    // Rounds up at each step: 5 gives 3, 2, 1.
    for (int d = 0; d < depth; ++d)
        size = (size + 1) / 2;
    return size;
}

std::vector<SubbandShape> subbandShapes(std::uint32_t width, std::uint32_t height, int levels)
{
    if (levels < 0)
        throw std::invalid_argument("negative number of levels");
    std::vector<SubbandShape> shapes(std::size_t(3 * levels + 1));
    shapes[0] = SubbandShape{0, levels, false, false, lowPassSize(width, levels), lowPassSize(height, levels)};
    for (int depth = levels; depth >= 1; --depth) {
        const std::uint32_t parentW = lowPassSize(width, depth - 1);
        const std::uint32_t parentH = lowPassSize(height, depth - 1);
        for (int kind = 1; kind <= 3; ++kind) {
            const bool hx = kind != 2, hy = kind != 1;
            SubbandShape s;
            s.index = subbandIndex(levels, depth, hx, hy);
            s.depth = depth;
            s.highX = hx;
            s.highY = hy;
            // The low-pass half takes the odd sample: a parent width of 5 splits into 3 and 2. A
            // width of 1 leaves the high-pass half empty.
            s.width = hx ? parentW / 2 : (parentW + 1) / 2;
            s.height = hy ? parentH / 2 : (parentH + 1) / 2;
            shapes[std::size_t(s.index)] = s;
        }
    }
    return shapes;
}

int subbandIndex(int levels, int depth, bool highX, bool highY)
{
    if (!highX && !highY)
        throw std::invalid_argument("only depth L has a low-pass subband (index 0)");
    const int kind = highX && highY ? 3 : highX ? 1 : 2;
    // With three levels, depth 3 has indices 1 .. 3 and depth 1 has 7 .. 9.
    return 1 + 3 * (levels - depth) + (kind - 1);
}

std::int64_t imageSizeAtLevel(std::uint32_t size, int level)
{
    if (level >= 0)
        return level >= 32 ? 1 : ((std::int64_t(size) - 1) >> level) + 1;
    return std::int64_t(size) << -level;
}

Rect presentedRectangle(std::uint32_t width, std::uint32_t height, const Crop& crop, int level)
{
    const std::int64_t x0 = crop.x0, y0 = crop.y0, x1 = crop.x1, y1 = crop.y1;
    Rect r;
    if (level >= 0) {
        // The extent is shifted apart from the corner: 3 .. 6 at level 1 gives 1 .. 2, although 6
        // >> 1 is 3.
        r = Rect{x0 >> level, y0 >> level, (x0 >> level) + ((x1 - x0) >> level), (y0 >> level) + ((y1 - y0) >> level)};
    } else {
        const int m = -level;
        // Inclusive ends need the + 1 and - 1: 3 .. 6 doubled is 6 .. 13.
        r = Rect{x0 << m, y0 << m, (x0 << m) + ((x1 - x0 + 1) << m) - 1, (y0 << m) + ((y1 - y0 + 1) << m) - 1};
    }
    const int total = level + int(crop.level);
    const Rect full{0, 0, imageSizeAtLevel(width, total) - 1, imageSizeAtLevel(height, total) - 1};
    return r.intersect(full);
}

} // namespace mg2writer
