#pragma once
// The subbands of an MG3 image: 4 x levels + 1 of them, subband 0 the coarsest
// low-pass band, then per level from the coarsest (1) to the finest its
// residual band (4n - 3), HL (4n - 2), LH (4n - 1) and HH (4n), each cut into
// square subblocks numbered row by row.

#include "../mg3writer/Mg3SubbandTable.h"

#include <cstdint>

namespace mg3encoder {

enum class Orientation { LL, HL, LH, HH };

Orientation orientationOf(unsigned subband);
// 1 for subband 0, else (s + 3) / 4.
unsigned levelOf(unsigned subband);
inline bool isResidual(unsigned subband) { return subband % 4 == 1; }

struct BlockRect {
    std::uint32_t x = 0; // first column in the subband
    std::uint32_t y = 0; // first row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class SubbandLayout {
public:
    SubbandLayout(std::uint32_t width, std::uint32_t height, unsigned levels, std::uint32_t subblockSize);

    unsigned levels() const { return m_levels; }
    unsigned subbandCount() const { return static_cast<unsigned>(m_table.entries.size()); }
    std::uint32_t subblockSize() const { return m_subblockSize; }
    std::uint32_t imageWidth() const { return m_width; }
    std::uint32_t imageHeight() const { return m_height; }
    const mg3writer::SubbandEntry& subband(unsigned s) const { return m_table.entries.at(s); }
    std::uint64_t totalSubblocks() const { return m_table.totalSubblocks; }
    std::uint32_t subblocksIn(unsigned s) const { return subband(s).subblockRows * subband(s).subblockColumns; }
    BlockRect block(unsigned s, std::uint32_t row, std::uint32_t column) const;

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    unsigned m_levels;
    std::uint32_t m_subblockSize;
    mg3writer::SubbandTable m_table;
};

} // namespace mg3encoder
