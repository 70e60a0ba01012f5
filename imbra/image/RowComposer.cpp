/*
 * Delivers a rectangle of a tiled or plain buffer image as rows, in one of eight orders along
 * image rows or columns. newRowComposer picks the class for the image and order. The tiled
 * composer is a memory job: it reads the band of tiles that the current line crosses and, if the
 * grant is large enough, keeps it until the lines leave that band. getNextRow stitches a line and
 * advances, skipRow only advances, and both move the same position fields.
 */
#include "imbra/image/RowComposer.h"

#include <algorithm>
#include <new>

#include "imbra/core/IMBRASession.h"
#include "imbra/image/StaticImage.h"
#include "imbra/image/StitcherFactory.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

TiledRowComposer::TiledRowComposer(TiledImage& image, const Size& size, const Offset& origin, bool columns,
                                   bool reversed, int kind)
    : Job(theSession()->jobManager()), image_(image),
      region_(origin.x, origin.y, origin.x + size.width - 1, origin.y + size.height - 1), columns_(columns),
      reversed_(reversed)
{
    const int dataType = image.dataModel().dataType();
    // One edge length serves both directions, so all the tile arithmetic below relies on square
    // tiles.
    edge_ = image.tileSize().width;
    tileBytes_ = image.tileBytes();
    tileRowBytes_ = image.tileRowBytes();
    // Along a line and across the lines, in image coordinates.
    const int along = columns ? origin.y : origin.x;
    const int across = columns ? origin.x : origin.y;
    outputLength_ = columns ? size.height : size.width;
    lineCount_ = columns ? size.width : size.height;
    currentLine_ = reversed ? across + lineCount_ - 1 : across;
    outputRowBytes_ = Imbra::rowBytes(outputLength_, dataType);
    // Example: edge 64, along 100, length 100. Tiles 1 to 199 / 64 = 3 make 3 per band,
    // firstOffset_ is 36 and lastExtent_ is 200 % 64 = 8, so the tiles supply 28 + 64 + 8 = 100
    // pixels.
    const int firstTile = along / edge_;
    const int lastTile = (along + outputLength_ - 1) / edge_;
    const int firstBand = across / edge_;
    const int lastBand = (across + lineCount_ - 1) / edge_;
    tilesPerBand_ = lastTile - firstTile + 1;
    bandCount_ = lastBand - firstBand + 1;
    firstTileInBand_ = firstTile;
    currentBand_ = reversed ? lastBand : firstBand;
    firstOffset_ = along % edge_;
    lineInTile_ = currentLine_ % edge_;
    lastExtent_ = (along + outputLength_) % edge_;
    // A remainder of 0 means the line ends on a tile border, so the last tile is used in full.
    if (lastExtent_ == 0)
        lastExtent_ = edge_;

    stitcher_ = newRowStitcher(dataType, kind, false, nullptr);
    try {
        // For rows, stitchTiles selects the line by a byte offset, so the source line stays 0. For
        // columns, getNextRow sets it before stitching.
        if (!columns && stitcher_)
            stitcher_->setSource(tileRowBytes_, 0);
        // A ColumnStitcher can fill two destinations in one pass; the second column waits in
        // columnCache_ until copier_ hands it out.
        if (columns && dynamic_cast<ColumnStitcher*>(stitcher_)) {
            twoColumnMode_ = true;
            columnCache_.resize(outputRowBytes_);
            copier_ = newPixelCopier(dataType, false, nullptr);
        }
        pageList_ = static_cast<PageIdentifier*>(theSession()->allocate(sizeof(PageIdentifier) * std::size_t(tilesPerBand_)));
        tileList_ = static_cast<TileRecord**>(theSession()->allocate(sizeof(TileRecord*) * std::size_t(tilesPerBand_)));
        if (!pageList_ || !tileList_)
            throw std::bad_alloc();
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything obtained so far is
        // given back here. tileList_ is allocated last and is never held at this point.
        if (pageList_)
            theSession()->free(pageList_);
        delete copier_;
        delete stitcher_;
        throw;
    }
}

TiledRowComposer::~TiledRowComposer()
{
    // Applies when the caller stops before the last line; otherwise the band has already been
    // released.
    if (key() != -1 && holdsBand_)
        releaseMemory();
    theSession()->free(pageList_);
    theSession()->free(tileList_);
    delete copier_;
    delete stitcher_;
}

Size TiledRowComposer::size() { return Size(outputLength_, lineCount_); }

const DataModel& TiledRowComposer::dataModel() { return image_.dataModel(); }

bool TiledRowComposer::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = outputLength_;
    return true;
}

void TiledRowComposer::registerJob()
{
    // A key of -1 marks a job not yet added, so calling this for each row adds it once.
    if (key() == -1)
        manager()->addJob(*this);
}

void TiledRowComposer::readTiles(int first, int count)
{
    // For columns the tiles of a band run downwards, so the tile number and the band number swap
    // places in the call.
    const int tile = firstTileInBand_ + first;
    if (columns_)
        image_.readTileBand(tile, currentBand_, count, true, grantBase(), pageList_, tileList_, &currentGrant());
    else
        image_.readTileBand(currentBand_, tile, count, false, grantBase(), pageList_, tileList_, &currentGrant());
}

void TiledRowComposer::stitchTiles(int first, int count)
{
    // The grant's base is read afresh: a band read may have been served by
    // read-ahead, which exchanges the job's memory.
    unsigned char* base = grantBase();
    const std::size_t rowOffset = columns_ ? 0 : std::size_t(lineInTile_) * std::size_t(tileRowBytes_);
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        // i is the tile's place in the band and k its place in memory; they differ when
        // deliverShort passes a first above 0. In a band of one tile both limits apply to it,
        // leaving lastExtent_ - firstOffset_ pixels.
        const int start = i == 0 ? firstOffset_ : 0;
        const int stop = i == tilesPerBand_ - 1 ? lastExtent_ : edge_;
        stitcher_->stitch(base + std::size_t(k) * std::size_t(tileBytes_) + rowOffset, start, stop - start);
    }
}

// Serves a line when the grant holds fewer tiles than the band, reusing the same memory in turns:
// 10 tiles with 4 units go as 4, 4 and 2. Each portion must be stitched before the next read
// replaces it. Taking at least one tile per turn keeps the loop moving.
void TiledRowComposer::deliverShort()
{
    const int units = std::max(currentGrant().units, 1);
    int first = 0;
    int count = std::min(units, tilesPerBand_);
    readTiles(first, count);
    while (first + count < tilesPerBand_) {
        stitchTiles(first, count);
        first += count;
        count = std::min(units, tilesPerBand_ - first);
        readTiles(first, count);
    }
    stitchTiles(first, count);
    // holdsBand_ stays false on this path, so the next line that is stitched requests memory and
    // reads its tiles again.
    releaseMemory();
}

void TiledRowComposer::advance()
{
    const int step = reversed_ ? -1 : 1;
    if (!reversed_) {
        ++lineInTile_;
        if (lineInTile_ >= edge_) {
            if (holdsBand_)
                releaseMemory();
            holdsBand_ = false;
            ++currentBand_;
            lineInTile_ = 0;
        }
    } else {
        if (lineInTile_ <= 0) {
            if (holdsBand_)
                releaseMemory();
            holdsBand_ = false;
            --currentBand_;
            lineInTile_ = edge_;
        }
        --lineInTile_;
    }
    currentLine_ += step;
    ++delivered_;
}

void TiledRowComposer::getNextRow(DataBuffer& row)
{
    registerJob();
    if (delivered_ < lineCount_) {
        const int step = reversed_ ? -1 : 1;
        // This column was stitched together with the one before it, and lineInTile_ and the band
        // have already moved past it. Calling advance here would move them twice.
        if (twoColumnMode_ && currentLine_ == cachedLine_) {
            copier_->copy(row.data(), 0, columnCache_.data(), 0, outputLength_);
            currentLine_ += step;
            ++delivered_;
        } else {
            stitcher_->setDestination(row.data(), 0, outputLength_);
            bool shortGrant = false;
            if (!holdsBand_) {
                const JobGrant grant = requestMemory();
                if (grant.units < tilesPerBand_)
                    shortGrant = true;
                else {
                    readTiles(0, tilesPerBand_);
                    // Later lines of this band now skip both the request and the read, until
                    // advance drops the band.
                    holdsBand_ = true;
                }
            }
            if (columns_) {
                stitcher_->setSource(tileRowBytes_, lineInTile_);
                const int next = lineInTile_ + step;
                // The second column must lie in the same tiles and still be wanted. Going forwards
                // from lineInTile_ 10, column 11 goes to the cache and lineInTile_ becomes 11;
                // advance then makes it 12 but moves currentLine_ by one only, onto the cached
                // column.
                if (twoColumnMode_ && next >= 0 && next < edge_ && delivered_ + 1 < lineCount_) {
                    static_cast<ColumnStitcher*>(stitcher_)->setSecondDestination(columnCache_.data(), step);
                    cachedLine_ = currentLine_ + step;
                    lineInTile_ = next;
                }
            }
            if (shortGrant)
                deliverShort();
            else
                stitchTiles(0, tilesPerBand_);
            advance();
        }
    }
    // Gives the memory back as soon as the last line is out, without waiting for the destructor.
    if (delivered_ >= lineCount_ && holdsBand_) {
        releaseMemory();
        holdsBand_ = false;
    }
}

// Reads no tiles, so a band whose lines are all skipped is never loaded. A cached column is passed
// over without advance, as in getNextRow.
void TiledRowComposer::skipRow()
{
    registerJob();
    if (delivered_ < lineCount_) {
        if (twoColumnMode_ && currentLine_ == cachedLine_) {
            currentLine_ += reversed_ ? -1 : 1;
            ++delivered_;
        } else {
            advance();
        }
    }
    if (delivered_ >= lineCount_ && holdsBand_) {
        releaseMemory();
        holdsBand_ = false;
    }
}

TiledRowComposerTopDown::TiledRowComposerTopDown(TiledImage& image, const Size& size, const Offset& origin,
                                                 int rightToLeft)
    : TiledRowComposer(image, size, origin, false, false, rightToLeft ? 1 : 0)
{
}

TiledRowComposerBottomUp::TiledRowComposerBottomUp(TiledImage& image, const Size& size, const Offset& origin,
                                                   int rightToLeft)
    : TiledRowComposer(image, size, origin, false, true, rightToLeft ? 1 : 0)
{
}

TiledRowComposerLeftRight::TiledRowComposerLeftRight(TiledImage& image, const Size& size, const Offset& origin,
                                                     int columnKind)
    : TiledRowComposer(image, size, origin, true, false, columnKind == 3 ? 3 : 2)
{
}

TiledRowComposerRightLeft::TiledRowComposerRightLeft(TiledImage& image, const Size& size, const Offset& origin,
                                                     int columnKind)
    : TiledRowComposer(image, size, origin, true, true, columnKind == 3 ? 3 : 2)
{
}

StaticImageRowComposer::StaticImageRowComposer(StaticImage& image, const Size& size, const Offset& origin,
                                               int order)
    : image_(image), region_(origin.x, origin.y, origin.x + size.width - 1, origin.y + size.height - 1),
      imageRowBytes_(image.rowStride())
{
    int kind = 0;
    // Orders 0 and 1 go down the rows, 2 and 3 up; 4 and 6 go through the columns rightwards, 5
    // and 7 leftwards. This mapping to directions and stitcher kinds must agree with the switch in
    // newRowComposer, or the two image types would deliver the same order differently.
    if (order >= 0 && order <= 3) {
        outputLength_ = size.width;
        lineCount_ = size.height;
        start_ = origin.x;
        step_ = order <= 1 ? 1 : -1;
        currentLine_ = order <= 1 ? origin.y : origin.y + size.height - 1;
        kind = (order == 0 || order == 2) ? 0 : 1;
    } else if (order >= 4 && order <= 7) {
        outputLength_ = size.height;
        lineCount_ = size.width;
        start_ = origin.y;
        step_ = (order == 4 || order == 6) ? 1 : -1;
        currentLine_ = step_ > 0 ? origin.x : origin.x + size.width - 1;
        kind = order <= 5 ? 2 : 3;
    }
    const int dataType = image.dataModel().dataType();
    outputRowBytes_ = Imbra::rowBytes(outputLength_, dataType);
    stitcher_ = newRowStitcher(dataType, kind, false, nullptr);
}

StaticImageRowComposer::~StaticImageRowComposer() { delete stitcher_; }

const DataModel& StaticImageRowComposer::dataModel() { return image_.dataModel(); }

bool StaticImageRowComposer::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = outputLength_;
    return true;
}

void StaticImageRowComposer::getNextRow(DataBuffer& row)
{
    // After the last line, or without a stitcher for the data type, the row is left untouched.
    if (delivered_ >= lineCount_ || !stitcher_)
        return;
    stitcher_->setDestination(row.data(), 0, outputLength_);
    // The whole buffer acts as a single source: currentLine_ selects the line and start_ the
    // offset along it, so one stitch call completes the row.
    stitcher_->setSource(imageRowBytes_, currentLine_);
    stitcher_->stitch(image_.buffer(), start_, outputLength_);
    currentLine_ += step_;
    ++delivered_;
}

RowProviderInterface* newRowComposer(ImageImp* image, const Size& size, const Offset& origin, int order)
{
    TiledImage* tiled = dynamic_cast<TiledImage*>(image);
    // An image that is neither tiled nor a StaticImage yields null, as does an order outside 0 to
    // 7 for a tiled one.
    if (!tiled) {
        StaticImage* buffer = dynamic_cast<StaticImage*>(image);
        return buffer ? new StaticImageRowComposer(*buffer, size, origin, order) : nullptr;
    }
    switch (order) {
    case 0: return new TiledRowComposerTopDown(*tiled, size, origin, 0);
    case 1: return new TiledRowComposerTopDown(*tiled, size, origin, 1);
    case 2: return new TiledRowComposerBottomUp(*tiled, size, origin, 0);
    case 3: return new TiledRowComposerBottomUp(*tiled, size, origin, 1);
    case 4: return new TiledRowComposerLeftRight(*tiled, size, origin, 2);
    case 5: return new TiledRowComposerRightLeft(*tiled, size, origin, 2);
    case 6: return new TiledRowComposerLeftRight(*tiled, size, origin, 3);
    case 7: return new TiledRowComposerRightLeft(*tiled, size, origin, 3);
    default: return nullptr;
    }
}

} // namespace Imbra
