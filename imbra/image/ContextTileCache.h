#ifndef IMBRA_IMAGE_CONTEXTTILECACHE_H
#define IMBRA_IMAGE_CONTEXTTILECACHE_H

// The private tile copies of one thread-safe context. A fixed number of
// tiles is held; a missing tile is loaded under its read lock, a changed one
// written back under its write lock when it leaves, and the tile loaded
// earliest leaves first. A reactor on the image marks tiles that somebody
// else wrote, so that a clean copy is loaded again before it is used. Over
// a static image the cache holds one entry laid straight over the buffer.

#include <atomic>
#include <cstdint>
#include <memory>

#include "imbra/core/Geometry.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/HeapOperators.h"
#include "imbra/image/Image.h"

namespace Imbra {

class TiledImage;

// Flags the tiles of an image written since a cache loaded them. Other
// threads set the flags while they write tiles; each flag is one atomic byte.
class TileModifiedReactor : public ImageReactorInterface {
public:
    // Registers itself with the image.
    explicit TileModifiedReactor(TiledImage& image);
    ~TileModifiedReactor() override;
    TileModifiedReactor(const TileModifiedReactor&) = delete;
    TileModifiedReactor& operator=(const TileModifiedReactor&) = delete;

    void react(int tileRow, int tileColumn) override;
    bool isFlagged(int tileRow, int tileColumn) const
    {
        return flags_[index(tileRow, tileColumn)].load(std::memory_order_acquire) != 0;
    }
    void clearFlag(int tileRow, int tileColumn) { flags_[index(tileRow, tileColumn)].store(0, std::memory_order_release); }

private:
    std::int64_t index(int tileRow, int tileColumn) const
    {
        return std::int64_t(tileRow) * tileColumns_ + tileColumn;
    }

    TiledImage& image_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> flags_;
    std::int64_t flagCount_;
    int tileColumns_;
};

class ContextTileCache {
public:
    // One cached tile.
    struct Entry : public HeapOperators {
        Entry* next = nullptr;
        Entry* previous = nullptr;
        DataBuffer copy;
        int firstWord = 0;
        int firstRow = 0;
        int lastWord = 0;
        int lastRow = 0;
        int wordsPerRow = 0;
        unsigned char* data = nullptr;
        TiledImage* image = nullptr;
        int tileRow = 0;
        int tileColumn = 0;
        bool dirty = false;
    };

    ContextTileCache() = default;
    // Writes back dirty tiles, removes the reactor, frees the entries.
    ~ContextTileCache();
    ContextTileCache(const ContextTileCache&) = delete;
    ContextTileCache& operator=(const ContextTileCache&) = delete;

    void initTiled(TiledImage& image, int tileRows, int tileColumns, int capacity);
    // One entry over the whole buffer; wordsPerRow is the row stride / 4.
    void initStatic(unsigned char* buffer, int wordsPerRow, const Size& size);

    // The cached entry, reloaded first when a clean copy went stale; null
    // when the tile is not cached.
    Entry* find(int tileRow, int tileColumn);
    Entry* load(int tileRow, int tileColumn);
    Entry* entry(int tileRow, int tileColumn)
    {
        Entry* found = find(tileRow, tileColumn);
        return found ? found : load(tileRow, tileColumn);
    }

    // Address of the byte at byteIndex along row y (a byte index in image
    // row coordinates, multiple units share the computation).
    unsigned char* byteAt(std::int64_t byteIndex, int y, bool write)
    {
        const int tileBytesPerRow = tileWords_ * 4;
        Entry* e = entry(y / tileHeight_, int(byteIndex / tileBytesPerRow));
        if (write)
            e->dirty = true;
        return e->data + (std::int64_t(y - e->firstRow) * e->wordsPerRow - e->firstWord) * 4 + byteIndex;
    }
    // The pixels of a tile, from its first row on; rowBytes of the entry.
    unsigned char* tileData(int tileRow, int tileColumn, bool write, int& rowBytes)
    {
        Entry* e = entry(tileRow, tileColumn);
        if (write)
            e->dirty = true;
        rowBytes = e->wordsPerRow * 4;
        return e->data;
    }

    // Writes back and forgets every tile (nothing over a static image).
    void flushAll();
    // Forgets every tile without writing anything, and unregisters the
    // reactor: the image is going away.
    void abandon();

    bool isStatic() const { return staticBuffer_ != nullptr; }

private:
    void link(Entry* e);
    void unlink(Entry* e);
    void writeBack(Entry* e);
    Entry* newEntry(int tileRow, int tileColumn);
    void release();

    std::unique_ptr<Entry*[]> rowChains_;
    int tileRows_ = 0;
    int tileColumns_ = 0;
    int tileWords_ = 0;
    int tileHeight_ = 0;
    int capacity_ = 0;
    int insertIndex_ = 0;
    int victimIndex_ = 0;
    std::unique_ptr<Entry*[]> ring_;
    unsigned char* staticBuffer_ = nullptr;
    TiledImage* image_ = nullptr;
    std::unique_ptr<TileModifiedReactor> reactor_;
};

} // namespace Imbra

#endif
