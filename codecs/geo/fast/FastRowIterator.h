#ifndef CODECS_GEO_FAST_FASTROWITERATOR_H
#define CODECS_GEO_FAST_FASTROWITERATOR_H

// Rows of a FAST frame, or a rectangle of them, read straight from its band
// file: one byte a pixel, row after row from the top, no header.

#include "codecs/geo/SampleRowIterator.h"

class FASTDataSet;
struct FASTBand;

class FASTRowIterator_8_8 : public SampleRowIterator {
public:
    // Borrows the frame's band stream; the data set and the band are kept
    // for reference. rowStride is the bytes of a row in the band file.
    FASTRowIterator_8_8(Imbra::SeekableDataStreamInterface& bandStream, const FASTDataSet& dataSet,
                        const FASTBand& band, int rows, int columns, int rowStride);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;

    const FASTDataSet& dataSet() const { return dataSet_; }
    const FASTBand& band() const { return band_; }

private:
    const FASTDataSet& dataSet_;
    const FASTBand& band_;
    int rowStride_;
};

#endif
