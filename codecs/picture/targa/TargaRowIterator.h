#ifndef CODECS_PICTURE_TARGA_TARGAROWITERATOR_H
#define CODECS_PICTURE_TARGA_TARGAROWITERATOR_H

// Rows of a Targa frame, decoded in file order: one byte a pixel for
// colour-mapped and gray images, red, green, blue, alpha for true colour.

#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/codec/RowIterator.h"

class TargaReadFile;

// Buffered input of run-length coded pixel data. The first bytes of the
// buffer stay free so that the rest of a packet that crossed the end of a
// row can be pushed back in front of the next unread byte.
class TargaRunLengthInput {
public:
    static constexpr int BufferBytes = 4096;
    static constexpr int PushBackBytes = 5;

    explicit TargaRunLengthInput(Imbra::SeekableDataStreamInterface* stream);
    // False at the end of the data.
    bool next(unsigned char& byte);
    // Puts up to PushBackBytes bytes back, to be read next in their order.
    void pushBack(const unsigned char* bytes, int count);

private:
    bool fill();

    Imbra::SeekableDataStreamInterface* stream_;
    unsigned char buffer_[BufferBytes];
    int position_;
    int end_;
};

class TargaRowIterator : public Imbra::RowIteratorInterface {
public:
    explicit TargaRowIterator(TargaReadFile* file);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    // Closes the read file's stream: its rows are read once.
    void finish() override;

private:
    void decodeRow();
    void readStoredPixels(int bytes);
    void readCodedPixels();
    void widenPixels();

    TargaReadFile* file_;
    int rows_;
    int columns_;
    int rowBytes_;
    std::vector<unsigned char> row_;
};

#endif
