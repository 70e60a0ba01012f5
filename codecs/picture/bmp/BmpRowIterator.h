#ifndef CODECS_PICTURE_BMP_BMPROWITERATOR_H
#define CODECS_PICTURE_BMP_BMPROWITERATOR_H

// Row iterators of BMP frames. The uncompressed ones read one stored row (or
// the bytes of a region of it) per call straight into the caller's buffer and
// widen it in place; the run-length one decodes RLE8 and RLE4 rows in order.
// All of them use the frame's stream and must not outlive the frame.

#include <cstdint>
#include <vector>

#include "imbra/codec/RowIterator.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

// What the iterators need of a frame.
struct BmpImageLayout {
    Imbra::SeekableDataStreamInterface* stream = nullptr;
    int rows = 0;
    int columns = 0;
    int64_t stride = 0;           // bytes of one stored row
    int64_t pixelDataEnd = 0;     // pixel-data offset + rows x stride
    int outputRowBytes = 0;
    bool invertBits = false;      // 1-bit rows whose palette is not white, black
    bool gray = false;            // 4-bit rows delivered as gray levels
    bool setTopBit = false;       // 5-5-5 pixels get bit 15 set
    bool bitFields = false;       // 32-bit pixels laid out by the masks
    uint32_t masks[3] = {0, 0, 0};
};

class BmpRowIteratorUC : public Imbra::SubRegionRowIteratorInterface {
public:
    explicit BmpRowIteratorUC(const BmpImageLayout& layout);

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
    // The stored bytes that hold columns first to last.
    virtual int64_t firstByte(int column) const = 0;
    virtual int64_t bytesToRead(int first, int last) const = 0;
    // The bytes the converted region occupies in the caller's buffer.
    virtual int64_t convertedBytes(int first, int last) const = 0;
    // Widens got bytes read into row, in place.
    virtual void convert(unsigned char* row, int got, int first, int last) const = 0;

    const BmpImageLayout& layout_;

private:
    int firstRow_, firstColumn_, lastRow_, lastColumn_;
    int current_;
};

class BmpRowIterator_1_1 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

class BmpRowIterator_4_8 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

// Bytes per pixel read and delivered unchanged: 8-bit indices or gray.
class BmpRowIterator_8_8 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

class BmpRowIterator_16_16 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

class BmpRowIterator_24_32 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

class BmpRowIterator_32_32 : public BmpRowIteratorUC {
public:
    using BmpRowIteratorUC::BmpRowIteratorUC;

protected:
    int64_t firstByte(int column) const override;
    int64_t bytesToRead(int first, int last) const override;
    int64_t convertedBytes(int first, int last) const override;
    void convert(unsigned char* row, int got, int first, int last) const override;
};

// Whole rows of RLE8 (compression 1) or RLE4 data, one palette index a byte.
class BmpRLERowIterator : public Imbra::RowIteratorInterface {
public:
    explicit BmpRLERowIterator(const BmpImageLayout& layout);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

    static constexpr int InputBufferSize = 16384;

private:
    // Whether count unread bytes are buffered, topping the buffer up from
    // the stream when they are not.
    bool buffered(int count);
    void decodeRow();

    const BmpImageLayout& layout_;
    bool rle8_;
    int64_t pixelDataOffset_;
    int current_;
    std::vector<unsigned char> input_;
    int inputStart_, inputEnd_;
    bool inputExhausted_;
    std::vector<unsigned char> row_;
};

#endif
