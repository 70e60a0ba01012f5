/*
 * Intersects inclusive rectangles; disjoint ones give an empty result with reversed ends.
 */
#include "Mg2Grid.h"

#include <algorithm>

namespace mg2writer {

Rect Rect::intersect(const Rect& o) const
{
    return Rect{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

} // namespace mg2writer
