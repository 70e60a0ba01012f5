#ifndef CODECS_TIFF_TIFFREDUCEDROWITERATOR_H
#define CODECS_TIFF_TIFFREDUCEDROWITERATOR_H

// The rows of a TIFF frame with reduced-resolution pages: at full size
// through the frame's own sub-region iterator, or, while an output size is
// set that one of the pages has, through that page's frame, the region
// (in full-size coordinates) scaled to the page.

#include <memory>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

class TiffReadFile;

class TiffReducedRowIterator : public Imbra::SubSamplingRowIteratorInterface {
public:
    // full: the frame's own iterator, taken; the pages are frames of file.
    TiffReducedRowIterator(Imbra::SubRegionRowIteratorInterface* full, TiffReadFile& file, int directory, int rows,
                           int columns);
    TiffReducedRowIterator(const TiffReducedRowIterator&) = delete;
    TiffReducedRowIterator& operator=(const TiffReducedRowIterator&) = delete;
    ~TiffReducedRowIterator() override;

    int rowBytes() override { return current_->rowBytes(); }
    void getRow(Imbra::DataBuffer& row) override { current_->getRow(row); }
    bool nextRow() override { return current_->nextRow(); }
    int numberOfRows() override { return current_->numberOfRows(); }
    int numberOfColumns() override { return current_->numberOfColumns(); }
    void firstRow() override { current_->firstRow(); }
    void finish() override { current_->finish(); }
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override { region_.getStart(row, column); }
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override { region_.getEnd(lastRow, lastColumn); }
    // A size no page has leaves the full size.
    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

private:
    void applyRegion();

    std::unique_ptr<Imbra::SubRegionRowIteratorInterface> full_;
    TiffReadFile& file_;
    int directory_;
    int rows_, columns_;
    Imbra::RowRegion region_;
    // The page's frame and iterator while one is used; its iterator goes first.
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> pageFrame_;
    std::unique_ptr<Imbra::SubRegionRowIteratorInterface> page_;
    Imbra::Size pageSize_;
    Imbra::SubRegionRowIteratorInterface* current_;
};

#endif
