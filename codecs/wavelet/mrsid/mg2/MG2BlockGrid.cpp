/*
 * Builds a compressed grid over a set of rectangles and answers which of them meet a query
 * rectangle. The constructor collects the block edges into sorted boundary lists, sizes the cell
 * table from them and paints each block's number into the cells it covers. Queries binary-search
 * the same boundaries for the range of spans and then read the cells between. Nothing changes
 * after construction, so the const queries share no mutable state.
 */
#include "codecs/wavelet/mrsid/mg2/MG2BlockGrid.h"

#include <algorithm>

#include "codecs/wavelet/mrsid/mg2/MG2Status.h"
#include "platform/sidkit/KitMemoryBudget.h"
#include "platform/sidkit/KitStatus.h"
#include "platform/sidkit/LTUtilException.h"

namespace Sidkit {

namespace {

// Edges are half-open: a block ending at x1 contributes x1 + 1, so touching blocks share one
// boundary. Columns 0..63 and 64..99 give 0, 64, 100 and therefore two spans.
std::vector<int64_t> boundaries(const std::vector<MG2Rect>& blocks, bool columns)
{
    std::vector<int64_t> bounds;
    bounds.reserve(2 * blocks.size() + 1);
    bounds.push_back(0);
    for (const MG2Rect& block : blocks) {
        bounds.push_back(columns ? block.x0 : block.y0);
        bounds.push_back((columns ? block.x1 : block.y1) + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    return bounds;
}

// The index of the span [bounds[i], bounds[i + 1]) that holds v.
size_t spanOf(const std::vector<int64_t>& bounds, int64_t v)
{
    // v must not lie below bounds.front(), or the subtraction wraps. A v at or past the last
    // boundary gives bounds.size() - 1, one more than the last span.
    return size_t(std::upper_bound(bounds.begin(), bounds.end(), v) - bounds.begin()) - 1;
}

// The first and last spans that meet [from, to]; false when none does.
bool spansMeeting(const std::vector<int64_t>& bounds, int64_t from, int64_t to, size_t& first, size_t& last)
{
    if (bounds.size() < 2 || to < bounds.front() || from >= bounds.back())
        return false;
    first = from < bounds.front() ? 0 : spanOf(bounds, from);
    // The clamp handles a rectangle reaching past the grid: with bounds 0, 64, 100 and to = 150,
    // spanOf gives 2 and the last span is 1.
    last = std::min(spanOf(bounds, to), bounds.size() - 2);
    return first <= last;
}

} // namespace

MG2BlockGrid::MG2BlockGrid(const std::vector<MG2Rect>& blocks)
{
    if (blocks.empty())
        return;
    for (const MG2Rect& block : blocks) {
        if (block.empty())
            throw LTUtilException(MG2StatusReadFailed);
        boundingBox_ = boundingBox_.empty()
                           ? block
                           : MG2Rect{std::min(boundingBox_.x0, block.x0), std::min(boundingBox_.y0, block.y0),
                                     std::max(boundingBox_.x1, block.x1), std::max(boundingBox_.y1, block.y1)};
    }
    columnBounds_ = boundaries(blocks, true);
    rowBounds_ = boundaries(blocks, false);
    // The table can grow with the square of the block count, since n blocks give up to 2n spans
    // each way. The budget is therefore checked in 64 bits before anything is allocated.
    const uint64_t cells = uint64_t(rows()) * columns();
    if (cells > kitMemoryBudget() / sizeof(uint32_t))
        throw LTUtilException(KitStatusOutOfMemory);
    cells_.assign(size_t(cells), 0);
    firstRow_.resize(blocks.size());
    firstColumn_.resize(blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) {
        const MG2Rect& block = blocks[k];
        // Both y0 and y1 + 1 are boundaries, so the spans row0..row1 cover the block exactly, with
        // no cell partly covered.
        const size_t row0 = spanOf(rowBounds_, block.y0), row1 = spanOf(rowBounds_, block.y1);
        const size_t column0 = spanOf(columnBounds_, block.x0), column1 = spanOf(columnBounds_, block.x1);
        firstRow_[k] = uint32_t(row0);
        firstColumn_[k] = uint32_t(column0);
        for (size_t row = row0; row <= row1; ++row)
            for (size_t column = column0; column <= column1; ++column) {
                uint32_t& cell = cells_[row * columns() + column];
                // A cell already painted belongs to an earlier block, which is how overlap is
                // detected.
                if (cell != 0)
                    throw LTUtilException(MG2StatusReadFailed);
                cell = uint32_t(k + 1);
            }
    }
}

int64_t MG2BlockGrid::blockAt(size_t row, size_t column) const
{
    if (row >= rows() || column >= columns())
        return -1;
    return int64_t(cells_[row * columns() + column]) - 1;
}

void MG2BlockGrid::gridPosition(uint32_t block, size_t& row, size_t& column) const
{
    // No range check here: block must be an index into the vector given to the constructor.
    row = firstRow_[block];
    column = firstColumn_[block];
}

void MG2BlockGrid::blocksIn(const MG2Rect& rect, std::vector<uint32_t>& blocks) const
{
    blocks.clear();
    size_t row0, row1, column0, column1;
    if (rect.empty() || !spansMeeting(rowBounds_, rect.y0, rect.y1, row0, row1) ||
        !spansMeeting(columnBounds_, rect.x0, rect.x1, column0, column1))
        return;
    for (size_t row = row0; row <= row1; ++row)
        for (size_t column = column0; column <= column1; ++column) {
            // Gaps between blocks come back as -1 and are skipped.
            const int64_t block = blockAt(row, column);
            // A block spanning several of these cells is yielded at the first.
            if (block >= 0 && std::max<size_t>(firstRow_[size_t(block)], row0) == row &&
                std::max<size_t>(firstColumn_[size_t(block)], column0) == column)
                blocks.push_back(uint32_t(block));
        }
}

} // namespace Sidkit
