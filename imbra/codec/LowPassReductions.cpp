/*
 * Lists the sizes of successively halved image levels and picks the ones that best serve a wanted
 * size.
 */
#include "imbra/codec/LowPassReductions.h"

#include <cstdint>
#include <cstdlib>

namespace Imbra {

std::vector<Size> halvedSizes(const Size& full, int levels, bool roundUp)
{
    std::vector<Size> sizes;
    for (int k = 1; k <= levels && k < 31; ++k) {
        // Width 5 at k = 1 gives 5 / 2 = 2, or 6 / 2 = 3 when rounding up. The 64-bit sums cannot
        // overflow.
        const int64_t step = int64_t(1) << k;
        const int64_t add = roundUp ? step - 1 : 0;
        const Size level(int((int64_t(full.width) + add) / step), int((int64_t(full.height) + add) / step));
        if (level.width < 1 || level.height < 1)
            break;
        sizes.push_back(level);
    }
    return sizes;
}

bool withinAPixel(const Size& a, const Size& b)
{
    return std::abs(a.width - b.width) <= 1 && std::abs(a.height - b.height) <= 1;
}

bool selectLowPassReduction(const Size& full, const Size& wanted, const std::vector<Size>& levels, Size& exact,
                            Size& larger)
{
    larger = exact = full;
    if (wanted.width >= full.width || wanted.height >= full.height)
        return true;
    bool matched = false;
    for (const Size& level : levels) {
        // The last level that covers the wanted size wins, so levels must run from large to small,
        // as halvedSizes() returns them.
        if (level.width >= wanted.width && level.height >= wanted.height)
            larger = level;
        if (!matched && withinAPixel(level, wanted)) {
            exact = level;
            matched = true;
        }
    }
    if (!matched)
        exact = larger;
    return true;
}

} // namespace Imbra
