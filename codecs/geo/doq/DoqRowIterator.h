#ifndef CODECS_GEO_DOQ_DOQROWITERATOR_H
#define CODECS_GEO_DOQ_DOQROWITERATOR_H

// Rows of a DOQ image, or a rectangle of them, read straight from the image
// data after the header: grey rows of one byte a pixel, and pixel-
// interleaved RGB rows delivered as four bytes a pixel, R, G, B and 255.

#include <cstdint>

#include "codecs/geo/SampleRowIterator.h"

class DoqRowIteratorGray : public SampleRowIterator {
public:
    // Borrows the read file's stream.
    DoqRowIteratorGray(Imbra::SeekableDataStreamInterface& stream, int rows, int columns, int64_t dataOffset);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

class DoqRowIteratorRgbPixelInterleaved : public SampleRowIterator {
public:
    // Borrows the read file's stream.
    DoqRowIteratorRgbPixelInterleaved(Imbra::SeekableDataStreamInterface& stream, int rows, int columns,
                                      int64_t dataOffset);

    // The delivered row: four bytes a pixel.
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;

    // The widest image whose delivered rows a row-bytes count can hold.
    static constexpr int kMaxColumns = 0x7fffffff / 4;
};

#endif
