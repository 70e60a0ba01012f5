/*
 * Serves the rows of one mip level from memory. firstRow chooses the level, decodes it whole into
 * decoded_ and rewinds; getRow then copies from that buffer and nextRow advances, so firstRow has
 * to run before rows are fetched. The region and the output size shape the reported counts, and
 * the output size also selects the level.
 */
#include "codecs/picture/dds/DdsRowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/picture/dds/DdsReader.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

DDSRowIterator::DDSRowIterator(DDSReader& reader, int level, int rows, int columns)
    : reader_(reader), frameLevel_(level), decodedLevel_(level), rows_(rows), columns_(columns), startRow_(0),
      startColumn_(0), endRow_(rows - 1), endColumn_(columns - 1), hasOutputSize_(false), outputRows_(0),
      outputColumns_(0), row_(0)
{
}

// The level that firstRow decodes, so that buffers can be sized beforehand.
int DDSRowIterator::rowBytes() { return reader_.rowBytes(chooseLevel()); }

int DDSRowIterator::numberOfRows() { return hasOutputSize_ ? outputRows_ : endRow_ - startRow_ + 1; }
int DDSRowIterator::numberOfColumns() { return hasOutputSize_ ? outputColumns_ : endColumn_ - startColumn_ + 1; }

int DDSRowIterator::chooseLevel() const
{
    if (!hasOutputSize_)
        return frameLevel_;
    // Either dimension matching is enough: a frame of 256 columns asked for 64 stops at i = 2,
    // since 256 >> 2 is 64. The bound of 31 keeps the shift below the width of an int.
    for (int i = 0; frameLevel_ + i < reader_.levelCount() && i < 31; ++i)
        if ((columns_ >> i) == outputColumns_ || (rows_ >> i) == outputRows_)
            return frameLevel_ + i;
    // No level has the size asked for: the frame's own level is delivered.
    return frameLevel_;
}

void DDSRowIterator::firstRow()
{
    row_ = 0;
    // Kept for getRow, so that an output size set later does not change the row length used on
    // data already decoded.
    decodedLevel_ = chooseLevel();
    if (!reader_.levelFitsBudget(decodedLevel_))
        throwMemoryBudgetTooSmall();
    decoded_ = reader_.decodeLevel(decodedLevel_);
    if (decoded_.empty())
        throwCodecError("NULL data", FormatCodecException::CorruptFile);
}

void DDSRowIterator::getRow(DataBuffer& row)
{
    const size_t length = static_cast<size_t>(reader_.rowBytes(decodedLevel_));
    const size_t offset = size_t(row_) * length;
    // Before firstRow decoded_ is empty, so offset 0 already counts as past the end and the row is
    // left untouched.
    if (!row.data() || row.length() <= 0 || offset >= decoded_.size())
        return;
    const size_t count = std::min({length, size_t(row.length()), decoded_.size() - offset});
    std::memcpy(row.data(), decoded_.data() + offset, count);
}

bool DDSRowIterator::nextRow()
{
    ++row_;
    return true;
}

void DDSRowIterator::finish() {}

void DDSRowIterator::resetRegion()
{
    startRow_ = startColumn_ = 0;
    endRow_ = rows_ - 1;
    endColumn_ = columns_ - 1;
}

void DDSRowIterator::setRegionStart(int row, int column)
{
    // The inner max keeps the upper bound at 0 or more for an empty frame, because std::clamp
    // needs ordered bounds.
    startRow_ = std::clamp(row, 0, std::max(0, rows_ - 1));
    startColumn_ = std::clamp(column, 0, std::max(0, columns_ - 1));
}

void DDSRowIterator::getRegionStart(int& row, int& column)
{
    row = startRow_;
    column = startColumn_;
}

void DDSRowIterator::setRegionEnd(int lastRow, int lastColumn)
{
    // Clamped against the current start, so the start is set first: with 100 rows and a start of
    // 40, 10 becomes 40 and 500 becomes 99.
    endRow_ = std::clamp(lastRow, startRow_, std::max(startRow_, rows_ - 1));
    endColumn_ = std::clamp(lastColumn, startColumn_, std::max(startColumn_, columns_ - 1));
}

void DDSRowIterator::getRegionEnd(int& lastRow, int& lastColumn)
{
    lastRow = endRow_;
    lastColumn = endColumn_;
}

void DDSRowIterator::setOutputSize(const Size& size)
{
    hasOutputSize_ = true;
    outputRows_ = size.height;
    outputColumns_ = size.width;
}

void DDSRowIterator::clearOutputSize() { hasOutputSize_ = false; }
