/*
 * Keeps the region and output size that a row iterator reports and its derived iterators read.
 * Corners are clamped as they are set, so the stored region lies inside a non-empty image. An
 * output size replaces the region's size in the reported counts until it is cleared, and the
 * region itself stays as it was.
 */
#include "codecs/wavelet/WindowRowIterator.h"

#include <algorithm>

WindowRowIterator::WindowRowIterator(int rows, int columns) : rows_(rows), columns_(columns) { resetRegion(); }

bool WindowRowIterator::nextRow() { return true; }

// Both edges belong to the region, so rows 10 to 19 count as 10.
int WindowRowIterator::numberOfRows() { return hasOutputSize_ ? outputHeight_ : endRow_ - startRow_ + 1; }
int WindowRowIterator::numberOfColumns() { return hasOutputSize_ ? outputWidth_ : endColumn_ - startColumn_ + 1; }
void WindowRowIterator::finish() {}

void WindowRowIterator::resetRegion()
{
    startRow_ = startColumn_ = 0;
    endRow_ = std::max(rows_ - 1, 0);
    endColumn_ = std::max(columns_ - 1, 0);
}

// std::clamp needs an upper bound not below the lower one, so an image without rows uses 0 to 0.
int WindowRowIterator::clampRow(int row) const { return std::clamp(row, 0, std::max(rows_ - 1, 0)); }
int WindowRowIterator::clampColumn(int column) const { return std::clamp(column, 0, std::max(columns_ - 1, 0)); }

void WindowRowIterator::setRegionStart(int row, int column)
{
    startRow_ = clampRow(row);
    startColumn_ = clampColumn(column);
}

void WindowRowIterator::getRegionStart(int& row, int& column)
{
    row = startRow_;
    column = startColumn_;
}

void WindowRowIterator::setRegionEnd(int lastRow, int lastColumn)
{
    endRow_ = clampRow(lastRow);
    endColumn_ = clampColumn(lastColumn);
}

void WindowRowIterator::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = endRow_;
    lastColumn = endColumn_;
}

void WindowRowIterator::setOutputSize(const Imbra::Size& size)
{
    outputWidth_ = size.width;
    outputHeight_ = size.height;
    hasOutputSize_ = true;
}

void WindowRowIterator::clearOutputSize() { hasOutputSize_ = false; }
