#ifndef CODECS_WAVELET_WINDOWROWITERATOR_H
#define CODECS_WAVELET_WINDOWROWITERATOR_H

// What the row iterators of the wavelet codecs share: a region of the image
// (inclusive edges, clamped into it) and an optional output size, which the
// kit's views decode to. The derived iterator sets its view's window in
// firstRow and reads the view's next line in getRow.

#include "imbra/codec/RowIterator.h"
#include "imbra/core/Geometry.h"

class WindowRowIterator : public Imbra::SubSamplingRowIteratorInterface {
public:
    // The region starts as the whole image, with no output size.
    WindowRowIterator(int rows, int columns);

    // Lines follow each other in the view: nothing to do; true.
    bool nextRow() override;
    // The output size when one is set, else the region's.
    int numberOfRows() override;
    int numberOfColumns() override;
    void finish() override;
    void resetRegion() override;
    // Each coordinate clamped to 0 .. size - 1.
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;
    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

protected:
    bool hasOutputSize() const { return hasOutputSize_; }
    int imageRows() const { return rows_; }
    int imageColumns() const { return columns_; }
    int startRow() const { return startRow_; }
    int startColumn() const { return startColumn_; }
    int endRow() const { return endRow_; }
    int endColumn() const { return endColumn_; }

private:
    int clampRow(int row) const;
    int clampColumn(int column) const;

    int startColumn_ = 0, startRow_ = 0, endColumn_ = 0, endRow_ = 0;
    int rows_, columns_;
    int outputWidth_ = 0, outputHeight_ = 0;
    bool hasOutputSize_ = false;
};

#endif
