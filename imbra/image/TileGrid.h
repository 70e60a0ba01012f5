#ifndef IMBRA_IMAGE_TILEGRID_H
#define IMBRA_IMAGE_TILEGRID_H

// Tiles of a tiled image: each record says where the tile's data lives
// (paging system, page set, page), whether it has data yet and how many
// grids share it. Grids copied from each other share records until one of
// them writes a tile (copy on write); tiles whose paging system cannot be
// written in place move into the session's paging system before they change.
//
// Records are made as tiles are first used, not when the image is built, so
// that building an image costs the same whatever size it claims. A tile no
// grid has used yet is as its construction left it (blank, or the file's
// data); its record is made once for the grid and every copy that still
// sees it so (the grids' common origin), and shared by them from then on.

#include <atomic>
#include <cstdint>
#include <string>

#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/JobManager.h"
#include "imbra/core/PagedTable.h"

class Light_Mutex;

namespace Imbra {

class DataBuffer;
class FixedBlockAllocatorInterface;
class ReadManyWriteOneLock;

class TileRecord {
public:
    // Use count 1, blank, no lock, not bound.
    void initialise(int row, int column);
    void position(int& row, int& column) const
    {
        row = row_;
        column = column_;
    }
    bool isBlank() const { return blank_ != 0; }
    int useCount() const { return useCount_.load(std::memory_order_acquire); }
    void share() { useCount_.fetch_add(1, std::memory_order_acq_rel); }
    // Answers the use count left.
    int unshare()
    {
        int count = useCount_.load(std::memory_order_acquire);
        while (count > 0 && !useCount_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
            ;
        return count > 0 ? count - 1 : 0;
    }
    // Changes the flag only while no other grid holds the record.
    void setBlank(bool blank)
    {
        if (useCount() <= 1)
            blank_ = blank ? 1 : 0;
    }
    void bind(PagingSystemInterface* system, PageIdentifier pageSet, PageIdentifier page)
    {
        system_ = system;
        pageSet_ = pageSet;
        page_ = page;
    }
    void location(PagingSystemInterface*& system, PageIdentifier& pageSet, PageIdentifier& page) const
    {
        system = system_;
        pageSet = pageSet_;
        page = page_;
    }
    PagingSystemInterface* pagingSystem() const { return system_; }
    PageIdentifier pageSet() const { return pageSet_; }
    PageIdentifier page() const { return page_; }
    // Reads the page into the buffer's data unless the tile is blank;
    // answers whether it read.
    bool loadInto(DataBuffer& buffer) const;

    ReadManyWriteOneLock* lock() const { return lock_.load(std::memory_order_acquire); }
    void setLock(ReadManyWriteOneLock* lock) { lock_.store(lock, std::memory_order_release); }

private:
    PageIdentifier pageSet_;
    PageIdentifier page_;
    PagingSystemInterface* system_;
    std::atomic<ReadManyWriteOneLock*> lock_;
    // Positions and counts are full ints: tile rows of the largest images
    // exceed 16 bits.
    std::int32_t row_;
    std::int32_t column_;
    // Grids of several threads share and unshare a record.
    std::atomic<std::int32_t> useCount_;
    std::uint8_t blank_;
};

// Refuses to build an image of the size, saying why in words a user reads:
// ImageConstructionException code 2, "the image's claimed size of W x H
// pixels cannot be built: WHY".
[[noreturn]] void refuseImageSize(const Size& size, const std::string& why);

// A record from the process-wide tile allocator, made on first use.
// Throws std::bad_alloc when no block is to be had.
TileRecord* newTileRecord();
// Deletes the record's lock and returns its block.
void freeTileRecord(TileRecord* record);

// Deletes the tile allocator when the session ends, so that a later
// session makes a new one.
class TileAllocatorCleanup : public GlobalCleanupInterface {
public:
    void cleanup() override;
};

class TileGrid {
public:
    TileGrid();
    ~TileGrid();
    TileGrid(const TileGrid&) = delete;
    TileGrid& operator=(const TileGrid&) = delete;

    // Most tiles one image may have (tile indexes and page identifiers are
    // 32-bit), and the check of an image's size against it; refuses the
    // size (refuseImageSize) before anything is allocated.
    static constexpr std::int64_t MaximumTiles = std::int64_t(1) << 24;
    static void checkTileCount(const Size& size, int tileSize);

    // Every tile blank, in the construction page set made on the session's
    // paging system (ImageConstructionException code 5 when that set cannot
    // be made).
    void construct(const Size& size, int tileSize, int dataType);
    // Every tile holds data of the given page source, which the grid holds
    // from now on.
    void constructOnPageSet(const Size& size, int tileSize, int dataType, PagingSystemInterface* system,
                            PageIdentifier pageSet);
    // Like construct, without tile locks; the page set is also the grid's own.
    void constructScratch(const Size& size, int tileSize, int dataType);
    // Shares every tile of the source, as the source sees it now.
    void copyFrom(TileGrid& source);

    // The record of the tile, made on first use (std::bad_alloc when no
    // memory is left for it).
    TileRecord* tileAt(int row, int column) const { return recordAt(row * columns_ + column); }
    int dimensions(int& rows, int& columns) const
    {
        rows = rows_;
        columns = columns_;
        return count_;
    }
    int tileSize() const { return tileSize_; }
    int bytesPerTile() const { return bytesPerTile_; }
    PageIdentifier ownPageSet() const { return ownPageSet_; }
    PagingSystemInterface* constructionSystem() const { return constructionSystem_; }
    PageIdentifier constructionPageSet() const { return constructionPageSet_; }
    bool hasSharedTiles() const;
    bool keepsTileLocks() const { return tileLocks_; }
    // Records this grid holds so far (a grid that used no tile holds none).
    std::int64_t recordsHeld() const;

    // The record at the position with its read or write lock taken (when
    // the grid keeps tile locks). A read lock is released through the
    // record it was taken on; a write lock by position, since a write may
    // have put a new record there.
    TileRecord* readLockTile(int row, int column);
    TileRecord* writeLockTile(int row, int column);
    void readUnlockTile(TileRecord* record);
    void writeUnlockTile(int row, int column);

    // With locked, the caller holds the tile's write lock, which after the
    // call is the lock of the record now at the tile's position. Null data
    // makes the tile blank.
    void writeTile(TileRecord* record, const void* data, bool locked);
    // count tiles right of (row, column), or below it, taken one after
    // another from data; takes and releases the tiles' write locks.
    void writeTileRow(int row, int column, int count, const void* data);
    void writeTileColumn(int row, int column, int count, const void* data);
    // Moves every tile still bound to the construction paging system into
    // the session's paging system.
    void detachFromFile();
    void destroy();

private:
    class Origin;

    void setDimensions(const Size& size, int tileSize, int dataType);
    void prepareTable();
    void construct(const Size& size, int tileSize, int dataType, PagingSystemInterface* system,
                   PageIdentifier pageSet, bool blank);
    TileRecord* recordAt(int index) const
    {
        const std::atomic<TileRecord*>* slot = held_.find(index);
        TileRecord* record = slot ? slot->load(std::memory_order_acquire) : nullptr;
        return record ? record : adopt(index);
    }
    // The origin's record of a tile this grid has not used yet.
    TileRecord* adopt(int index) const;
    void setHeld(int index, TileRecord* record) const;
    ReadManyWriteOneLock* lockOf(TileRecord* record);
    void makePrivate(int index);
    void ensureOwnPageSet();
    void rebindToOwnPageSet(TileRecord* record);
    void writeRun(int index, int step, int count, const void* data);

    // The records this grid uses, by tile index; a tile without one is
    // still the origin's.
    mutable PagedTable<std::atomic<TileRecord*>> held_;
    Origin* origin_;
    int tileSize_;
    int bytesPerTile_;
    int count_;
    int rows_;
    int columns_;
    PagingSystemInterface* pagingSystem_;
    PageIdentifier ownPageSet_;
    PagingSystemInterface* constructionSystem_;
    PageIdentifier constructionPageSet_;
    // Guards the making of tile locks and of held records.
    Light_Mutex* lock_;
    bool tileLocks_;
};

} // namespace Imbra

#endif
