#ifndef CODECS_PICTURE_PCX_PCXROWITERATOR_H
#define CODECS_PICTURE_PCX_PCXROWITERATOR_H

// Rows of a PCX frame. The base decodes scan lines straight from the
// frame's stream, carrying a run that crosses the end of a scan line into
// the next; each kind of pixel layout has its own iterator.

#include <vector>

#include "codecs/picture/pcx/PcxReadFile.h"
#include "imbra/codec/RowIterator.h"

class PcxRowIteratorUC : public Imbra::RowIteratorInterface {
public:
    PcxRowIteratorUC(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header, int rowBytes);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

protected:
    // Fills row_ with the current row.
    virtual void decodeRow() = 0;
    // One scan line into the destination; bytes past its length are dropped
    // and bytes missing at the end of the stream leave it as it was.
    void decodeScanLine(unsigned char* destination, int length);
    void dropCarriedRun() { carriedCount_ = 0; }

    Imbra::SeekableDataStreamInterface* stream_;
    PcxHeader header_;
    int rows_;
    int columns_;
    int bytesPerLine_;
    int rowBytes_;
    int row_;
    std::vector<unsigned char> rowBuffer_;

private:
    bool nextByte(unsigned char& byte);

    int carriedCount_;
    unsigned char carriedValue_;
};

// One bit a pixel, delivered inverted.
class PcxRowIterator_1_1 : public PcxRowIteratorUC {
public:
    PcxRowIterator_1_1(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header);

protected:
    void decodeRow() override;
};

// Four bits a pixel widened to a byte through a table.
class PcxRowIterator_4_8 : public PcxRowIteratorUC {
public:
    PcxRowIterator_4_8(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header, bool gray);

protected:
    void decodeRow() override;

private:
    unsigned char table_[16];
};

// A byte a pixel; a gray frame's bytes go through the red values of its palette.
class PcxRowIterator_8_8 : public PcxRowIteratorUC {
public:
    PcxRowIterator_8_8(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header, bool gray,
                       const unsigned char* palette);

protected:
    void decodeRow() override;

private:
    bool gray_;
    unsigned char table_[256];
};

// Red, green and blue planes combined into red, green, blue, 255.
class PcxRowIterator_24_32 : public PcxRowIteratorUC {
public:
    PcxRowIterator_24_32(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header);

protected:
    void decodeRow() override;

private:
    std::vector<unsigned char> planes_;
    int planeBytes_;
};

// One-bit planes combined into a byte a pixel, plane 0 in bit 0.
class PcxRowIterator_planar : public PcxRowIteratorUC {
public:
    PcxRowIterator_planar(Imbra::SeekableDataStreamInterface* stream, const PcxHeader& header);

protected:
    void decodeRow() override;

private:
    std::vector<unsigned char> planes_;
    int planeBytes_;
};

#endif
