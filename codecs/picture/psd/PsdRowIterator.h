#ifndef CODECS_PICTURE_PSD_PSDROWITERATOR_H
#define CODECS_PICTURE_PSD_PSDROWITERATOR_H

// Rows of a PSD frame, interleaved from its planes as they are asked for:
// the composite's rows are decoded one at a time from the file, so that a
// document of any size costs a row of each plane; a layer's planes are
// decoded whole by firstRow. RGB rows hold red, green, blue and alpha; grey
// rows one sample; samples of 1 or 2 bytes in host order.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/picture/psd/PsdPixelLayout.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

class PsdCompositeRows;
class PsdDocument;

class PsdRowIterator : public Imbra::SubRegionRowIteratorInterface {
public:
    // What the frame shows: the composite, its layer, or nothing (a layer
    // whose record was not read, delivered as zero samples).
    enum Source { Composite, Layer, Nothing };

    ~PsdRowIterator() override;

    int rowBytes() override;
    // Copies the row at the read position and moves the position on.
    void getRow(Imbra::DataBuffer& row) override;
    // Counts rows only.
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Starts the composite from its first row, or decodes the layer's
    // planes; a plane that cannot be decoded is delivered as far as it was.
    // Throws MemoryBudgetException when a layer's planes, or a row of the
    // composite's, do not fit a buffer's share of the budget, and
    // FormatCodecException "Corrupt image file" (8) when the composite
    // claims more pixels than its data could make.
    void firstRow() override;
    void finish() override;

    // The region changes only the counts reported: whole rows are delivered.
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

    void setOutputSize(const Imbra::Size& size);
    void clearOutputSize();

protected:
    PsdRowIterator(std::shared_ptr<PsdDocument> document, const PsdPixelLayout& layout, Source source, int layerIndex,
                   int rows, int columns);

    // Fills planes_ with the planes of the layer (or of nothing), planeBytes_ each.
    virtual void decode() = 0;
    // Room for `count` planes of the frame; throws when they do not fit.
    void allocatePlanes(int count);
    unsigned char* plane(int index) { return planes_.data() + size_t(index) * size_t(planeBytes_); }
    // Decodes the layer channel with the id into the plane; leaves it as it is
    // when the layer has no such channel.
    void decodeChannel(int id, int planeIndex);
    // The composite's reader and a row of each plane delivered.
    void startComposite();

    std::shared_ptr<PsdDocument> document_;
    PsdPixelLayout layout_;
    Source source_;
    int layerIndex_;
    int rows_, columns_;
    int64_t planeBytes_;
    std::vector<unsigned char> planes_;
    std::unique_ptr<PsdCompositeRows> composite_;
    // One row of each plane of the composite.
    std::vector<unsigned char> compositeRows_;

private:
    Imbra::RowRegion region_;
    int readRow_;
};

class PsdRowIterator24_32 : public PsdRowIterator {
public:
    PsdRowIterator24_32(std::shared_ptr<PsdDocument> document, const PsdPixelLayout& layout, Source source,
                        int layerIndex, int rows, int columns);

private:
    // Red, green and blue from channels 0 to 2, alpha from the transparency
    // channel (opaque without one).
    void decode() override;
};

class PsdRowIterator_GrayScale : public PsdRowIterator {
public:
    PsdRowIterator_GrayScale(std::shared_ptr<PsdDocument> document, const PsdPixelLayout& layout, Source source,
                             int layerIndex, int rows, int columns);

private:
    // The first plane of the composite, or the layer's grey channel.
    void decode() override;
};

#endif
