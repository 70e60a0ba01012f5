/*
 * Turns a scene's fractional rectangle into whole pixel bounds.
 */
#include "platform/sidkit/KitScene.h"

#include <cmath>

namespace Sidkit {

namespace {

bool roundedEdge(double value, int64_t& edge)
{
    if (!std::isfinite(value))
        return false;
    const double rounded = std::floor(value + 0.5);
    // 2147483648 is allowed because the right and bottom edges are exclusive here.
    if (rounded < -2147483648.0 || rounded > 2147483648.0)
        return false;
    edge = int64_t(rounded);
    return true;
}

} // namespace

bool KitScene::pixelRect(int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const
{
    int64_t left, top, right, bottom;
    // Edges are rounded, not sizes, so adjoining scenes neither overlap nor leave a gap: x 0.4
    // with width 10.3 covers columns 0 to 10, and a scene from 10.7 starts at 11.
    if (!roundedEdge(x_, left) || !roundedEdge(y_, top) || !roundedEdge(x_ + width_, right) ||
        !roundedEdge(y_ + height_, bottom))
        return false;
    x0 = left;
    y0 = top;
    x1 = right - 1;
    y1 = bottom - 1;
    return true;
}

} // namespace Sidkit
