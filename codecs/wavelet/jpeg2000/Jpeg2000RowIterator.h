#ifndef CODECS_WAVELET_JPEG2000_JPEG2000ROWITERATOR_H
#define CODECS_WAVELET_JPEG2000_JPEG2000ROWITERATOR_H

// Rows of a JPEG 2000 frame through the frame's kit file: a region at any
// output size up to the region's. firstRow sets the file's view; every
// getRow reads its next line. A view the kit refuses, or a line it cannot
// decode, throws FormatCodecException "Corrupt image file"; a view the
// memory budget cannot hold throws MemoryBudgetException.

#include <cstdint>
#include <vector>

#include "codecs/wavelet/WindowRowIterator.h"

class CEcwFile;

class Jpeg2000RowIteratorUC : public WindowRowIterator {
public:
    // Borrows the frame's file.
    Jpeg2000RowIteratorUC(CEcwFile& file, int rows, int columns, std::vector<uint32_t> bands);
    // Ends the view this iterator set, as finish does.
    ~Jpeg2000RowIteratorUC() override;

    // Sets the view, which decodes ahead on the conversion's workers.
    void firstRow() override;
    // Ends the view this iterator set, when no other was set since.
    void finish() override;
    // The kit's status for the last view set (47 before firstRow).
    int viewStatus() const { return viewStatus_; }

protected:
    CEcwFile& file() { return file_; }
    // The row's bytes, checked to hold rowBytes(), once the view is set.
    unsigned char* rowData(Imbra::DataBuffer& row);

private:
    CEcwFile& file_;
    std::vector<uint32_t> bands_;
    int viewStatus_;
    // The number of the view this iterator set, 0 before firstRow.
    uint64_t viewNumber_ = 0;
};

// Band 0 as 8-bit samples.
class Jpeg2000RowIteratorUC_8_8 : public Jpeg2000RowIteratorUC {
public:
    Jpeg2000RowIteratorUC_8_8(CEcwFile& file, int rows, int columns);
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

// Bands 0, 1, 2 as four bytes a pixel: the three bands, then 0xFF.
class Jpeg2000RowIteratorUC_24_32 : public Jpeg2000RowIteratorUC {
public:
    Jpeg2000RowIteratorUC_24_32(CEcwFile& file, int rows, int columns);
    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
};

#endif
