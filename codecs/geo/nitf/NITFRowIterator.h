#ifndef CODECS_GEO_NITF_NITFROWITERATOR_H
#define CODECS_GEO_NITF_NITFROWITERATOR_H

// Row iterators of NITF frames. NITFRowIteratorUC reads the rows of a
// sub-region straight from the file through the data set's span readers
// (uncompressed images); NITFRowIterator decodes a whole row of blocks into
// a cache and hands its rows out in order (JPEG and VQ images). The JPEG
// 2000 iterators read the rows of a sub-region through the frame's kit view.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imbra/codec/RowIterator.h"

class NITFDataSet;
class NITFImageHeader;
class NITFJ2K;

class NITFRowIteratorUC : public Imbra::SubRegionRowIteratorInterface {
public:
    // Throws IMBRAException "This frame can't be opened." when the frame has no image header.
    NITFRowIteratorUC(NITFDataSet& dataSet, int frame, int rows, int columns, int dataModelType, int dataType);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

protected:
    // Reads the current row of the region into out, which holds bytes bytes.
    virtual void readRow(unsigned char* out, size_t bytes) = 0;
    // Bytes of one row of the region.
    virtual size_t regionRowBytes() const = 0;
    int regionWidth() const { return lastColumn_ - firstColumn_ + 1; }

    NITFDataSet& dataSet_;
    const NITFImageHeader* header_;
    int frame_;
    int band_;
    int rows_, columns_;
    int rowBytes_;
    int firstRow_, lastRow_, firstColumn_, lastColumn_;
    int currentRow_;

private:
    std::vector<unsigned char> scratch_;
};

class NITFRowIteratorUC_1Bit_Uncompressed : public NITFRowIteratorUC {
public:
    using NITFRowIteratorUC::NITFRowIteratorUC;

protected:
    void readRow(unsigned char* out, size_t bytes) override;
    size_t regionRowBytes() const override;
};

class NITFRowIteratorUC_12Bit_Uncompressed : public NITFRowIteratorUC {
public:
    using NITFRowIteratorUC::NITFRowIteratorUC;

protected:
    void readRow(unsigned char* out, size_t bytes) override;
    size_t regionRowBytes() const override;

private:
    std::vector<unsigned char> packed_;
};

// Samples of SampleBytes bytes in host order; a composite frame's pixels
// R, G, B, 255 are read as samples of 4 bytes. Rows are read a strip at a
// time (within a row of blocks, up to kStripBytes), each block's rows of a
// band in one request.
template <int SampleBytes>
class NITFRowIteratorUC_Samples : public NITFRowIteratorUC {
public:
    using NITFRowIteratorUC::NITFRowIteratorUC;
    static constexpr size_t kStripBytes = size_t(1) << 20;

protected:
    void readRow(unsigned char* out, size_t bytes) override;
    size_t regionRowBytes() const override;

private:
    // The strip's rows from the current one on.
    void readStrip(size_t rowBytes);

    std::vector<unsigned char> strip_;
    int stripFirst_ = 0, stripRows_ = 0;
    // The region's columns the strip holds.
    int stripFirstColumn_ = 0, stripLastColumn_ = -1;
};

using NITFRowIteratorUC_8Bit_Uncompressed = NITFRowIteratorUC_Samples<1>;
using NITFRowIteratorUC_16Bit_Uncompressed = NITFRowIteratorUC_Samples<2>;
using NITFRowIteratorUC_32Bit_Uncompressed = NITFRowIteratorUC_Samples<4>;
using NITFRowIteratorUC_64Bit_Uncompressed = NITFRowIteratorUC_Samples<8>;
using NITFRowIteratorUC_32_RGB_Uncompressed = NITFRowIteratorUC_Samples<4>;

// Rows of a JPEG 2000 segment, decoded by the frame's view (which must
// outlive the iterator). first row sets the view's window to the region;
// a row asked for out of turn moves the window to it. Without a view, and
// after a line the kit could not decode (until the next first row), rows
// read 0.
class NITFRowIteratorUC_J2K : public NITFRowIteratorUC {
public:
    NITFRowIteratorUC_J2K(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows, int columns, int dataModelType,
                          int dataType, std::vector<uint32_t> viewBands);
    // Ends the view this iterator set, as finish does.
    ~NITFRowIteratorUC_J2K() override;

    // Sets the view, which decodes its blocks ahead on the conversion's workers.
    void firstRow() override;
    // Ends the view this iterator set, when no other was set since.
    void finish() override;

protected:
    void readRow(unsigned char* out, size_t bytes) override;
    // The view's next line into out: the kit's status.
    virtual int readViewLine(unsigned char* out) = 0;

    NITFJ2K* view_;
    std::vector<uint32_t> viewBands_;

private:
    bool moveViewTo(int row);

    // The row of the image the view delivers next; -1 when it is not set.
    int viewRow_;
    bool failed_;
    // The number of the view this iterator set last, 0 when none.
    uint64_t viewNumber_ = 0;
};

// One band's 8-bit samples.
class NITFRowIteratorUC_J2K_8_MONO : public NITFRowIteratorUC_J2K {
public:
    NITFRowIteratorUC_J2K_8_MONO(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows, int columns,
                                 int dataModelType, int dataType);

protected:
    size_t regionRowBytes() const override;
    int readViewLine(unsigned char* out) override;
};

// Composite pixels R, G, B, 255 of the three colour bands; YCbCr601 bands
// are converted to RGB.
class NITFRowIteratorUC_J2K_32_RGB : public NITFRowIteratorUC_J2K {
public:
    NITFRowIteratorUC_J2K_32_RGB(NITFDataSet& dataSet, NITFJ2K* view, int frame, int rows, int columns,
                                 int dataModelType, int dataType);

protected:
    size_t regionRowBytes() const override;
    int readViewLine(unsigned char* out) override;
};

// The kit's band numbers of a frame: its band, or for a composite frame the
// R, G, B (or Y, Cb, Cr) bands.
std::vector<uint32_t> nitfViewBands(const NITFImageHeader& header, int band);

class NITFRowIterator : public Imbra::RowIteratorInterface {
public:
    // Throws IMBRAException "This frame can't be opened." when the frame has
    // no image header, and MemoryBudgetException when a row of blocks would
    // take more than the budget's share of one buffer.
    NITFRowIterator(NITFDataSet& dataSet, int frame, int rows, int columns, int dataModelType, int dataType,
                    int bytesPerPixel);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

protected:
    // Decodes block (column, row) into out: NPPBH x NPPBV pixels of the cache's pixel size.
    virtual void decodeBlock(int blockColumn, int blockRow, unsigned char* out) = 0;
    // Writes the current row out of the cache row r of every block.
    virtual void deliverRow(int rowInBlock, unsigned char* out, size_t bytes);
    // The blocks of a row that cover the image's columns.
    int blocksAcross() const;

    NITFDataSet& dataSet_;
    const NITFImageHeader* header_;
    int frame_;
    int rows_, columns_;
    int rowBytes_;
    int bytesPerPixel_;
    int currentRow_;
    int currentBlockRow_;
    std::vector<unsigned char> cache_;

private:
    void fillCache(int blockRow);
};

class NITFRowIterator_JPEG_8_MONO : public NITFRowIterator {
public:
    NITFRowIterator_JPEG_8_MONO(NITFDataSet& dataSet, int frame, int rows, int columns, int dataModelType,
                                int dataType);

protected:
    void decodeBlock(int blockColumn, int blockRow, unsigned char* out) override;
};

// Composite pixels R, G, B, 255 from blocks of R, G, B bytes.
class NITFRowIterator_JPEG_8_RGB : public NITFRowIterator {
public:
    NITFRowIterator_JPEG_8_RGB(NITFDataSet& dataSet, int frame, int rows, int columns, int dataModelType,
                               int dataType);

protected:
    void decodeBlock(int blockColumn, int blockRow, unsigned char* out) override;
    void deliverRow(int rowInBlock, unsigned char* out, size_t bytes) override;
};

class NITFRowIterator_VQ_8 : public NITFRowIterator {
public:
    NITFRowIterator_VQ_8(NITFDataSet& dataSet, int frame, int rows, int columns, int dataModelType, int dataType);

protected:
    void decodeBlock(int blockColumn, int blockRow, unsigned char* out) override;
};

#endif
