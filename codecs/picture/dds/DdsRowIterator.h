#ifndef CODECS_PICTURE_DDS_DDSROWITERATOR_H
#define CODECS_PICTURE_DDS_DDSROWITERATOR_H

// Rows of a DDS frame: the whole level (every face) is decoded at firstRow;
// with an output size set, a smaller mip level of that size is decoded.

#include <vector>

#include "imbra/codec/RowIterator.h"

class DDSReader;

class DDSRowIterator : public Imbra::SubSamplingRowIteratorInterface {
public:
    // Borrows the reader; rows and columns are the frame's.
    DDSRowIterator(DDSReader& reader, int level, int rows, int columns);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Throws FormatCodecException "NULL data" (8) when the level cannot be
    // read, and MemoryBudgetException when it does not fit a buffer's share
    // of the memory budget.
    void firstRow() override;
    void finish() override;

    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

private:
    int chooseLevel() const;

    DDSReader& reader_;
    int frameLevel_;
    int decodedLevel_;
    int rows_;
    int columns_;
    int startRow_, startColumn_, endRow_, endColumn_;
    bool hasOutputSize_;
    int outputRows_, outputColumns_;
    std::vector<unsigned char> decoded_;
    int row_;
};

#endif
