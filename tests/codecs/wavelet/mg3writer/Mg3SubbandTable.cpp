/*
 * Sizes are worked out from the finest level down: each pass stores four bands and carries the
 * rounded-up half on, and what is left becomes entry 0. A second pass cuts the bands into
 * subblocks and adds them up.
 */
#include "Mg3SubbandTable.h"

#include <stdexcept>

namespace mg3writer {

static std::uint32_t halfDown(std::uint32_t v)
{
    return v / 2;
}

static std::uint32_t halfUp(std::uint32_t v)
{
    // Adding the remainder, not v + 1, keeps 0xFFFFFFFF from wrapping to 0.
    return v / 2 + v % 2;
}

SubbandTable subbandTable(std::uint32_t width, std::uint32_t height, unsigned levels, std::uint32_t subblockSize)
{
    if (subblockSize == 0)
        throw std::invalid_argument("subblock size 0");
    SubbandTable table;
    table.entries.resize(4 * std::size_t(levels) + 1);
    std::uint32_t w = width, h = height;
    // Each level splits the band above it into four: high-high last, low-low carried on.
    for (std::size_t i = 4 * std::size_t(levels); i > 0; i -= 4) {
        table.entries[i] = {halfDown(w), halfDown(h)};
        table.entries[i - 1] = {halfUp(w), halfDown(h)};
        table.entries[i - 2] = {halfDown(w), halfUp(h)};
        table.entries[i - 3] = {halfUp(w), halfUp(h)};
        w = halfUp(w);
        h = halfUp(h);
    }
    table.entries[0] = {w, h};
    for (SubbandEntry& e : table.entries) {
        // Rounds up in 64 bits, as the sum can pass 32: height 65 with subblocks of 64 gives 2
        // rows, height 0 none.
        e.subblockRows = static_cast<std::uint32_t>((std::uint64_t(e.height) + subblockSize - 1) / subblockSize);
        e.subblockColumns = static_cast<std::uint32_t>((std::uint64_t(e.width) + subblockSize - 1) / subblockSize);
        table.totalSubblocks += std::uint64_t(e.subblockRows) * e.subblockColumns;
    }
    return table;
}

} // namespace mg3writer
