#ifndef IMBRA_CODEC_ROWITERATOR_H
#define IMBRA_CODEC_ROWITERATOR_H

// Row iterators: decoded rows leave a read frame through them, and rows to be
// encoded enter a write file through them.
// Protocol: firstRow(); then numberOfRows() times getRow() and nextRow();
// then finish(); then delete.

#include "imbra/core/Geometry.h"

namespace Imbra {

class DataBuffer;

class RowIteratorInterface {
public:
    virtual ~RowIteratorInterface() = default;
    virtual int rowBytes() = 0;
    // Copies the current row into the buffer, which holds at least rowBytes().
    virtual void getRow(DataBuffer& row) = 0;
    // Advances (a decoder decodes the next row); when writing, false asks the
    // writer to stop.
    virtual bool nextRow() = 0;
    virtual int numberOfRows() = 0;
    virtual int numberOfColumns() = 0;
    virtual void firstRow() = 0;
    virtual void finish() = 0;
};

// Rows of a sub-region. Coordinates are clamped into the frame; the row and
// column counts then report last - first + 1.
class SubRegionRowIteratorInterface : public RowIteratorInterface {
public:
    virtual void resetRegion() = 0;
    virtual void setRegionStart(int row, int column) = 0;
    virtual void getRegionStart(int& row, int& column) = 0;
    // Inclusive.
    virtual void setRegionEnd(int lastRow, int lastColumn) = 0;
    virtual void getRegionEnd(int& lastRow, int& lastColumn) = 0;
};

// Rows of a region delivered reduced to an output size; while one is set the
// row and column counts report it.
class SubSamplingRowIteratorInterface : public SubRegionRowIteratorInterface {
public:
    virtual void setOutputSize(const Size& size) = 0;
    virtual void clearOutputSize() = 0;
};

} // namespace Imbra

#endif
