#ifndef IMBRA_IMAGE_ROWCOMPOSER_H
#define IMBRA_IMAGE_ROWCOMPOSER_H

// Row composers read a region of an image back as rows in one of the eight
// traversal orders: 0 to 3 deliver the region's rows (top down or bottom up,
// each left to right or right to left), 4 to 7 its columns (left to right or
// right to left, each top to bottom or bottom to top), so that a consumer
// receives the region transposed. A tiled composer reads each band of tiles
// an output row crosses into the tile memory the job manager grants and
// assembles the band's rows from it; with a short grant it reads the band in
// pieces for every row.

#include "imbra/core/Geometry.h"
#include "imbra/core/JobManager.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/HeapOperators.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

class ImageImp;
class PixelCopier;
class RowStitcher;
class StaticImage;
class TiledImage;
class TileRecord;

class RowComposer : public HeapOperators {
public:
    virtual ~RowComposer() = default;
    // Moves past one output row without producing it.
    virtual void skipRow() = 0;
};

// The band reader shared by the four tiled composers.
class TiledRowComposer : public RowComposer, public RowProviderInterface, public Job {
public:
    ~TiledRowComposer() override;
    TiledRowComposer(const TiledRowComposer&) = delete;
    TiledRowComposer& operator=(const TiledRowComposer&) = delete;

    void skipRow() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return lineCount_ - delivered_; }
    Size size() override;
    const DataModel& dataModel() override;
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return outputRowBytes_; }
    bool isValid() override { return stitcher_ != nullptr; }

    int unitBytes() override { return tileBytes_; }
    std::pair<int, int> shape() override { return {bandCount_, tilesPerBand_}; }
    bool isReversed() override { return reversed_; }
    std::pair<int, int> rowRange() override { return {currentLine_, lineCount_}; }

protected:
    // columns: the lines are image columns; reversed: bottom up or right to
    // left; kind: the stitcher kind of the order.
    TiledRowComposer(TiledImage& image, const Size& size, const Offset& origin, bool columns, bool reversed,
                     int kind);

private:
    void registerJob();
    void readTiles(int first, int count);
    unsigned char* grantBase() const { return static_cast<unsigned char*>(currentGrant().memory); }
    // Stitches band tiles first .. first + count - 1, held at the grant's
    // base, into the output row; the last tile of the band ends at
    // lastExtent, every other at the tile's end.
    void stitchTiles(int first, int count);
    void deliverShort();
    void advance();

    TiledImage& image_;
    BoundingBox region_;
    bool columns_;
    bool reversed_;
    int lineCount_ = 0;
    int delivered_ = 0;
    int currentLine_ = 0;
    RowStitcher* stitcher_ = nullptr;
    int tileBytes_ = 0;
    int tileRowBytes_ = 0;
    int outputLength_ = 0;
    int outputRowBytes_ = 0;
    int tilesPerBand_ = 0;
    int bandCount_ = 0;
    int firstTileInBand_ = 0;
    int currentBand_ = 0;
    int firstOffset_ = 0;
    int lastExtent_ = 0;
    int lineInTile_ = 0;
    int edge_ = 0;
    bool holdsBand_ = false;
    PageIdentifier* pageList_ = nullptr;
    TileRecord** tileList_ = nullptr;
    // Column composers: a second column extracted in the same pass.
    bool twoColumnMode_ = false;
    DataBuffer columnCache_;
    int cachedLine_ = -1;
    PixelCopier* copier_ = nullptr;
};

// Orders 0 (left to right) and 1 (right to left).
class TiledRowComposerTopDown : public TiledRowComposer {
public:
    TiledRowComposerTopDown(TiledImage& image, const Size& size, const Offset& origin, int rightToLeft);
};

// Orders 2 and 3.
class TiledRowComposerBottomUp : public TiledRowComposer {
public:
    TiledRowComposerBottomUp(TiledImage& image, const Size& size, const Offset& origin, int rightToLeft);
};

// Orders 4 (column kind 2, top to bottom) and 6 (kind 3, bottom to top).
class TiledRowComposerLeftRight : public TiledRowComposer {
public:
    TiledRowComposerLeftRight(TiledImage& image, const Size& size, const Offset& origin, int columnKind);
};

// Orders 5 and 7.
class TiledRowComposerRightLeft : public TiledRowComposer {
public:
    TiledRowComposerRightLeft(TiledImage& image, const Size& size, const Offset& origin, int columnKind);
};

// A region of an image over a caller's buffer, read in an order straight
// from the buffer; an order outside 0 .. 7 delivers nothing.
class StaticImageRowComposer : public RowProviderInterface {
public:
    StaticImageRowComposer(StaticImage& image, const Size& size, const Offset& origin, int order);
    ~StaticImageRowComposer() override;
    StaticImageRowComposer(const StaticImageRowComposer&) = delete;
    StaticImageRowComposer& operator=(const StaticImageRowComposer&) = delete;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return lineCount_ - delivered_; }
    Size size() override { return Size(outputLength_, lineCount_); }
    const DataModel& dataModel() override;
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return outputRowBytes_; }
    bool isValid() override { return stitcher_ != nullptr; }

private:
    StaticImage& image_;
    BoundingBox region_;
    int outputLength_ = 0;
    int lineCount_ = 0;
    int delivered_ = 0;
    int currentLine_ = 0;
    int step_ = 1;
    int start_ = 0;
    int imageRowBytes_ = 0;
    int outputRowBytes_ = 0;
    RowStitcher* stitcher_ = nullptr;
};

// The composer of a region of an image in an order: a tiled composer
// (null for an order outside 0 .. 7) or, for any other image, the static
// composer.
RowProviderInterface* newRowComposer(ImageImp* image, const Size& size, const Offset& origin, int order);

} // namespace Imbra

#endif
