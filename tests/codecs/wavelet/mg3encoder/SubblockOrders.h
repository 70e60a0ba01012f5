#pragma once
// The two orders in which an MG3 image's subblocks follow one another in its
// plane data. Subband order (code 5): subband 0, 1, ... 4L, each subband's
// subblocks row by row. Pipe order (code 1): the order in which a top-down
// inverse wavelet pipe first needs them, defined by a position function over
// (subband, block row, block column) that maps the subblocks one to one onto
// 0 .. total - 1.

#include "SubbandLayout.h"

#include <cstdint>
#include <vector>

namespace mg3encoder {

namespace SubblockOrder {
constexpr std::uint8_t Pipe = 1, Subband = 5;
}

struct SubblockRef {
    std::uint8_t subband = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    std::uint32_t index = 0; // row x block columns + column

    bool operator==(const SubblockRef& o) const
    {
        return subband == o.subband && row == o.row && column == o.column && index == o.index;
    }
};

class PipeOrder {
public:
    explicit PipeOrder(const SubbandLayout& layout);
    std::uint64_t position(unsigned subband, std::uint32_t row, std::uint32_t column) const;

private:
    std::int64_t height(unsigned s) const { return m_height[s]; }
    std::int64_t columns(unsigned s) const { return m_columns[s]; }

    const SubbandLayout& m_layout;
    std::vector<std::int64_t> m_height;    // h_s
    std::vector<std::int64_t> m_columns;   // k_s
    std::vector<std::int64_t> m_fullRows;  // f_s
    std::vector<std::int64_t> m_levelRow;  // T_n, n = 1..L
    std::vector<std::int64_t> m_partialBefore; // G_s
    std::int64_t m_fullBlocks = 0;         // F
};

// Every subblock of the image once, in the given order (1 or 5);
// std::invalid_argument for another code, std::logic_error when the pipe
// positions of a layout are not one to one.
std::vector<SubblockRef> subblockSequence(const SubbandLayout& layout, std::uint8_t order);

} // namespace mg3encoder
