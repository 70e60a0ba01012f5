#ifndef IMBRA_CODEC_REDUCEDREGIONROWITERATOR_H
#define IMBRA_CODEC_REDUCEDREGIONROWITERATOR_H

// Rows of a frame at its full size or at one of its reduced sizes, the
// region always given in full-size coordinates. A subclass names the
// iterator of the size in use and gives it the region mapped onto that size:
//
//     Imbra::SubRegionRowIteratorInterface& current() override { return *scaled_; }
//     void applyRegion() override { ...region()... scaled_->setRegionStart(row / d, column / d); ... }

#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

namespace Imbra {

class ReducedRegionRowIterator : public SubSamplingRowIteratorInterface {
public:
    // The frame's full size.
    ReducedRegionRowIterator(int rows, int columns) : region_(rows, columns) {}

    int rowBytes() override { return current().rowBytes(); }
    void getRow(DataBuffer& row) override { current().getRow(row); }
    bool nextRow() override { return current().nextRow(); }
    int numberOfRows() override { return current().numberOfRows(); }
    int numberOfColumns() override { return current().numberOfColumns(); }
    void firstRow() override { current().firstRow(); }
    void finish() override { current().finish(); }
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override { region_.getStart(row, column); }
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override { region_.getEnd(lastRow, lastColumn); }

protected:
    // The iterator of the size in use.
    virtual SubRegionRowIteratorInterface& current() = 0;
    // Gives current() the region; called after every change of the region.
    virtual void applyRegion() = 0;
    // In full-size coordinates.
    const RowRegion& region() const { return region_; }

private:
    RowRegion region_;
};

} // namespace Imbra

#endif
