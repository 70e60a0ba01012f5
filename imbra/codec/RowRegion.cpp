/*
 * Keeps the inclusive bounds of a region inside a frame of fixed size and derives the row and
 * column counts from them, unless an output size stands in for the counts.
 */
#include "imbra/codec/RowRegion.h"

#include <algorithm>

namespace Imbra {

RowRegion::RowRegion(int rows, int columns) : rows_(rows), columns_(columns), hasOutputSize_(false) { reset(); }

void RowRegion::reset()
{
    startRow_ = startColumn_ = 0;
    // A frame of no rows gets the end -1, so the count comes out as 0.
    endRow_ = rows_ - 1;
    endColumn_ = columns_ - 1;
}

void RowRegion::setStart(int row, int column)
{
    startRow_ = std::clamp(row, 0, std::max(0, rows_ - 1));
    startColumn_ = std::clamp(column, 0, std::max(0, columns_ - 1));
    // A start beyond the end pulls the end along: start row 50 on a region ending at row 20 leaves
    // row 50 alone.
    endRow_ = std::max(endRow_, startRow_);
    endColumn_ = std::max(endColumn_, startColumn_);
}

void RowRegion::getStart(int& row, int& column) const
{
    row = startRow_;
    column = startColumn_;
}

void RowRegion::setEnd(int lastRow, int lastColumn)
{
    // The clamp uses the current start, so set the start before the end.
    endRow_ = std::clamp(lastRow, startRow_, std::max(startRow_, rows_ - 1));
    endColumn_ = std::clamp(lastColumn, startColumn_, std::max(startColumn_, columns_ - 1));
}

void RowRegion::getEnd(int& lastRow, int& lastColumn) const
{
    lastRow = endRow_;
    lastColumn = endColumn_;
}

void RowRegion::setOutputSize(const Size& size)
{
    hasOutputSize_ = true;
    outputSize_ = size;
}

void RowRegion::clearOutputSize() { hasOutputSize_ = false; }
int RowRegion::numberOfRows() const { return hasOutputSize_ ? outputSize_.height : endRow_ - startRow_ + 1; }
int RowRegion::numberOfColumns() const { return hasOutputSize_ ? outputSize_.width : endColumn_ - startColumn_ + 1; }

} // namespace Imbra
