/*
 * Serves rows from the full-size iterator or from that of a smaller page, with current_ pointing
 * at whichever is in use. Both switches end in applyRegion, which passes on the stored full-size
 * region, so a region outlives a change of size.
 */
#include "codecs/tiff/TiffReducedRowIterator.h"

#include <cstdint>

#include "codecs/tiff/TiffReadFile.h"

using namespace Imbra;

TiffReducedRowIterator::TiffReducedRowIterator(SubRegionRowIteratorInterface* full, TiffReadFile& file,
                                               int directory, int rows, int columns)
    : ReducedRegionRowIterator(rows, columns), full_(full), file_(file), directory_(directory), rows_(rows),
      columns_(columns), current_(full)
{
}

TiffReducedRowIterator::~TiffReducedRowIterator()
{
    page_.reset();
    pageFrame_.reset();
}

void TiffReducedRowIterator::applyRegion()
{
    int row = 0, column = 0, lastRow = 0, lastColumn = 0;
    region().getStart(row, column);
    region().getEnd(lastRow, lastColumn);
    if (current_ == full_.get()) {
        full_->resetRegion();
        full_->setRegionStart(row, column);
        full_->setRegionEnd(lastRow, lastColumn);
        return;
    }
    // Edges scaled to the page: the first pixel down, the one past the last up.
    auto down = [](int64_t value, int64_t page, int64_t whole) { return static_cast<int>(value * page / whole); };
    auto up = [](int64_t value, int64_t page, int64_t whole) {
        return static_cast<int>((value * page + whole - 1) / whole);
    };
    // With 1000 rows and a page 250 high, rows 101 to 202 become 101 * 250 / 1000 = 25 and (203 *
    // 250 + 999) / 1000 - 1 = 50, so page pixels covered only in part are included.
    page_->resetRegion();
    page_->setRegionStart(down(row, pageSize_.height, rows_), down(column, pageSize_.width, columns_));
    page_->setRegionEnd(up(lastRow + 1, pageSize_.height, rows_) - 1, up(lastColumn + 1, pageSize_.width, columns_) - 1);
}

void TiffReducedRowIterator::setOutputSize(const Size& size)
{
    clearOutputSize();
    const int image = file_.reducedImageOf(directory_, size);
    if (image < 0)
        return;
    std::unique_ptr<ReadImageFileFrameInterface> frame(file_.newFrame(image));
    std::unique_ptr<RowIteratorInterface> rows(frame ? frame->newRowIterator() : nullptr);
    auto* region = dynamic_cast<SubRegionRowIteratorInterface*>(rows.get());
    if (!region)
        return;
    // Ownership moves only once the cast has succeeded; until then rows frees an iterator that has
    // no sub-regions.
    rows.release();
    page_.reset(region);
    pageFrame_ = std::move(frame);
    pageSize_ = size;
    current_ = page_.get();
    applyRegion();
}

void TiffReducedRowIterator::clearOutputSize()
{
    // current_ has to leave the page before the page is destroyed, since applyRegion works through
    // it.
    current_ = full_.get();
    page_.reset();
    pageFrame_.reset();
    applyRegion();
}
