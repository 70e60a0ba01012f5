#ifndef CODECS_PICTURE_PSD_PSDROWITERATOR_H
#define CODECS_PICTURE_PSD_PSDROWITERATOR_H

// Rows of a PSD frame: firstRow decodes the frame's planes whole, and each
// row is interleaved from them as it is asked for. RGB rows hold red,
// green, blue and alpha; grey rows one sample; samples of 1 or 2 bytes in
// host order.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/picture/psd/PsdPixelLayout.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"

class PsdDocument;

class PsdRowIterator : public Imbra::SubRegionRowIteratorInterface {
public:
    // What the frame shows: the composite, its layer, or nothing (a layer
    // whose record was not read, delivered as zero samples).
    enum Source { Composite, Layer, Nothing };

    int rowBytes() override;
    // Copies the row at the read position and moves the position on.
    void getRow(Imbra::DataBuffer& row) override;
    // Counts rows only.
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Decodes the frame; a plane that cannot be decoded is delivered as far
    // as it was. Throws FormatCodecException (8) when the planes do not
    // fit the memory budget.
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

    // Fills planes_ with the planes delivered, planeBytes_ each.
    virtual void decode() = 0;
    // Room for `count` planes of the frame; throws when they do not fit.
    void allocatePlanes(int count);
    unsigned char* plane(int index) { return planes_.data() + size_t(index) * size_t(planeBytes_); }
    // Decodes the layer channel with the id into the plane; leaves it as it is
    // when the layer has no such channel.
    void decodeChannel(int id, int planeIndex);
    void decodeComposite();

    std::shared_ptr<PsdDocument> document_;
    PsdPixelLayout layout_;
    Source source_;
    int layerIndex_;
    int rows_, columns_;
    int64_t planeBytes_;
    std::vector<unsigned char> planes_;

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
