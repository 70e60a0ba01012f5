#ifndef CODECS_WAVELET_MRSID_MG2_MG2BLOCKGRID_H
#define CODECS_WAVELET_MRSID_MG2_MG2BLOCKGRID_H

// The grid that finds the blocks of a subband under a rectangle in
// logarithmic time. Its column boundaries are 0 and every block's x0 and
// x1 + 1, sorted and without repeats (rows likewise from y0 and y1 + 1);
// every cell a block covers holds that block's index + 1, other cells 0.
// A block therefore is found whichever of its cells a rectangle meets.

#include <cstdint>
#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Rect.h"

namespace Sidkit {

class MG2BlockGrid {
public:
    // Throws LTUtilException: 8101 for an inverted block or for two blocks
    // that overlap, 8 (out of memory) when the cells pass the memory budget.
    explicit MG2BlockGrid(const std::vector<MG2Rect>& blocks);
    MG2BlockGrid() = default;

    size_t rows() const { return rowBounds_.empty() ? 0 : rowBounds_.size() - 1; }
    size_t columns() const { return columnBounds_.empty() ? 0 : columnBounds_.size() - 1; }
    // The block whose cells include (row, column), -1 for none.
    int64_t blockAt(size_t row, size_t column) const;
    // The cell of the block's upper-left corner.
    void gridPosition(uint32_t block, size_t& row, size_t& column) const;
    // The least x0 and y0 and the greatest x1 and y1; empty without blocks.
    const MG2Rect& boundingBox() const { return boundingBox_; }

    // The blocks that meet the rectangle, each once, in row-major order of
    // the first of their cells the rectangle meets.
    void blocksIn(const MG2Rect& rect, std::vector<uint32_t>& blocks) const;

private:
    std::vector<int64_t> columnBounds_;
    std::vector<int64_t> rowBounds_;
    std::vector<uint32_t> cells_;
    std::vector<uint32_t> firstRow_;
    std::vector<uint32_t> firstColumn_;
    MG2Rect boundingBox_;
};

} // namespace Sidkit

#endif
