#ifndef IMBRA_IMAGE_IMAGEDECOMPOSER_H
#define IMBRA_IMAGE_IMAGEDECOMPOSER_H

// Decomposers pull a provider's rows and write them into a rectangle of a
// tiled image band of tiles by band, so that each tile is read and written
// once per band rather than once per row. Provider rows become image rows
// (top down or bottom up) or image columns (left to right or right to
// left). Each is a job of the job manager and works within the tile memory
// it is granted, falling back to pieces of a band when the grant is short.

#include "imbra/core/Geometry.h"
#include "imbra/core/JobManager.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/HeapOperators.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RowSplitter.h"

namespace Imbra {

class ProgressCallbackInterface;
class RowProviderInterface;
class TiledImage;
class TileRecord;

// A splitter that passes on only the pixels inside the provider's row spans.
class ClippedDraw : public RowSplitter {
public:
    // Owns neither the provider nor the wrapped splitter.
    ClippedDraw(RowProviderInterface* provider, RowSplitter* wrapped);
    void setSource(const void* row, int width) override;
    void setDestinationLayout(int tileWidth, int column) override;
    void split(void* destination, int start, int first, int count) override;

private:
    bool nextSpan();

    RowProviderInterface* provider_;
    RowSplitter* wrapped_;
    int spanStart_ = 0;
    int spanLength_ = 0;
    bool moreSpans_ = false;
};

// The same for column splitters.
class ClippedColumnDraw : public ClippedDraw {
public:
    using ClippedDraw::ClippedDraw;
};

class TiledImageDecomposer : public Job, public HeapOperators {
public:
    // Gives back memory still held, deletes the splitters and the provider.
    ~TiledImageDecomposer() override;
    TiledImageDecomposer(const TiledImageDecomposer&) = delete;
    TiledImageDecomposer& operator=(const TiledImageDecomposer&) = delete;

    int unitBytes() override { return tileBytes_; }
    std::pair<int, int> shape() override { return {bandCount_, tilesPerBand_}; }
    bool isReversed() override { return reversed_; }
    std::pair<int, int> rowRange() override { return {linesDone_, lineCount_}; }

    // Writes every row of the provider.
    virtual void decompose() = 0;

protected:
    // Takes the provider at once, also when a later step throws.
    TiledImageDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset, bool columns,
                         bool reversed);
    // Installs the splitter (wrapped in a clipped one when the provider has
    // row spans) and registers the job.
    void setUp(RowSplitter* splitter);
    void run();

private:
    // Splits the current line into band tiles first .. first + count - 1
    // held at base.
    void splitLine(unsigned char* base, int first, int count);
    void readTiles(int first, int count, unsigned char* base);
    void writeTiles(int first, int count, unsigned char* base);
    // Takes the next provider row as the current line; false when exhausted.
    bool nextLine();
    void reportProgress();
    void advanceLine();
    bool lineInBand() const { return lineInTile_ >= 0 && lineInTile_ < edge_; }
    // Whether the next provider row can be written in the same pass, as
    // the neighbouring line of the same tiles; if so, takes it.
    bool takeSecondLine(bool columnPairs);

    TiledImage& image_;
    RowProviderInterface* provider_;
    Offset origin_;
    Size providerSize_;
    bool columns_;
    bool reversed_;
    int lineCount_ = 0;
    int linesDone_ = 0;
    RowSplitter* splitter_ = nullptr;
    RowSplitter* plainSplitter_ = nullptr;
    int tileBytes_ = 0;
    int tileRowBytes_ = 0;
    int lineLength_ = 0;
    int tilesPerBand_ = 0;
    int bandCount_ = 0;
    int firstTileInBand_ = 0;
    int currentBand_ = 0;
    int bandsDone_ = 0;
    int firstOffset_ = 0;
    int lastExtent_ = 0;
    int lineInTile_ = 0;
    int edge_ = 0;
    PageIdentifier* pageList_ = nullptr;
    TileRecord** tileList_ = nullptr;
    DataBuffer row_;
    DataBuffer secondRow_;
    ColumnSplitter* columnSplitter_ = nullptr;
    ProgressCallbackInterface* progress_ = nullptr;
    int progressInterval_ = 1;
    int progressCounter_ = 0;
    bool continue_ = true;
};

class TiledImageTopDownRowDecomposer : public TiledImageDecomposer {
public:
    // Mode 0 writes each row left to right, 1 mirrored.
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset, int mode,
                                   bool transparent, const ImagePixel& key);
    // Blends RGBA rows with the provider's weight alpha (0 .. 255).
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset, int mode,
                                   int alpha, bool transparent, const ImagePixel& key);
    void decompose() override { run(); }

protected:
    TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset, int mode,
                                   bool transparent, const ImagePixel& key, bool reversed);
};

// Provider row 0 becomes the region's last row.
class TiledImageBottomUpRowDecomposer : public TiledImageTopDownRowDecomposer {
public:
    TiledImageBottomUpRowDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset, int mode,
                                    bool transparent, const ImagePixel& key);
};

// Provider row i becomes image column offset.x + i; mode 2 writes its
// pixels top to bottom, 3 bottom to top.
class TiledImageLeftRightColumnDecomposer : public TiledImageDecomposer {
public:
    TiledImageLeftRightColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset,
                                        int mode, bool transparent, const ImagePixel& key);
    void decompose() override { run(); }

protected:
    TiledImageLeftRightColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset,
                                        int mode, bool transparent, const ImagePixel& key, bool reversed);
};

// Provider row 0 becomes the region's last column.
class TiledImageRightLeftColumnDecomposer : public TiledImageLeftRightColumnDecomposer {
public:
    TiledImageRightLeftColumnDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset,
                                        int mode, bool transparent, const ImagePixel& key);
};

} // namespace Imbra

#endif
