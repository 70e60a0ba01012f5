/*
 * Serves the tiles of an image as pages read from its file on demand, either through a wrapped
 * paging system that can keep them or straight through the frame with nothing kept. A caller
 * creates a page source, references the tiles it wants, reads or writes by the identifiers it got,
 * and releases them. Those calls look the source up in a locked table and then work under the
 * source's own mutex. A source is deleted when a release leaves it with neither referenced tiles
 * nor holds.
 */
#include "imbra/image/PageSystems.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/Locks.h"
#include "imbra/core/PagedTable.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

namespace Imbra {

// ------------------------------------------------------------ handle table

template <class Source>
PageSourceTable<Source>::~PageSourceTable()
{
    // Freed slots are null, which delete ignores.
    for (Source* source : slots_)
        delete source;
}

// Takes ownership of the source and uses the first free slot before growing the table. With slots
// {A, null, C} the new source gets handle 1, with {A, B} handle 2. A handle can therefore name a
// different source after its first one was removed.
template <class Source>
PageIdentifier PageSourceTable<Source>::add(Source* source)
{
    std::lock_guard<std::mutex> hold(mutex_);
    auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free != slots_.end()) {
        *free = source;
        return PageIdentifier{std::int32_t(free - slots_.begin()), 0};
    }
    slots_.push_back(source);
    return PageIdentifier{std::int32_t(slots_.size() - 1), 0};
}

// Answers null for an identifier that names no source. The table's lock is released on return, so
// the pointer is good only while a reference or a hold keeps the source in the table.
template <class Source>
Source* PageSourceTable<Source>::find(PageIdentifier pageSet)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (pageSet.first < 0 || pageSet.second != 0 || pageSet.first >= int(slots_.size()))
        return nullptr;
    return slots_[std::size_t(pageSet.first)];
}

template <class Source>
void PageSourceTable<Source>::remove(PageIdentifier pageSet)
{
    Source* source = nullptr;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (pageSet.first < 0 || pageSet.first >= int(slots_.size()))
            return;
        source = slots_[std::size_t(pageSet.first)];
        slots_[std::size_t(pageSet.first)] = nullptr;
    }
    // Deleted after the lock is released, because the source's destructor may call into the
    // wrapped paging system.
    delete source;
}

namespace {

int tileEdge(int tileSize)
{
    int edge = 0, unused = 0;
    // Only the first answer is used, as tiles are laid out here as squares of one edge.
    tileSizePixels(tileSize, edge, unused);
    return edge;
}

} // namespace

// ------------------------------------------------------------ delay loading

struct DelayLoadPageSystem::Source {
    // In cached mode wrappedPage is the reference taken in the wrapped system while referenced is
    // set. stored means that system has the tile's pixels, so the file is not read again; it stays
    // false without caching.
    struct Entry {
        PageIdentifier wrappedPage;
        bool referenced = false;
        bool stored = false;
    };

    Source(const FileReadDescriptor& original, PagingSystemInterface* wrappedSystem)
        : descriptor(original), wrapped(wrappedSystem), wrappedSet(wrappedSystem->invalidPage())
    {
    }
    // Gives back the hold that createPageSource took; without caching wrappedSet is still invalid
    // and there is nothing to release.
    ~Source()
    {
        if (!wrapped->isInvalid(wrappedSet))
            wrapped->releasePageSet(wrappedSet);
    }
    // A copy would release the same wrapped page set a second time.
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool holdsTile(std::int64_t index) const { return index >= 0 && index < tiles; }

    FileReadDescriptor descriptor;
    ReadImageFileFrameInterface* frame = nullptr;
    // A frame that decodes whole rows keeps its iterator from one band to
    // the next, so that bands read downwards decode the frame once.
    bool wholeRows = false;
    // Declared after the descriptor and so destroyed before it, while the descriptor its frame
    // came from still exists.
    std::unique_ptr<RowIteratorInterface> kept;
    PagingSystemInterface* wrapped;
    PageIdentifier wrappedSet;
    Size size;
    int tileRows = 0;
    int tileColumns = 0;
    std::int64_t tiles = 0;
    int edge = 0;
    int tileRowBytes = 0;
    int bytesPerTile = 0;
    // A tile counts once here, however often it was referenced.
    int referencedTiles = 0;
    int holds = 0;
    bool cached = false;
    PagedTable<Entry> entries;
    std::mutex guard;   // the frame, the entries and the counts
};

DelayLoadPageSystem::DelayLoadPageSystem(PagingSystemInterface* wrapped) : wrapped_(wrapped) {}

DelayLoadPageSystem::~DelayLoadPageSystem() = default;

// Builds the source completely before it enters the table, so that an exception on the way deletes
// it through the unique_ptr. A new source has neither references nor holds, yet it stays, since
// only a release tests for removal.
PageIdentifier DelayLoadPageSystem::createPageSource(const FileReadDescriptor& descriptor, int tileSize,
                                                     const Size& size, int dataType, bool cached)
{
    std::unique_ptr<Source> source(new Source(descriptor, wrapped_));
    source->frame = static_cast<FileReadDescriptorImp*>(source->descriptor.imp())->frame();
    // A null frame or one without this interface gives null here and counts as not decoding whole
    // rows.
    auto* cost = dynamic_cast<RegionReadCostInterface*>(source->frame);
    source->wholeRows = cost && cost->decodesWholeRows();
    source->size = size;
    source->edge = tileEdge(tileSize);
    // Rounds up so that a partly filled last tile counts: a height of 600 with an edge of 256
    // gives (600 + 255) / 256 = 3 tile rows, and 512 gives 2.
    source->tileRows = (size.height + source->edge - 1) / source->edge;
    source->tileColumns = (size.width + source->edge - 1) / source->edge;
    source->tiles = std::int64_t(source->tileRows) * source->tileColumns;
    // Tiles that stick out of the image take the full size too, so all pages of a set are equally
    // large.
    source->tileRowBytes = rowBytes(source->edge, dataType);
    source->bytesPerTile = source->tileRowBytes * source->edge;
    source->cached = cached;
    source->entries.reset(source->tiles);
    if (cached) {
        const PageIdentifier wrappedSet =
            wrapped_->createPageSet(source->tileRows, source->tileColumns, source->bytesPerTile);
        if (wrapped_->isInvalid(wrappedSet))
            throw new ImageConstructionException(AsciiStringBuffer("TiledImage::construct"), 5);
        // wrappedSet is assigned only after the hold is taken, so the destructor cannot release a
        // set that was not held.
        wrapped_->holdPageSet(wrappedSet);
        source->wrappedSet = wrappedSet;
    }
    return sources_.add(source.release());
}

PageIdentifier DelayLoadPageSystem::wrappedPageSet(PageIdentifier pageSet)
{
    Source* source = sources_.find(pageSet);
    return source ? source->wrappedSet : wrapped_->invalidPage();
}

// Without caching there is nowhere to keep changed pixels.
bool DelayLoadPageSystem::canWrite(PageIdentifier pageSet)
{
    Source* source = sources_.find(pageSet);
    return source && source->cached;
}

// Takes one wrapped reference per tile in cached mode. A repeated call answers the same index
// without counting again, so a single releasePage ends them all. With 5 columns, row 2 and column
// 3 give index 2 * 5 + 3 = 13.
PageIdentifier DelayLoadPageSystem::addPageReference(PageIdentifier pageSet, int row, int column)
{
    Source* source = sources_.find(pageSet);
    if (!source || row < 0 || column < 0 || row >= source->tileRows || column >= source->tileColumns)
        return invalidPage();
    std::lock_guard<std::mutex> hold(source->guard);
    const int index = row * source->tileColumns + column;
    Source::Entry& entry = source->entries.at(index);
    if (!entry.referenced) {
        entry.referenced = true;
        ++source->referencedTiles;
        if (source->cached)
            entry.wrappedPage = wrapped_->addPageReference(source->wrappedSet, row, column);
    }
    return PageIdentifier{index, 0};
}

// Call it with the guard free: it locks the guard itself, and removal destroys the guard along
// with the source. The caller must not touch the source afterwards.
void DelayLoadPageSystem::releaseIfUnused(PageIdentifier pageSet, Source& source)
{
    bool unused = false;
    {
        std::lock_guard<std::mutex> hold(source.guard);
        unused = source.referencedTiles == 0 && source.holds == 0;
    }
    if (unused)
        sources_.remove(pageSet);
}

// Forgets the tile together with its stored flag, so a tile that is referenced again later is read
// from the file anew, even if it had been written. Releasing an unreferenced tile does nothing,
// which keeps the count from going below zero.
void DelayLoadPageSystem::releasePage(PageIdentifier pageSet, PageIdentifier page)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->holdsTile(page.first))
        return;
    {
        std::lock_guard<std::mutex> hold(source->guard);
        Source::Entry* entry = source->entries.find(page.first);
        if (!entry || !entry->referenced)
            return;
        // In cached mode every referenced tile holds a wrapped reference,
        // stored or not; all of them go back.
        if (source->cached)
            wrapped_->releasePage(source->wrappedSet, entry->wrappedPage);
        *entry = Source::Entry();
        --source->referencedTiles;
    }
    releaseIfUnused(pageSet, *source);
}

void DelayLoadPageSystem::holdPageSet(PageIdentifier pageSet)
{
    if (Source* source = sources_.find(pageSet)) {
        std::lock_guard<std::mutex> hold(source->guard);
        ++source->holds;
    }
}

void DelayLoadPageSystem::releasePageSet(PageIdentifier pageSet)
{
    Source* source = sources_.find(pageSet);
    if (!source)
        return;
    {
        std::lock_guard<std::mutex> hold(source->guard);
        // A release without a matching hold is ignored.
        if (source->holds == 0)
            return;
        --source->holds;
    }
    releaseIfUnused(pageSet, *source);
}

namespace {

// Tiles of one band as the iterator delivers them: the band's rows are
// copied tile by tile; rows the region does not reach are zero.
void copyBand(SubRegionRowIteratorInterface& region, int firstRow, int edge, int firstPixel, int count,
              int tileRowBytes, int bytesPerTile, unsigned char* out)
{
    // Both ends are inclusive: with an edge of 256, tile row 1 covers rows 256 to 511.
    region.setRegionStart(firstRow, firstPixel);
    region.setRegionEnd(firstRow + edge - 1, firstPixel + count * edge - 1);
    int lastRow = 0, lastColumn = 0;
    region.getRegionEnd(lastRow, lastColumn);
    // A region the frame reports outside the band is a damaged answer;
    // never write past the band.
    lastRow = std::min(lastRow, firstRow + edge - 1);
    // When the region ends short of the band's last column, the row buffer is zeroed before each
    // row, so that bytes getRow leaves alone are zero and not left over from the row before.
    const bool clamped = lastColumn < firstPixel + count * edge - 1;
    region.firstRow();
    const int bandBytes = count * tileRowBytes;
    // The loop copies bandBytes from this buffer, so it must be that long even where the region's
    // rows are shorter.
    DataBuffer row(std::max(bandBytes, region.rowBytes()));
    for (int y = firstRow; y <= lastRow; ++y) {
        if (clamped)
            std::memset(row.data(), 0, std::size_t(row.length()));
        region.getRow(row);
        const int k = y - firstRow;
        // Cuts the row into one piece per tile. With 768 bytes per tile row and 196608 per tile,
        // row 3 of tile 2 goes to offset 2 * 196608 + 3 * 768 = 395520.
        for (int j = 0; j < count; ++j)
            std::memcpy(out + std::size_t(j) * bytesPerTile + std::size_t(k) * tileRowBytes,
                        row.data() + std::size_t(j) * tileRowBytes, std::size_t(tileRowBytes));
        if (y < lastRow)
            region.nextRow();
    }
    region.finish();
    // The iterator may be kept for the next band, which sets a region of its own.
    region.resetRegion();
    // With an edge of 256, a band from row 512 whose region ends at row 599 has its rows 88 to 255
    // zeroed. If the region ends above the band, the start is 0 and the whole band is zeroed.
    for (int k = std::max(lastRow - firstRow + 1, 0); k < edge; ++k)
        for (int j = 0; j < count; ++j)
            std::memset(out + std::size_t(j) * bytesPerTile + std::size_t(k) * tileRowBytes, 0,
                        std::size_t(tileRowBytes));
}

} // namespace

// Reads neighbouring tiles of one tile row into destination, one complete tile after the other.
// The caller holds the guard, since the frame and the kept iterator are used here.
void DelayLoadPageSystem::readBand(Source& source, int tileRow, int firstColumn, int count, void* destination)
{
    auto* out = static_cast<unsigned char*>(destination);
    std::unique_ptr<RowIteratorInterface> own;
    RowIteratorInterface* iterator = source.kept.get();
    if (!iterator && source.frame) {
        own.reset(source.frame->newRowIterator());
        iterator = own.get();
        // The raw pointer stays valid when its owner moves. An iterator that is not kept is
        // deleted on return.
        if (source.wholeRows)
            source.kept = std::move(own);
    }
    // The cast of a null pointer gives null, so a missing frame ends in the same exception as one
    // without sub-regions.
    SubRegionRowIteratorInterface* region = dynamic_cast<SubRegionRowIteratorInterface*>(iterator);
    if (!region)
        throw new FormatCodecException(AsciiStringBuffer("The frame cannot read sub-regions"),
                                       FormatCodecException::InvalidParameter);
    copyBand(*region, tileRow * source.edge, source.edge, firstColumn * source.edge, count, source.tileRowBytes,
             source.bytesPerTile, out);
}

// Needs the guard held. Storing the tiles asked for is left to the caller; only their neighbours
// are stored here.
void DelayLoadPageSystem::readTiles(Source& source, int tileRow, int firstColumn, int count, void* destination)
{
    // The frame decodes every column of the band's rows anyway: where a
    // buffer's share of the memory budget holds them, all tiles of the tile
    // row are read at once and the others not stored yet are stored, so
    // that no tile row is decoded twice. A wider row is read as asked.
    const std::int64_t wholeRowBytes = std::int64_t(source.tileColumns) * source.bytesPerTile;
    if (!source.cached || !source.wholeRows || wholeRowBytes > codecMemoryLimitBytes()) {
        readBand(source, tileRow, firstColumn, count, destination);
        return;
    }
    std::vector<unsigned char> band(static_cast<std::size_t>(wholeRowBytes));
    readBand(source, tileRow, 0, source.tileColumns, band.data());
    for (int column = 0; column < source.tileColumns; ++column) {
        if (column >= firstColumn && column < firstColumn + count)
            continue;
        Source::Entry* entry = source.entries.find(std::int64_t(tileRow) * source.tileColumns + column);
        // An unreferenced neighbour has no wrapped page to write to, and a stored one may hold
        // written pixels that the file's must not replace.
        if (!entry || !entry->referenced || entry->stored)
            continue;
        wrapped_->writePage(source.wrappedSet, entry->wrappedPage,
                            band.data() + std::size_t(column) * source.bytesPerTile);
        entry->stored = true;
    }
    std::memcpy(destination, band.data() + std::size_t(firstColumn) * source.bytesPerTile,
                std::size_t(count) * source.bytesPerTile);
}

// Takes a stored tile from the wrapped system and any other from the file. An unknown set or index
// returns silently with the buffer untouched. In cached mode the tile must be referenced first, as
// only that gives it a wrapped page.
void DelayLoadPageSystem::readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->holdsTile(page.first))
        return;
    std::lock_guard<std::mutex> hold(source->guard);
    Source::Entry& entry = source->entries.at(page.first);
    if (entry.stored) {
        wrapped_->readPage(source->wrappedSet, entry.wrappedPage, buffer);
        return;
    }
    // Splits the index back into row and column: 13 with 5 columns is row 2, column 3.
    readTiles(*source, page.first / source->tileColumns, page.first % source->tileColumns, 1, buffer);
    if (source->cached) {
        entry.stored = true;
        wrapped_->writePage(source->wrappedSet, entry.wrappedPage, buffer);
    }
}

// Splits the request into runs, each either all stored or a stretch of adjacent unstored tiles in
// one tile row. Tile i of the request lands at i * bytesPerTile, whatever order the pages come in.
void DelayLoadPageSystem::readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source || count <= 0)
        return;
    std::lock_guard<std::mutex> hold(source->guard);
    // Checks all indexes first, so that a bad one ends the request before anything is read.
    for (int i = 0; i < count; ++i)
        if (!source->holdsTile(pages[i].first))
            return;
    // The wrapped calls take a pointer to a run of identifiers, hence one contiguous array.
    // Without caching these are unused defaults.
    std::vector<PageIdentifier> wrappedPages(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        wrappedPages[std::size_t(i)] = source->entries.at(pages[i].first).wrappedPage;
    auto* out = static_cast<unsigned char*>(buffer);
    // Looks the entry up at each use, because readTiles may mark later tiles of this request as
    // stored while the loop runs.
    auto entryOf = [&](int i) -> Source::Entry& { return source->entries.at(pages[i].first); };
    for (int i = 0; i < count;) {
        int length = 1;
        unsigned char* slot = out + std::size_t(i) * source->bytesPerTile;
        if (entryOf(i).stored) {
            while (i + length < count && entryOf(i + length).stored)
                ++length;
            if (length == count) {
                // The whole request in one call: the wrapped system may serve
                // it from a job's read-ahead and exchange the job's memory.
                wrapped_->readPages(source->wrappedSet, length, wrappedPages.data(), slot);
            } else {
                // Runs of several kinds fill one buffer, which must stay
                // where it is.
                for (int k = 0; k < length; ++k)
                    wrapped_->readPage(source->wrappedSet, wrappedPages[std::size_t(i + k)],
                                       slot + std::size_t(k) * source->bytesPerTile);
            }
        } else {
            const int row = pages[i].first / source->tileColumns;
            // A band covers one tile row only. With 5 columns, unstored tiles 3, 4 and 5 make two
            // runs, 3 to 4 and then 5, which starts the next row.
            while (i + length < count && !entryOf(i + length).stored &&
                   pages[i + length].first == pages[i].first + length &&
                   pages[i + length].first / source->tileColumns == row)
                ++length;
            readTiles(*source, row, pages[i].first % source->tileColumns, length, slot);
            if (source->cached) {
                // Written from a copy: the wrapped system may take a job's
                // memory for a write behind, and the caller reads the band
                // from its buffer.
                std::vector<unsigned char> copy(slot, slot + std::size_t(length) * source->bytesPerTile);
                wrapped_->writePages(source->wrappedSet, &wrappedPages[std::size_t(i)], length, copy.data());
                for (int k = 0; k < length; ++k)
                    entryOf(i + k).stored = true;
            }
        }
        i += length;
    }
}

// Changes only the wrapped system's copy, not the image file; the stored flag makes later reads
// use that copy.
void DelayLoadPageSystem::writePage(PageIdentifier pageSet, PageIdentifier page, const void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->cached || !source->holdsTile(page.first))
        return;
    std::lock_guard<std::mutex> hold(source->guard);
    Source::Entry& entry = source->entries.at(page.first);
    entry.stored = true;
    wrapped_->writePage(source->wrappedSet, entry.wrappedPage, buffer);
}

void DelayLoadPageSystem::writePages(PageIdentifier pageSet, const PageIdentifier* pages, int count, void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->cached || count <= 0)
        return;
    std::lock_guard<std::mutex> hold(source->guard);
    std::vector<PageIdentifier> wrappedPages(static_cast<std::size_t>(count));
    // Rejects the request on a bad index before any tile is marked as stored.
    for (int i = 0; i < count; ++i) {
        if (!source->holdsTile(pages[i].first))
            return;
        wrappedPages[std::size_t(i)] = source->entries.at(pages[i].first).wrappedPage;
    }
    for (int i = 0; i < count; ++i)
        source->entries.at(pages[i].first).stored = true;
    wrapped_->writePages(source->wrappedSet, wrappedPages.data(), count, buffer);
}

// Ends this system's reference without releasing the wrapped one, which the caller now has to
// release. The buffer is filled only if the tile was not stored yet.
void DelayLoadPageSystem::takePage(PageIdentifier pageSet, PageIdentifier page, void* buffer,
                                   PageIdentifier& wrappedPage)
{
    Source* source = sources_.find(pageSet);
    // Set first, so that the early returns below answer an invalid page.
    wrappedPage = wrapped_->invalidPage();
    if (!source || !source->holdsTile(page.first))
        return;
    {
        std::lock_guard<std::mutex> hold(source->guard);
        Source::Entry* entry = source->entries.find(page.first);
        if (!entry || !entry->referenced)
            return;
        if (!entry->stored) {
            readTiles(*source, page.first / source->tileColumns, page.first % source->tileColumns, 1, buffer);
            wrapped_->writePage(source->wrappedSet, entry->wrappedPage, buffer);
        }
        wrappedPage = entry->wrappedPage;
        *entry = Source::Entry();
        --source->referencedTiles;
    }
    releaseIfUnused(pageSet, *source);
}

// ------------------------------------------------------------ direct reads

struct DirectReadPagingSystem::Source {
    Source(const FileReadDescriptor& original) : descriptor(original) {}

    bool holdsTile(std::int64_t index) const { return index >= 0 && index < tiles; }

    FileReadDescriptor descriptor;
    DirectTileReadInterface* frame = nullptr;
    int tileSize = 0;
    Size size;
    int tileRows = 0;
    int tileColumns = 0;
    std::int64_t tiles = 0;
    int bytesPerTile = 0;
    int referencedTiles = 0;
    int holds = 0;
    // One flag per tile, 1 while it is referenced. No stored state is needed, as each read goes to
    // the file.
    PagedTable<std::uint8_t> referenced;
    std::mutex guard;   // the frame, the flags and the counts
};

DirectReadPagingSystem::DirectReadPagingSystem() = default;

DirectReadPagingSystem::~DirectReadPagingSystem() = default;

PageIdentifier DirectReadPagingSystem::createPageSource(const FileReadDescriptor& descriptor, int tileSize,
                                                        const Size& size, int dataType)
{
    std::unique_ptr<Source> source(new Source(descriptor));
    source->frame =
        dynamic_cast<DirectTileReadInterface*>(static_cast<FileReadDescriptorImp*>(source->descriptor.imp())->frame());
    // Nothing is in the table yet, and the unique_ptr deletes the unfinished source on return.
    if (!source->frame)
        return invalidPage();
    const int edge = tileEdge(tileSize);
    source->tileSize = tileSize;
    source->size = size;
    source->tileRows = (size.height + edge - 1) / edge;
    source->tileColumns = (size.width + edge - 1) / edge;
    source->tiles = std::int64_t(source->tileRows) * source->tileColumns;
    source->bytesPerTile = rowBytes(edge, dataType) * edge;
    source->referenced.reset(source->tiles);
    return sources_.add(source.release());
}

PageIdentifier DirectReadPagingSystem::addPageReference(PageIdentifier pageSet, int row, int column)
{
    Source* source = sources_.find(pageSet);
    if (!source || row < 0 || column < 0 || row >= source->tileRows || column >= source->tileColumns)
        return invalidPage();
    std::lock_guard<std::mutex> hold(source->guard);
    const int index = row * source->tileColumns + column;
    std::uint8_t& referenced = source->referenced.at(index);
    // A flag and not a count: referencing a tile twice still takes only one release.
    if (!referenced) {
        referenced = 1;
        ++source->referencedTiles;
    }
    return PageIdentifier{index, 0};
}

void DirectReadPagingSystem::releasePage(PageIdentifier pageSet, PageIdentifier page)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->holdsTile(page.first))
        return;
    // Decided under the guard but acted on after it, because removal destroys the guard with the
    // source.
    bool unused = false;
    {
        std::lock_guard<std::mutex> hold(source->guard);
        std::uint8_t* referenced = source->referenced.find(page.first);
        if (!referenced || !*referenced)
            return;
        *referenced = 0;
        unused = --source->referencedTiles == 0 && source->holds == 0;
    }
    if (unused)
        sources_.remove(pageSet);
}

void DirectReadPagingSystem::holdPageSet(PageIdentifier pageSet)
{
    if (Source* source = sources_.find(pageSet)) {
        std::lock_guard<std::mutex> hold(source->guard);
        ++source->holds;
    }
}

void DirectReadPagingSystem::releasePageSet(PageIdentifier pageSet)
{
    Source* source = sources_.find(pageSet);
    if (!source)
        return;
    bool unused = false;
    {
        std::lock_guard<std::mutex> hold(source->guard);
        if (source->holds == 0)
            return;
        // The decrement stands first so that it takes place whatever the other count is; after the
        // && it would be skipped while tiles are referenced.
        unused = --source->holds == 0 && source->referencedTiles == 0;
    }
    if (unused)
        sources_.remove(pageSet);
}

// Reads the file anew at each call, whether or not the tile is referenced. The guard keeps threads
// from using the frame at the same time and is released when a failed read throws.
void DirectReadPagingSystem::readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source || !source->holdsTile(page.first))
        return;
    std::lock_guard<std::mutex> hold(source->guard);
    if (!source->frame->readTile(page.first / source->tileColumns, page.first % source->tileColumns,
                                 static_cast<char*>(buffer)))
        throw new FormatCodecException(AsciiStringBuffer("A tile of the file could not be read"),
                                       FormatCodecException::CorruptFile);
}

// Must not lock the guard itself: readPage locks it for each tile, and a std::mutex cannot be
// locked twice by one thread. A bad index leaves its part of the buffer untouched, and the other
// tiles are still read.
void DirectReadPagingSystem::readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer)
{
    Source* source = sources_.find(pageSet);
    if (!source)
        return;
    auto* out = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < count; ++i)
        readPage(pageSet, pages[i], out + std::size_t(i) * source->bytesPerTile);
}

// ------------------------------------------------------------ the session's systems

namespace {

std::atomic<DelayLoadPageSystem*> sessionDelayLoad{nullptr};
std::atomic<DirectReadPagingSystem*> sessionDirectRead{nullptr};

template <class System>
class PageSystemCleanup : public GlobalCleanupInterface {
public:
    explicit PageSystemCleanup(std::atomic<System*>& slot) : slot_(slot) {}
    // Empties the slot in the same step that takes the pointer, so a later request makes a new
    // system and does not find a deleted one.
    void cleanup() override { delete slot_.exchange(nullptr); }

private:
    std::atomic<System*>& slot_;
};

// Makes the system on first use. Once it exists, callers get it from the first load without taking
// the session's lock.
template <class System, class Make>
System* sessionSystem(std::atomic<System*>& slot, Make make)
{
    System* system = slot.load(std::memory_order_acquire);
    if (system)
        return system;
    IMBRASession* session = theSession();
    MutexHolder hold(session->creationLock());
    // Another thread may have made the system while this one waited for the lock.
    system = slot.load(std::memory_order_acquire);
    if (!system) {
        system = make(session);
        session->addCleanup(new PageSystemCleanup<System>(slot));
        // Pairs with the acquire load at the top, so a thread that sees the pointer also sees the
        // finished object. It comes after the cleanup is registered, so a published system is
        // already due for deletion.
        slot.store(system, std::memory_order_release);
    }
    return system;
}

} // namespace

DelayLoadPageSystem* delayLoadPageSystem()
{
    // Cached tiles go to the session's own paging system, which is looked up only when the system
    // is made.
    return sessionSystem(sessionDelayLoad,
                         [](IMBRASession* session) { return new DelayLoadPageSystem(session->pagingSystem()); });
}

DirectReadPagingSystem* directReadPagingSystem()
{
    return sessionSystem(sessionDirectRead, [](IMBRASession*) { return new DirectReadPagingSystem(); });
}

} // namespace Imbra
