#ifndef CODECS_PICTURE_PICT_PICTROWITERATOR_H
#define CODECS_PICTURE_PICT_PICTROWITERATOR_H

// The rows of a picture frame, top first: one palette index a pixel, or
// red, green, blue and 255.

#include "imbra/codec/RowIterator.h"

class PictDecoder;

class PictRowIterator : public Imbra::RowIteratorInterface {
public:
    // The decoder is borrowed.
    explicit PictRowIterator(PictDecoder* decoder);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

private:
    PictDecoder* decoder_;
    int columns_;
    int rows_;
    int row_;
    int rowBytes_;
};

#endif
