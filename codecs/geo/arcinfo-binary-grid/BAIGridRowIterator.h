#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDROWITERATOR_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDROWITERATOR_H

// Rows of a binary grid in its output kind, top to bottom; reading them in
// order decodes each tile row once.

#include "imbra/codec/RowIterator.h"

class BAIGridDataset;

class BAIGridRowIterator : public Imbra::RowIteratorInterface {
public:
    // Borrows the dataset.
    explicit BAIGridRowIterator(BAIGridDataset& dataset);

    int rowBytes() override;
    // The current row; zero bytes over an invalid dataset or past the last row.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    BAIGridDataset& dataset_;
    int row_;
    int rows_;
    int columns_;
};

#endif
