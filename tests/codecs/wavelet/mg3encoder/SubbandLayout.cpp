/*
 * Maps a subband number to its orientation and level by arithmetic, and cuts the subbands of the
 * writer's table into subblock rectangles.
 */
#include "SubbandLayout.h"

#include <algorithm>

namespace mg3encoder {

Orientation orientationOf(unsigned subband)
{
    // Without this case subband 0 would come out as HH, since 0 % 4 is 0.
    if (subband == 0)
        return Orientation::LL;
    switch (subband % 4) {
    case 1: return Orientation::LL;
    case 2: return Orientation::HL;
    case 3: return Orientation::LH;
    default: return Orientation::HH;
    }
}

unsigned levelOf(unsigned subband)
{
    return subband == 0 ? 1 : (subband + 3) / 4;
}

SubbandLayout::SubbandLayout(std::uint32_t width, std::uint32_t height, unsigned levels, std::uint32_t subblockSize)
    : m_width(width), m_height(height), m_levels(levels), m_subblockSize(subblockSize),
      m_table(mg3writer::subbandTable(width, height, levels, subblockSize))
{
}

BlockRect SubbandLayout::block(unsigned s, std::uint32_t row, std::uint32_t column) const
{
    const mg3writer::SubbandEntry& e = subband(s);
    BlockRect r;
    r.x = column * m_subblockSize;
    r.y = row * m_subblockSize;
    // Edge blocks are shorter: width 100 with size 64 leaves 36 in column 1. A column past the
    // last would wrap this unsigned subtraction.
    r.width = std::min(m_subblockSize, e.width - r.x);
    r.height = std::min(m_subblockSize, e.height - r.y);
    return r;
}

} // namespace mg3encoder
