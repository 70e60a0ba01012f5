#pragma once
// The subband table an MG3 image of a given description implies, worked out
// on the writer's side so that tests can hold a reader's table against it:
// 4 x levels + 1 subbands, each cut into square subblocks.

#include <cstdint>
#include <vector>

namespace mg3writer {

struct SubbandEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t subblockRows = 0;
    std::uint32_t subblockColumns = 0;

    bool operator==(const SubbandEntry& o) const
    {
        return width == o.width && height == o.height && subblockRows == o.subblockRows &&
               subblockColumns == o.subblockColumns;
    }
};

struct SubbandTable {
    std::vector<SubbandEntry> entries; // entry 0 the low-pass band, the finest level last
    std::uint64_t totalSubblocks = 0;
};

// std::invalid_argument for a subblock size of 0.
SubbandTable subbandTable(std::uint32_t width, std::uint32_t height, unsigned levels, std::uint32_t subblockSize);

} // namespace mg3writer
