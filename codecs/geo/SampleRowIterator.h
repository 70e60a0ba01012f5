#ifndef CODECS_GEO_SAMPLEROWITERATOR_H
#define CODECS_GEO_SAMPLEROWITERATOR_H

// Rows, or a rectangle of them, read straight from a file of raw 8-bit
// samples stored row after row from the top (a band file, or the image data
// after a text header):
//
//     class BandRows : public SampleRowIterator {
//         int rowBytes() override { return columns(); }
//         void getRow(DataBuffer& row) override { readRegionSamples(row.data(), row.length()); }
//     };
//
// Every row is read on its own (a seek, then a read), so rows passed over
// with nextRow cost nothing. The region is clamped into the image, and the
// bytes read always follow the current region, so a region changed without
// a new firstRow never reads past what the caller's buffer holds.

#include <cstdint>

#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

class SampleRowIterator : public Imbra::SubRegionRowIteratorInterface {
public:
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Back to the region's first row.
    void firstRow() override;
    void finish() override;
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

protected:
    // Borrows the stream, which must outlive the iterator. A pixel is
    // samplesPerPixel bytes; the file's row r starts at dataOffset + r x rowStride.
    SampleRowIterator(Imbra::SeekableDataStreamInterface& stream, int rows, int columns, int samplesPerPixel,
                      int64_t rowStride, int64_t dataOffset);

    int columns() const { return columns_; }
    // The samples of the current row's region into out, at most room bytes;
    // what the file does not hold (a short file, a failed seek) reads as 0.
    void readRegionSamples(unsigned char* out, int64_t room);
    // The same for count samples from the sample at first of the region's
    // row, for readers that take a row in pieces.
    int64_t regionSampleCount() const;
    void readSamplesAt(int64_t first, unsigned char* out, int64_t count);

private:
    Imbra::SeekableDataStreamInterface& stream_;
    Imbra::RowRegion region_;
    int columns_;
    int samplesPerPixel_;
    int64_t rowStride_;
    int64_t dataOffset_;
    int64_t currentRow_;
};

#endif
