/*
 * Writes a provider's rows into the tiles of an image rectangle, one band of tiles after another.
 * A constructor picks a splitter and hands it to setUp, which works out the tile geometry and
 * registers the job; decompose then enters run, which requests tile memory, reads tiles, splits
 * lines into them and writes them back. The current row, its splitter and lineInTile_ are shared
 * state: a row is fetched first, then set as source, then split. For rows with spans, a clipping
 * splitter in between keeps its place in the spans from tile to tile. One run uses up the
 * provider.
 */
#include "imbra/image/ImageDecomposer.h"

#include <algorithm>
#include <new>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/image/ProgressCallback.h"
#include "imbra/image/RowProvider.h"
#include "imbra/image/StitcherFactory.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

// ------------------------------------------------------------ clipped splitter

ClippedDraw::ClippedDraw(RowProviderInterface* provider, RowSplitter* wrapped) : provider_(provider), wrapped_(wrapped)
{
}

// When the spans run out, moreSpans_ stays false until the next setSource, so the provider is not
// asked again for this row, and the length of 0 makes split write nothing.
bool ClippedDraw::nextSpan()
{
    int first = 0, count = 0;
    if (moreSpans_ && provider_->nextRowSpan(first, count)) {
        spanStart_ = first;
        spanLength_ = count;
        return true;
    }
    moreSpans_ = false;
    spanLength_ = 0;
    return false;
}

// The spans are those of the provider's current row, so this has to follow getNextRow. A row
// without spans keeps a length of 0 and none of its pixels are drawn.
void ClippedDraw::setSource(const void* row, int width)
{
    wrapped_->setSource(row, width);
    spanStart_ = 0;
    spanLength_ = 0;
    moreSpans_ = provider_->rowSpanCount() >= 1;
    if (moreSpans_)
        nextSpan();
}

void ClippedDraw::setDestinationLayout(int tileWidth, int column) { wrapped_->setDestinationLayout(tileWidth, column); }

// Calls for one row must come with rising input ranges, because the span position only moves
// forward. With input 54 .. 117 and a span of 30 pixels from 100, 18 pixels go to start + 46 and
// the span becomes 12 pixels from 118, which the next tile's call draws at its own start.
void ClippedDraw::split(void* destination, int start, int first, int count)
{
    if (spanLength_ <= 0 || count <= 0)
        return;
    const int end = first + count;   // one past the input range
    // Pixels of the span that lie before this input range are dropped; if nothing is left of it,
    // the next span takes its place.
    if (spanStart_ < first) {
        spanLength_ -= first - spanStart_;
        spanStart_ = first;
        if (spanLength_ <= 0 && !nextSpan())
            return;
    }
    // Spans that end inside the range are passed on whole. One that begins at or after end stays
    // current for the call of a later tile.
    while (spanLength_ > 0 && spanStart_ >= first && spanStart_ + spanLength_ <= end) {
        wrapped_->split(destination, start + spanStart_ - first, spanStart_, spanLength_);
        if (!nextSpan() || spanStart_ >= end)
            return;
    }
    // The span runs past the end of this tile, so it is cut there and its rest is kept.
    if (spanLength_ > 0 && spanStart_ >= first && spanStart_ < end) {
        const int part = end - spanStart_;
        wrapped_->split(destination, start + spanStart_ - first, spanStart_, part);
        spanStart_ = end;
        spanLength_ -= part;
    }
    if (spanLength_ <= 0 && moreSpans_)
        nextSpan();
}

// ------------------------------------------------------------ the band writer

TiledImageDecomposer::TiledImageDecomposer(TiledImage& image, RowProviderInterface* provider, const Offset& offset,
                                           bool columns, bool reversed)
    : Job(theSession()->jobManager()), image_(image), provider_(provider), origin_(offset),
      providerSize_(provider->size()), columns_(columns), reversed_(reversed)
{
}

// Runs from the derived constructors, when the base is already complete, so a throw in here still
// reaches the base destructor. Storing the splitter first lets that destructor delete it.
void TiledImageDecomposer::setUp(RowSplitter* splitter)
{
    plainSplitter_ = splitter;
    if (!plainSplitter_)
        throw new ImageException(AsciiStringBuffer("TiledImage::paste"), 1);
    if (provider_->hasRowSpans()) {
        splitter_ = columns_ ? new ClippedColumnDraw(provider_, plainSplitter_) : new ClippedDraw(provider_, plainSplitter_);
    } else {
        splitter_ = plainSplitter_;
    }
    // One edge length serves along and across the line, so the tile arithmetic relies on square
    // tiles.
    edge_ = image_.tileSize().width;
    tileBytes_ = image_.tileBytes();
    tileRowBytes_ = image_.tileRowBytes();
    lineLength_ = providerSize_.width;
    lineCount_ = providerSize_.height;
    // Along the line and across it, in image coordinates.
    const int along = columns_ ? origin_.y : origin_.x;
    const int across = columns_ ? origin_.x : origin_.y;
    // With edge 64, a line of 150 pixels from 10 covers 10 .. 159, hence tiles 0 .. 2, with
    // firstOffset_ 10 and lastExtent_ 160 % 64 = 32.
    const int firstTile = along / edge_;
    const int lastTile = (along + lineLength_ - 1) / edge_;
    const int firstBand = across / edge_;
    const int lastBand = (across + lineCount_ - 1) / edge_;
    tilesPerBand_ = lastTile - firstTile + 1;
    bandCount_ = lastBand - firstBand + 1;
    firstTileInBand_ = firstTile;
    currentBand_ = reversed_ ? lastBand : firstBand;
    firstOffset_ = along % edge_;
    lastExtent_ = (along + lineLength_) % edge_;
    // A line that ends exactly on a tile border gives 0, which here means a full last tile: 182
    // pixels from 10 end at 192, and 192 % 64 is 0.
    if (lastExtent_ == 0)
        lastExtent_ = edge_;
    lineInTile_ = reversed_ ? (across + lineCount_ - 1) % edge_ : across % edge_;

    pageList_ = static_cast<PageIdentifier*>(theSession()->allocate(sizeof(PageIdentifier) * std::size_t(tilesPerBand_)));
    tileList_ = static_cast<TileRecord**>(theSession()->allocate(sizeof(TileRecord*) * std::size_t(tilesPerBand_)));
    if (!pageList_ || !tileList_)
        throw std::bad_alloc();
    row_.resize(provider_->rowBytes());
    // Spans belong to the provider's current row, so rows with spans are
    // written one at a time.
    if (splitter_ == plainSplitter_)
        columnSplitter_ = dynamic_cast<ColumnSplitter*>(plainSplitter_);
    // Registered after the geometry is set, since unitBytes, shape and rowRange answer from these
    // fields.
    manager()->addJob(*this);
    progress_ = theSession()->progressCallback();
    // reportProgress waits until its counter exceeds this, so 1000 lines give 10 and a report on
    // every 11th line.
    progressInterval_ = lineCount_ > 100 ? lineCount_ / 100 : 1;
}

// Also runs after a failed setUp, so the lists may still be null. The clipped splitter refers to
// the plain one and to the provider without owning them; without clipping both splitter pointers
// are equal, and the comparison prevents a double delete.
TiledImageDecomposer::~TiledImageDecomposer()
{
    if (manager() && key() != -1 && currentGrant().units > 0)
        releaseMemory();
    if (pageList_)
        theSession()->free(pageList_);
    if (tileList_)
        theSession()->free(tileList_);
    if (splitter_ != plainSplitter_)
        delete splitter_;
    delete plainSplitter_;
    delete provider_;
}

// Turns an index within the band into an image tile index. For columns the band is a tile column,
// so the tile index becomes the row argument.
void TiledImageDecomposer::readTiles(int first, int count, unsigned char* base)
{
    const int tile = firstTileInBand_ + first;
    if (columns_)
        image_.readTileBand(tile, currentBand_, count, true, base, pageList_, tileList_, &currentGrant());
    else
        image_.readTileBand(currentBand_, tile, count, false, base, pageList_, tileList_, &currentGrant());
}

void TiledImageDecomposer::writeTiles(int first, int count, unsigned char* base)
{
    const int tile = firstTileInBand_ + first;
    if (columns_)
        image_.writeTileColumn(currentBand_, tile, count, base);
    else
        image_.writeTileRow(currentBand_, tile, count, base);
}

// Input positions count from the line's start, not from the tile border. With edge 64, offset 10
// and 150 pixels, the tiles take 54 pixels from input 0, 64 from 54 and 32 from 118. Row tiles are
// addressed at the line's first byte, while column splitters get the tile's base and learn the
// column from the layout.
void TiledImageDecomposer::splitLine(unsigned char* base, int first, int count)
{
    if (columns_)
        splitter_->setDestinationLayout(edge_, lineInTile_);
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        const int start = i == 0 ? firstOffset_ : 0;
        const int stop = i == tilesPerBand_ - 1 ? lastExtent_ : edge_;
        const int input = i * edge_ + start - firstOffset_;
        unsigned char* tile = base + std::size_t(k) * std::size_t(tileBytes_);
        if (!columns_)
            tile += std::size_t(lineInTile_) * std::size_t(tileRowBytes_);
        splitter_->split(tile, start, input, stop - start);
    }
}

// Called before a row is fetched, so linesDone_ leaves that row out. A false answer from the
// callback only clears continue_: the row being taken is still written, and run stops afterwards.
void TiledImageDecomposer::reportProgress()
{
    ++progressCounter_;
    linesDone_ = lineCount_ - provider_->rowsRemaining();
    if (progress_ && progressCounter_ > progressInterval_) {
        progressCounter_ = 0;
        if (!progress_->reportProgress(linesDone_, lineCount_))
            continue_ = false;
    }
}

bool TiledImageDecomposer::nextLine()
{
    if (provider_->rowsRemaining() <= 0)
        return false;
    reportProgress();
    provider_->getNextRow(row_);
    splitter_->setSource(row_.data(), lineLength_);
    return true;
}

void TiledImageDecomposer::advanceLine() { lineInTile_ += reversed_ ? -1 : 1; }

// The second line must lie in the same band, as only that band's tiles are loaded. Rows pair only
// without clipping; columns need the caller's consent and a column splitter, which is told on
// which side the neighbour lies.
bool TiledImageDecomposer::takeSecondLine(bool columnPairs)
{
    const int next = lineInTile_ + (reversed_ ? -1 : 1);
    if (next < 0 || next >= edge_ || provider_->rowsRemaining() <= 0 || !continue_)
        return false;
    if (columns_ ? !(columnPairs && columnSplitter_) : splitter_ != plainSplitter_)
        return false;
    reportProgress();
    if (secondRow_.length() < row_.length())
        secondRow_.resize(row_.length());
    provider_->getNextRow(secondRow_);
    if (columns_)
        columnSplitter_->setSecondSource(secondRow_.data(), reversed_ ? -1 : 1);
    return true;
}

// Memory is requested and given back for each band, so the grant, and with it the choice between
// the two paths, can differ from band to band.
void TiledImageDecomposer::run()
{
    for (int band = 0; band < bandCount_ && continue_ && provider_->rowsRemaining() > 0; ++band) {
        requestMemory();
        const int units = currentGrant().units;
        auto base = [this]() { return static_cast<unsigned char*>(currentGrant().memory); };
        if (units >= tilesPerBand_) {
            // Tiles are read before they are written because lines may cover only part of them,
            // and the other pixels have to survive.
            readTiles(0, tilesPerBand_, base());
            while (lineInBand() && continue_ && nextLine()) {
                // Column splitters fill two neighbouring columns per pass.
                const bool pair = columns_ && takeSecondLine(true);
                splitLine(base(), 0, tilesPerBand_);
                advanceLine();
                if (pair)
                    advanceLine();
            }
            // Also reached after a cancel, so lines already split into the tiles are stored.
            writeTiles(0, tilesPerBand_, base());
        } else {
            // Every line reads and writes its tiles again, so two lines
            // share each pass where they can.
            const int chunk = std::max(units, 1);
            while (lineInBand() && continue_ && nextLine()) {
                const bool pair = takeSecondLine(!reversed_);
                // Ten tiles with a grant of 4 go in pieces of 4, 4 and 2. The chunk is at least 1,
                // since a step of 0 would never end this loop.
                for (int first = 0; first < tilesPerBand_; first += chunk) {
                    const int count = std::min(chunk, tilesPerBand_ - first);
                    readTiles(first, count, base());
                    // The previous piece left the second row as source, so the first is set again.
                    // lineInTile_ is stepped back afterwards, because the next piece starts with
                    // the first line too.
                    if (pair && !columns_) {
                        splitter_->setSource(row_.data(), lineLength_);
                        splitLine(base(), first, count);
                        splitter_->setSource(secondRow_.data(), lineLength_);
                        advanceLine();
                        splitLine(base(), first, count);
                        lineInTile_ -= reversed_ ? -1 : 1;
                    } else {
                        // One call covers a single line or a column pair. The source is not set
                        // again between pieces, so a clipped splitter continues in its spans.
                        splitLine(base(), first, count);
                    }
                    writeTiles(first, count, base());
                }
                advanceLine();
                if (pair)
                    advanceLine();
            }
        }
        releaseMemory();
        currentBand_ += reversed_ ? -1 : 1;
        // A further band is entered at its border line: the first going forward, the last in
        // reverse.
        lineInTile_ = reversed_ ? edge_ - 1 : 0;
    }
    linesDone_ = lineCount_ - provider_->rowsRemaining();
    // After a cancel there is no closing report; otherwise this one states completion and its
    // answer is ignored.
    if (continue_ && progress_)
        progress_->reportProgress(lineCount_, lineCount_);
}

// ------------------------------------------------------------ the four classes

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& offset, int mode, bool transparent,
                                                               const ImagePixel& key)
    : TiledImageTopDownRowDecomposer(image, provider, offset, mode, transparent, key, false)
{
}

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& offset, int mode, bool transparent,
                                                               const ImagePixel& key, bool reversed)
    : TiledImageDecomposer(image, provider, offset, false, reversed)
{
    setUp(newRowSplitter(image.dataModel().dataType(), mode, transparent, &key));
}

// Any mode other than 0 mirrors the row. The blend splitter is chosen without regard to the
// image's data type.
TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                               const Offset& offset, int mode, int alpha,
                                                               bool transparent, const ImagePixel& key)
    : TiledImageDecomposer(image, provider, offset, false, false)
{
    setUp(newRgbaBlendRowSplitter(mode != 0, alpha, transparent, &key));
}

// The reversed flag alone makes the difference: with 100 rows at offset.y 10, provider row 0 lands
// in image row 109.
TiledImageBottomUpRowDecomposer::TiledImageBottomUpRowDecomposer(TiledImage& image, RowProviderInterface* provider,
                                                                 const Offset& offset, int mode, bool transparent,
                                                                 const ImagePixel& key)
    : TiledImageTopDownRowDecomposer(image, provider, offset, mode, transparent, key, true)
{
}

TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& offset, int mode,
                                                                         bool transparent, const ImagePixel& key)
    : TiledImageLeftRightColumnDecomposer(image, provider, offset, mode, transparent, key, false)
{
}

TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& offset, int mode,
                                                                         bool transparent, const ImagePixel& key,
                                                                         bool reversed)
    : TiledImageDecomposer(image, provider, offset, true, reversed)
{
    // Any mode other than 2 is treated as 3, so no row mode can reach the splitter from here.
    setUp(newRowSplitter(image.dataModel().dataType(), mode == 2 ? 2 : 3, transparent, &key));
}

TiledImageRightLeftColumnDecomposer::TiledImageRightLeftColumnDecomposer(TiledImage& image,
                                                                         RowProviderInterface* provider,
                                                                         const Offset& offset, int mode,
                                                                         bool transparent, const ImagePixel& key)
    : TiledImageLeftRightColumnDecomposer(image, provider, offset, mode, transparent, key, true)
{
}

} // namespace Imbra
