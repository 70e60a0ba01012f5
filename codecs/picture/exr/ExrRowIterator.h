#ifndef CODECS_PICTURE_EXR_EXRROWITERATOR_H
#define CODECS_PICTURE_EXR_EXRROWITERATOR_H

// Rows of OpenEXR frames. Each first row reads the whole channel, image or
// resolution level into memory; rows are then served by copying.

#include <memory>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfRgba.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTiledInputFile.h>
#include <OpenEXR/ImfTiledRgbaFile.h>

#include "imbra/codec/RowIterator.h"

// Rows of one channel, samples of type Sample (unsigned int, half or float).
template <typename Sample>
class EXRChannelRowIterator : public Imbra::RowIteratorInterface {
public:
    // Borrows the input file.
    EXRChannelRowIterator(Imf::InputFile& input, const std::string& channel, Imf::PixelType type, int rows,
                          int columns, int xSampling, int ySampling);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Throws FormatCodecException "Corrupt image file" (8) when the channel
    // cannot be read.
    void firstRow() override;
    void finish() override;

private:
    Imf::InputFile& input_;
    std::string channel_;
    Imf::PixelType type_;
    int xSampling_;
    int ySampling_;
    int rows_;
    int columns_;
    int currentRow_;
    std::vector<Sample> samples_;
};

extern template class EXRChannelRowIterator<unsigned int>;
extern template class EXRChannelRowIterator<half>;
extern template class EXRChannelRowIterator<float>;

// Half-float RGBA pixels (8 bytes) of the colour channels, luminance-chroma
// channels converted; on tiled files also of a reduced resolution level.
class EXRRowIteratorRGBA : public Imbra::SubSamplingRowIteratorInterface {
public:
    // Opens an RGBA input file of its own on the file the input files read;
    // tiled is null for a scan-line file.
    EXRRowIteratorRGBA(Imf::InputFile& input, Imf::TiledInputFile* tiled, int rows, int columns);

    int rowBytes() override;
    void getRow(Imbra::DataBuffer& row) override;
    bool nextRow() override;
    // The output size while one is set, else the data window's.
    int numberOfRows() override;
    int numberOfColumns() override;
    // Throws FormatCodecException "Corrupt image file" (8) when the pixels
    // cannot be read.
    void firstRow() override;
    void finish() override;

    // The region is kept, but rows always start at column 0.
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;
    // Active when it is smaller than the data window; the level whose size
    // matches is read, the full resolution when none does.
    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

private:
    void chooseLevel();

    std::unique_ptr<Imf::RgbaInputFile> scanLines_;
    std::unique_ptr<Imf::TiledRgbaInputFile> tiles_;
    std::vector<Imf::Rgba> pixels_;
    int bufferColumns_;
    int bufferRows_;
    int rows_;
    int columns_;
    int currentRow_;
    int startRow_, startColumn_, endRow_, endColumn_;
    Imbra::Size outputSize_;
    bool outputActive_;
    int xLevel_;
    int yLevel_;
};

#endif
