#ifndef CODECS_GEO_DTED_DTEDROWITERATOR_H
#define CODECS_GEO_DTED_DTEDROWITERATOR_H

// Stored rows of a DTED frame: row r is profile r (a longitude line, west
// to east), its columns the elevations from south to north, as signed
// 16-bit values in host order.

#include "imbra/codec/RowIterator.h"

class DtedDataSet;

class DtedRowIteratorData16 : public Imbra::RowIteratorInterface {
public:
    // Borrows the data set (may be null). Counts below 1 make a blank
    // iterator of one row and one column of zero bytes.
    DtedRowIteratorData16(DtedDataSet* dataSet, int rows, int columns);

    int rowBytes() override;
    // A profile without data, or a row past the last, reads as void elevations.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    DtedDataSet* dataSet_;
    int row_;
    int rows_;
    int columns_;
    bool blank_;
};

#endif
