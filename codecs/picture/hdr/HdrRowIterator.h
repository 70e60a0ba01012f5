#ifndef CODECS_PICTURE_HDR_HDRROWITERATOR_H
#define CODECS_PICTURE_HDR_HDRROWITERATOR_H

// Rows of a Radiance frame: the whole image is decoded at firstRow and
// handed out as pixels of four floats, red, green, blue and alpha 1.

#include <vector>

#include "imbra/codec/RowIterator.h"

class HDRHeader;

class HDRRowIterator : public Imbra::RowIteratorInterface {
public:
    // Borrows the header.
    explicit HDRRowIterator(const HDRHeader& header);

    int rowBytes() override;
    // Throws FormatCodecException "Corrupt image file" (8) when no image was decoded.
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Throws FormatCodecException "Corrupt image file" (8) for a file that
    // cannot be decoded (a damaged or short file, a header that did not parse).
    void firstRow() override;
    void finish() override;

private:
    const HDRHeader& header_;
    std::vector<float> pixels_;
    int row_;
    int rowBytes_;
};

#endif
