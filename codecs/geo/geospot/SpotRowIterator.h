#ifndef CODECS_GEO_GEOSPOT_SPOTROWITERATOR_H
#define CODECS_GEO_GEOSPOT_SPOTROWITERATOR_H

// The row iterators of GeoSPOT frames, which place every sample of a region
// row from the header's layout figures: one 8-bit band, three 8-bit bands as
// 32-bit RGB, and one band of any layout and sample width. They borrow their
// frame's stream and the read file's header; the header's figures were
// checked to keep every copy inside the row read and the caller's row.

#include <cstdint>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

class SpotHeader;

class SpotRowIterator : public Imbra::SubRegionRowIteratorInterface {
public:
    // Puts the stream into reading mode.
    SpotRowIterator(Imbra::SeekableDataStreamInterface& stream, const SpotHeader& header, int rowBytes);

    int rowBytes() override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Starts at the region's first row; from then on rows are read.
    void firstRow() override;
    void finish() override;
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

protected:
    const SpotHeader& header() const { return header_; }
    int currentRow() const { return currentRow_; }
    int firstColumn() const { return firstColumn_; }
    // Pixels of a region row; 0 until firstRow.
    int pixelCount() const { return pixelCount_; }
    // The pixels of a region row that fit the caller's row of that many
    // bytes at bytesEach a pixel.
    int pixelsFitting(const Imbra::DataBuffer& row, int bytesEach) const;
    // count bytes of the file at offset; what a short read leaves is zeros.
    void readAt(int64_t offset, unsigned char* buffer, int count);
    // Makes the buffer for the file's rows; throws when it passes the
    // session's memory budget.
    void allocateFileRow(int bytes);
    unsigned char* fileRow() { return fileRow_.data(); }
    // The current row of every band of an interleaved file, in the file-row
    // buffer (of total row bytes).
    const unsigned char* readInterleavedRow();

private:
    Imbra::SeekableDataStreamInterface& stream_;
    const SpotHeader& header_;
    Imbra::RowRegion region_;
    int currentRow_;
    int firstColumn_;
    int pixelCount_;
    int rowBytes_;
    std::vector<unsigned char> fileRow_;
};

// One 8-bit band straight into the caller's row, optionally through a
// 256-entry table.
class SpotRowIterator_8_8 : public SpotRowIterator {
public:
    // An empty table delivers the samples as stored.
    SpotRowIterator_8_8(Imbra::SeekableDataStreamInterface& stream, const SpotHeader& header,
                        std::vector<unsigned char> table);
    void getRow(Imbra::DataBuffer& row) override;

private:
    std::vector<unsigned char> table_;
};

// Three 8-bit bands as pixels of four bytes: red, green, blue, 255.
class SpotRowIterator_24_32 : public SpotRowIterator {
public:
    // reverse takes red from the third band and blue from the first. Empty
    // tables deliver the samples as stored.
    SpotRowIterator_24_32(Imbra::SeekableDataStreamInterface& stream, const SpotHeader& header, bool reverse,
                          std::vector<unsigned char> red, std::vector<unsigned char> green,
                          std::vector<unsigned char> blue);
    void getRow(Imbra::DataBuffer& row) override;

private:
    bool reverse_;
    std::vector<unsigned char> red_, green_, blue_;
};

// The samples of one band, copied as stored.
class SpotRowIterator_Band : public SpotRowIterator {
public:
    SpotRowIterator_Band(Imbra::SeekableDataStreamInterface& stream, const SpotHeader& header, int band);
    void getRow(Imbra::DataBuffer& row) override;

private:
    int band_;
    int sampleBytes_;
};

#endif
