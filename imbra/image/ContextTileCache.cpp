/*
 * Keeps private copies of image tiles in memory and writes the changed ones back. Each entry sits
 * in a ring, which owns it and sets the order of eviction, and in a chain for its tile row, which
 * find() searches; load() brings in a tile that is not there. A reactor registered with the image
 * flags tiles as they are modified, so that find() can replace an outdated clean copy. In static
 * mode a single entry covers a caller's buffer, and nothing is loaded or written back. One of the
 * two init methods has to run before tiles are looked up.
 */
#include "imbra/image/ContextTileCache.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/image/TileGrid.h"
#include "imbra/image/TiledImage.h"

namespace Imbra {

// ------------------------------------------------------------ reactor

TileModifiedReactor::TileModifiedReactor(TiledImage& image) : image_(image), flagCount_(0), tileColumns_(0)
{
    int rows = 0;
    image.tileGrid(rows, tileColumns_);
    flagCount_ = std::int64_t(rows) * tileColumns_;
    flags_.reset(new std::atomic<std::uint8_t>[std::size_t(flagCount_ > 0 ? flagCount_ : 1)]);
    // Relaxed order is enough, because the image learns of this reactor only after the loop.
    for (std::int64_t i = 0; i < flagCount_; ++i)
        flags_[i].store(0, std::memory_order_relaxed);
    image_.addReactor(this);
}

TileModifiedReactor::~TileModifiedReactor() { image_.removeReactor(this); }

void TileModifiedReactor::react(int tileRow, int tileColumn)
{
    // A column beyond the grid is rejected before an index is formed; a row beyond it is left to
    // the flagCount_ test.
    if (tileRow < 0 || tileColumn < 0 || tileColumn >= tileColumns_)
        return;
    const std::int64_t i = index(tileRow, tileColumn);
    // Release order lets a thread that reads the flag with acquire also see what this thread wrote
    // before it.
    if (i < flagCount_)
        flags_[i].store(1, std::memory_order_release);
}

// ------------------------------------------------------------ cache

ContextTileCache::~ContextTileCache()
{
    // The reactor leaves first, so that the write-backs below do not flag
    // tiles of a cache that is going away.
    reactor_.reset();
    if (!staticBuffer_ && ring_)
        for (int i = 0; i < capacity_; ++i)
            if (Entry* e = ring_[i]) {
                // Each tile has its own try, so one failed write-back does not keep the others
                // from being written.
                try {
                    writeBack(e);
                } catch (IMBRAException* error) {
                    // A destructor cannot pass the paging system's error on.
                    delete error;
                } catch (...) {
                }
            }
    release();
}

// Deletes the entries without writing them back, so changes that matter have to be saved before
// this call.
void ContextTileCache::release()
{
    if (ring_)
        for (int i = 0; i < capacity_; ++i) {
            delete ring_[i];
            ring_[i] = nullptr;
        }
    ring_.reset();
    rowChains_.reset();
}

void ContextTileCache::initTiled(TiledImage& image, int tileRows, int tileColumns, int capacity)
{
    image_ = &image;
    tileRows_ = tileRows;
    tileColumns_ = tileColumns;
    tileWords_ = image.tileRowBytes() / 4;
    tileHeight_ = image.tileSize().height;
    // At least one slot is needed, since load() takes its ring positions modulo capacity_.
    capacity_ = capacity < 1 ? 1 : capacity;
    // The trailing parentheses set the pointers to null, which the chain and ring code takes as
    // empty.
    rowChains_.reset(new Entry*[std::size_t(tileRows > 0 ? tileRows : 1)]());
    ring_.reset(new Entry*[std::size_t(capacity_)]());
    insertIndex_ = victimIndex_ = 0;
    reactor_.reset(new TileModifiedReactor(image));
}

void ContextTileCache::initStatic(unsigned char* buffer, int wordsPerRow, const Size& size)
{
    staticBuffer_ = buffer;
    tileRows_ = tileColumns_ = 1;
    tileWords_ = wordsPerRow;
    tileHeight_ = size.height;
    capacity_ = 1;
    rowChains_.reset(new Entry*[1]());
    ring_.reset(new Entry*[1]());
    Entry* e = new Entry();
    e->firstWord = 0;
    e->firstRow = 0;
    e->lastWord = wordsPerRow - 1;
    e->lastRow = size.height - 1;
    e->wordsPerRow = wordsPerRow;
    e->data = buffer;
    ring_[0] = e;
    link(e);
}

void ContextTileCache::link(Entry* e)
{
    Entry*& head = rowChains_[e->tileRow];
    e->previous = nullptr;
    e->next = head;
    if (head)
        head->previous = e;
    head = e;
}

void ContextTileCache::unlink(Entry* e)
{
    if (e->previous)
        e->previous->next = e->next;
    else
        rowChains_[e->tileRow] = e->next;
    if (e->next)
        e->next->previous = e->previous;
    e->next = e->previous = nullptr;
}

void ContextTileCache::writeBack(Entry* e)
{
    // Clean entries are skipped. dirty is cleared only after the write has succeeded, so a failed
    // one can be tried again.
    if (!e->dirty || !e->image || !e->data)
        return;
    TileRecord* record = image_->writeLockTile(e->tileRow, e->tileColumn);
    try {
        image_->writeTileData(record, e->data);
    } catch (...) {
        image_->writeUnlockTile(e->tileRow, e->tileColumn);
        throw;
    }
    image_->writeUnlockTile(e->tileRow, e->tileColumn);
    e->dirty = false;
}

ContextTileCache::Entry* ContextTileCache::newEntry(int tileRow, int tileColumn)
{
    std::unique_ptr<Entry> e(new Entry());
    e->tileRow = tileRow;
    e->tileColumn = tileColumn;
    // The bounds are inclusive and count words across the whole image: column 3 with 64 words per
    // tile covers words 192 to 255.
    e->firstWord = tileColumn * tileWords_;
    e->firstRow = tileRow * tileHeight_;
    e->lastWord = e->firstWord + tileWords_ - 1;
    e->lastRow = e->firstRow + tileHeight_ - 1;
    e->wordsPerRow = tileWords_;
    e->image = image_;
    e->copy.resize(image_->tileBytes());
    // data points into copy, so copy must not move its buffer while the entry is in use.
    e->data = e->copy.data();
    // The flag is cleared before the tile is read: a write that lands after
    // the read flags the tile again instead of being lost.
    reactor_->clearFlag(tileRow, tileColumn);
    TileRecord* record = image_->readLockTile(tileRow, tileColumn);
    bool loaded = false;
    try {
        loaded = record->loadInto(e->copy);
    } catch (...) {
        image_->readUnlockTile(record);
        throw;
    }
    image_->readUnlockTile(record);
    // A tile that yields no data is shown in the clear colour.
    if (!loaded)
        image_->fillWithClearColor(e->copy);
    return e.release();
}

ContextTileCache::Entry* ContextTileCache::find(int tileRow, int tileColumn)
{
    Entry* e = rowChains_[staticBuffer_ ? 0 : tileRow];
    while (e && e->tileColumn != tileColumn)
        e = e->next;
    // A dirty entry is returned even when flagged, since loading it again would throw away the
    // changes made here. Null means that the tile is not cached.
    if (!e || staticBuffer_ || e->dirty || !reactor_->isFlagged(tileRow, tileColumn))
        return e;
    // A clean copy that somebody else has written since: load it again into
    // the same ring position.
    int position = 0;
    // The search needs no bound, because a linked entry is also in the ring.
    while (ring_[position] != e)
        ++position;
    Entry* fresh = newEntry(tileRow, tileColumn);
    unlink(e);
    // Pointers to the old entry that were handed out earlier are dead from here on.
    delete e;
    ring_[position] = fresh;
    link(fresh);
    return fresh;
}

// Does not look for an existing copy, so it is meant for a tile that find() did not return. The
// new tile is read and the victim written back before the ring changes; if either throws, the old
// entries stay in place.
ContextTileCache::Entry* ContextTileCache::load(int tileRow, int tileColumn)
{
    std::unique_ptr<Entry> e(newEntry(tileRow, tileColumn));
    // An occupied slot means the ring is full, and both indices are then equal, so the oldest
    // entry leaves. With capacity 3 the first three loads fill slots 0 to 2, and the fourth evicts
    // slot 0 and takes it.
    if (ring_[insertIndex_]) {
        Entry* victim = ring_[victimIndex_];
        writeBack(victim);
        unlink(victim);
        ring_[victimIndex_] = nullptr;
        delete victim;
        victimIndex_ = (victimIndex_ + 1) % capacity_;
    }
    ring_[insertIndex_] = e.get();
    insertIndex_ = (insertIndex_ + 1) % capacity_;
    link(e.get());
    return e.release();
}

void ContextTileCache::flushAll()
{
    if (staticBuffer_ || !ring_)
        return;
    for (int i = 0; i < capacity_; ++i)
        if (Entry* e = ring_[i]) {
            writeBack(e);
            unlink(e);
            ring_[i] = nullptr;
            delete e;
        }
    // The ring is empty now and fills from slot 0 again; the reactor stays registered.
    insertIndex_ = victimIndex_ = 0;
}

// Drops the entries without writing them back. release() has to run while capacity_ still holds
// the ring size, or its loop would delete nothing.
void ContextTileCache::abandon()
{
    reactor_.reset();
    release();
    staticBuffer_ = nullptr;
    image_ = nullptr;
    capacity_ = 0;
}

} // namespace Imbra
