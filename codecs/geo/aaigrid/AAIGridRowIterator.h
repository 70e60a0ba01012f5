#ifndef CODECS_GEO_AAIGRID_AAIGRIDROWITERATOR_H
#define CODECS_GEO_AAIGRID_AAIGRIDROWITERATOR_H

// Rows of an ASCII grid as 32-bit samples (int32 or float32, host order),
// top to bottom.

#include "imbra/codec/RowIterator.h"

class AAIGridDataset;

class AAIGridRowIterator : public Imbra::RowIteratorInterface {
public:
    // Borrows the dataset.
    explicit AAIGridRowIterator(AAIGridDataset& dataset);

    int rowBytes() override;
    // Cells a damaged or truncated row does not hold read as the no-data
    // value; zero bytes over an invalid dataset or past the last row.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    AAIGridDataset& dataset_;
    int row_;
    int rows_;
    int columns_;
};

#endif
