/*
 * Keeps an image as a grid of square tiles whose records, naming pages in a paging system, are
 * shared between copies until one of them writes. After construction or copying, tiles are locked,
 * read and written; destroy gives everything back. An origin common to a grid and its copies makes
 * records on first use, and a record's use count says how many grids see it. Writing a tile with
 * more than one use first swaps in a private record on the grid's own page set. The grid's lock
 * guards its table of held records, the origin's mutex the common ones.
 */
#include "imbra/image/TileGrid.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "imbra/core/IMBRAException.h"
#include "imbra/core/Locks.h"
#include "imbra/core/MemoryAllocator.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/PageSystems.h"
#include "imbra/image/ProgressCallback.h"

namespace Imbra {

namespace {

// Shared by all grids and made on first use by newTileRecord; null before that and again after the
// cleanup has run.
std::atomic<FixedBlockAllocatorInterface*> tileAllocator{nullptr};

// Throws a pointer to a heap object, so a handler has to catch the pointer type; std::bad_alloc,
// in contrast, is thrown by value here.
[[noreturn]] void constructionFailure(int code)
{
    throw new ImageConstructionException(AsciiStringBuffer("TiledImage::construct"), code);
}

// Holds the tile's write lock and lets it go on every way out.
class TileWriteLock {
public:
    // A null lock makes the guard do nothing; lockOf answers null when tile locks are off.
    explicit TileWriteLock(ReadManyWriteOneLock* lock) : lock_(lock)
    {
        if (lock_)
            lock_->writeLock();
    }
    ~TileWriteLock()
    {
        if (lock_)
            lock_->writeUnlock();
    }
    TileWriteLock(const TileWriteLock&) = delete;
    TileWriteLock& operator=(const TileWriteLock&) = delete;

private:
    ReadManyWriteOneLock* lock_;
};

} // namespace

// ------------------------------------------------------------ tile records

void TileRecord::initialise(int row, int column)
{
    // The record starts with no page and one use, that of whoever asked for it. Callers bind it
    // and set its blank state before storing it in a table.
    pageSet_ = PageIdentifier{};
    page_ = PageIdentifier{};
    system_ = nullptr;
    lock_.store(nullptr, std::memory_order_relaxed);
    row_ = row;
    column_ = column;
    useCount_ = 1;
    blank_ = 1;
}

bool TileRecord::loadInto(DataBuffer& buffer) const
{
    // On false the buffer is left as it was, so the caller has to deal with a blank tile itself.
    if (isBlank() || !system_)
        return false;
    system_->readPage(pageSet_, page_, buffer.data());
    return true;
}

TileRecord* newTileRecord()
{
    // The acquire load pairs with the release store below: a thread that sees the pointer also
    // sees the finished allocator, without taking the lock. The second load, under the lock,
    // catches an allocator made while this thread waited.
    FixedBlockAllocatorInterface* allocator = tileAllocator.load(std::memory_order_acquire);
    if (!allocator) {
        IMBRASession* session = theSession();
        MutexHolder hold(session->creationLock());
        allocator = tileAllocator.load(std::memory_order_acquire);
        if (!allocator) {
            FixedBlockAllocatorInterface* made = nullptr;
            session->createFixedBlockAllocator(sizeof(TileRecord), made);
            if (!made)
                throw std::bad_alloc();
            session->addCleanup(new TileAllocatorCleanup());
            tileAllocator.store(made, std::memory_order_release);
            allocator = made;
        }
    }
    void* block = allocator->allocateBlock();
    if (!block)
        throw std::bad_alloc();
    TileRecord* record = static_cast<TileRecord*>(block);
    new (record) TileRecord();
    return record;
}

void freeTileRecord(TileRecord* record)
{
    if (!record)
        return;
    // The record owns its lock, so no thread may hold or await that lock by now.
    delete record->lock();
    record->setLock(nullptr);
    record->~TileRecord();
    void* block = record;
    // Once the cleanup has taken the allocator away there is nothing to return the block to, and
    // this step is left out.
    if (FixedBlockAllocatorInterface* allocator = tileAllocator.load(std::memory_order_acquire))
        allocator->free(block);
}

void TileAllocatorCleanup::cleanup()
{
    // The exchange makes the pointer null before the allocator is deleted, so a later
    // freeTileRecord finds null and not a dead allocator.
    delete tileAllocator.exchange(nullptr, std::memory_order_acq_rel);
}

// ------------------------------------------------------------ the origin

// The tiles of one construction as it left them, shared by the grid built
// and by every copy of it. The record of a tile nobody used yet is made
// here, when the first of these grids uses it, with one use for every grid
// then joined, since each of them still sees the tile as built; those that
// used it since hold it explicitly. The origin holds the construction page
// set, so that records can still be made in it, and lets it go with the
// last grid.
class TileGrid::Origin {
public:
    // The page set must already be held on the origin's behalf, as the destructor releases it
    // once.
    Origin(PagingSystemInterface* system, PageIdentifier pageSet, bool blank, int columns, std::int64_t count)
        : system_(system), pageSet_(pageSet), blank_(blank), columns_(columns), count_(count)
    {
        records_.reset(count);
    }
    ~Origin() { system_->releasePageSet(pageSet_); }
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    // The caller must be a grid that sees the tile as built and has no record of its own for it.
    // It needs no further share(), since its use was counted when the record was made.
    TileRecord* recordOf(int index)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::atomic<TileRecord*>& slot = records_.at(index);
        if (TileRecord* record = slot.load(std::memory_order_acquire))
            return record;
        // Tiles are numbered row by row: with 3 columns, index 7 is row 2, column 1.
        const int row = index / columns_, column = index % columns_;
        TileRecord* record = newTileRecord();
        record->initialise(row, column);
        record->bind(system_, pageSet_, system_->addPageReference(pageSet_, row, column));
        record->setBlank(blank_);
        // initialise gave one use, so the loop starts at 1: with 3 grids joined it shares twice
        // and the count is 3.
        for (int grid = 1; grid < grids_; ++grid)
            record->share();
        slot.store(record, std::memory_order_release);
        ++made_;
        return record;
    }

    // The record the origin made for the tile and still has, or null.
    TileRecord* madeRecord(int index)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        const std::atomic<TileRecord*>* slot = records_.find(index);
        return slot ? slot->load(std::memory_order_acquire) : nullptr;
    }

    // A copy joins: the tiles whose records were made before it, which it
    // does not hold through the origin.
    std::vector<int> join()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Joining and listing happen under one hold of the mutex, so a record falls on one side or
        // the other: one already there is listed for the copy to share, one made later counts the
        // copy by itself.
        ++grids_;
        std::vector<int> made;
        records_.forEach([&](std::int64_t index, const std::atomic<TileRecord*>& slot) {
            if (slot.load(std::memory_order_relaxed))
                made.push_back(int(index));
        });
        return made;
    }

    // A grid lets go of a record it held; the last use releases its page
    // and frees it.
    void letGo(int index, TileRecord* record)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (record->unshare() > 0)
            return;
        // A private record has the same index as the origin's record for that tile, so the slot is
        // cleared only when it points to the very record that is going.
        if (std::atomic<TileRecord*>* slot = records_.find(index))
            if (slot->load(std::memory_order_relaxed) == record)
                slot->store(nullptr, std::memory_order_release);
        if (PagingSystemInterface* system = record->pagingSystem())
            system->releasePage(record->pageSet(), record->page());
        freeTileRecord(record);
    }

    // A grid leaves, letting go of the records it held through the origin
    // (where held has none of its own); answers whether it was the last.
    bool leave(const PagedTable<std::atomic<TileRecord*>>& held)
    {
        // Collected under the mutex but let go after the block, since letGo takes the same mutex
        // and it is not recursive.
        std::vector<std::pair<int, TileRecord*>> through;
        bool last = false;
        {
            // Records made from now on no longer count this grid.
            std::lock_guard<std::mutex> hold(mutex_);
            records_.forEach([&](std::int64_t index, const std::atomic<TileRecord*>& slot) {
                TileRecord* record = slot.load(std::memory_order_relaxed);
                // Entries of held are only compared with null, so they may name records that have
                // already been freed.
                const std::atomic<TileRecord*>* own = held.find(index);
                if (record && !(own && own->load(std::memory_order_relaxed)))
                    through.emplace_back(int(index), record);
            });
            last = --grids_ == 0;
        }
        for (const auto& [index, record] : through)
            letGo(index, record);
        return last;
    }

    int grids()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return grids_;
    }
    // Whether some tile is still as built in every grid.
    bool hasUnusedTiles()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // made_ is not lowered when a record is freed, so it counts tiles ever used: with 12 tiles
        // and 12 made, none is unused even if some records are gone.
        return made_ < count_;
    }
    // Calls visit(record) for every record of the origin that the grid
    // holds through it.
    template <class Visit>
    void forEachHeldThrough(const PagedTable<std::atomic<TileRecord*>>& held, Visit visit)
    {
        // visit runs with the mutex held and must not call back into the origin.
        std::lock_guard<std::mutex> hold(mutex_);
        records_.forEach([&](std::int64_t index, const std::atomic<TileRecord*>& slot) {
            TileRecord* record = slot.load(std::memory_order_relaxed);
            const std::atomic<TileRecord*>* own = held.find(index);
            if (record && !(own && own->load(std::memory_order_relaxed)))
                visit(record);
        });
    }

private:
    PagingSystemInterface* system_;
    PageIdentifier pageSet_;
    // True for page sets newly created for the grid, false for one handed to constructOnPageSet.
    bool blank_;
    int columns_;
    std::int64_t count_;
    // Starts at one for the grid being constructed, and is the number of uses a newly made record
    // gets.
    int grids_ = 1;
    std::int64_t made_ = 0;
    PagedTable<std::atomic<TileRecord*>> records_;
    // Guards grids_, made_ and records_. adopt takes this mutex while holding its grid's lock, so
    // code that holds the mutex must not take a grid's lock.
    std::mutex mutex_;
};

// ------------------------------------------------------------ the grid

TileGrid::TileGrid()
    : origin_(nullptr), tileSize_(DataModel::TileChosenByImage), bytesPerTile_(0), count_(0), rows_(0), columns_(0),
      pagingSystem_(nullptr), constructionSystem_(nullptr), lock_(nullptr), tileLocks_(true)
{
}

TileGrid::~TileGrid() { destroy(); }

void refuseImageSize(const Size& size, const std::string& why)
{
    const std::string message = "the image's claimed size of " + std::to_string(size.width) + " x " +
                                std::to_string(size.height) + " pixels cannot be built: " + why;
    throw new ImageConstructionException(AsciiStringBuffer(message.c_str()), 2);
}

void TileGrid::checkTileCount(const Size& size, int tileSize)
{
    int edge = 0, unused = 0;
    tileSizePixels(tileSize, edge, unused);
    if (size.width < 1 || size.height < 1)
        refuseImageSize(size, "it has no pixels");
    // refuseImageSize throws, so edge is above zero in the divisions below.
    if (edge <= 0)
        refuseImageSize(size, "its tiles have no size");
    // Rounded up so that a partly filled tile counts: 1000 pixels in tiles of 256 give 1255 / 256
    // = 4. The 64-bit arithmetic keeps the product of two large counts from overflowing before it
    // is compared.
    const std::int64_t rows = (std::int64_t(size.height) + edge - 1) / edge;
    const std::int64_t columns = (std::int64_t(size.width) + edge - 1) / edge;
    if (rows * columns > MaximumTiles)
        refuseImageSize(size, "it would take more than " + std::to_string(MaximumTiles) + " tiles of " +
                                  std::to_string(edge) + " x " + std::to_string(edge) + " pixels");
}

void TileGrid::setDimensions(const Size& size, int tileSize, int dataType)
{
    // Throws before a field is changed, so a refused size leaves the dimensions as they were.
    checkTileCount(size, tileSize);
    int edge = 0, unused = 0;
    tileSizePixels(tileSize, edge, unused);
    tileSize_ = tileSize;
    // Tiles are square and stored whole, even where the image ends inside them.
    bytesPerTile_ = rowBytes(edge, dataType) * edge;
    rows_ = (size.height + edge - 1) / edge;
    columns_ = (size.width + edge - 1) / edge;
    count_ = rows_ * columns_;
}

void TileGrid::prepareTable()
{
    IMBRASession* session = theSession();
    held_.reset(count_);
    if (!lock_)
        lock_ = session->runTime()->createMutex();
    pagingSystem_ = session->pagingSystem();
    // Invalid means that the grid has no page set of its own yet; ensureOwnPageSet creates one
    // when a tile first needs a page there.
    ownPageSet_ = pagingSystem_->invalidPage();
}

void TileGrid::construct(const Size& size, int tileSize, int dataType, PagingSystemInterface* system,
                         PageIdentifier pageSet, bool blank)
{
    // Held before the steps that can throw. On failure the handler releases it; on success the
    // origin takes the hold over. If the Origin constructor itself throws, its destructor does not
    // run, so the release still happens once.
    system->holdPageSet(pageSet);
    try {
        setDimensions(size, tileSize, dataType);
        prepareTable();
        origin_ = new Origin(system, pageSet, blank, columns_, count_);
    } catch (...) {
        system->releasePageSet(pageSet);
        throw;
    }
    constructionSystem_ = system;
    constructionPageSet_ = pageSet;
}

void TileGrid::construct(const Size& size, int tileSize, int dataType)
{
    // The page set cannot be created without the rows, columns and tile bytes, so they are
    // computed here although the construct called below sets them again.
    setDimensions(size, tileSize, dataType);
    PagingSystemInterface* system = theSession()->pagingSystem();
    const PageIdentifier pageSet = system->createPageSet(rows_, columns_, bytesPerTile_);
    if (system->isInvalid(pageSet))
        constructionFailure(5);
    construct(size, tileSize, dataType, system, pageSet, true);
}

void TileGrid::constructOnPageSet(const Size& size, int tileSize, int dataType, PagingSystemInterface* system,
                                  PageIdentifier pageSet)
{
    // The last argument marks the tiles as not blank, so loadInto reads them from the page set.
    construct(size, tileSize, dataType, system, pageSet, false);
}

void TileGrid::constructScratch(const Size& size, int tileSize, int dataType)
{
    setDimensions(size, tileSize, dataType);
    PagingSystemInterface* system = theSession()->pagingSystem();
    const PageIdentifier pageSet = system->createPageSet(rows_, columns_, bytesPerTile_);
    construct(size, tileSize, dataType, system, pageSet, true);
    // Set after construct, because prepareTable resets this field to the invalid page set.
    ownPageSet_ = pageSet;
    // From here on lockOf answers null, so the grid's tiles are used without locking and callers
    // must keep threads apart themselves.
    tileLocks_ = false;
}

void TileGrid::copyFrom(TileGrid& source)
{
    tileSize_ = source.tileSize_;
    bytesPerTile_ = source.bytesPerTile_;
    rows_ = source.rows_;
    columns_ = source.columns_;
    count_ = source.count_;
    prepareTable();
    origin_ = source.origin_;
    // From this call on, a record newly made by the origin already counts this grid, so the takes
    // below must leave such tiles alone.
    const std::vector<int> madeBefore = origin_->join();
    constructionSystem_ = source.constructionSystem_;
    constructionPageSet_ = source.constructionPageSet_;
    // This grid holds what the source sees at each tile it does not share
    // through the origin: tiles whose records were made before it joined,
    // and the source's private tiles.
    auto take = [&](int index) {
        const int row = index / columns_, column = index % columns_;
        // Goes through the source's view of the tile: where the source has a private record, that
        // one is shared and not the origin's.
        TileRecord* record = source.writeLockTile(row, column);
        record->share();
        setHeld(index, record);
        source.writeUnlockTile(row, column);
    };
    for (int index : madeBefore)
        take(index);
    std::vector<int> privateTiles;
    source.held_.forEach([&](std::int64_t index, const std::atomic<TileRecord*>& slot) {
        if (slot.load(std::memory_order_acquire) && !held_.find(index))
            privateTiles.push_back(int(index));
    });
    for (int index : privateTiles) {
        const std::atomic<TileRecord*>* mine = held_.find(index);
        // A record the origin has for a tile not taken above was made after the join and counts
        // this grid already; sharing it again would add a use that nobody gives up.
        if ((mine && mine->load(std::memory_order_acquire)) || origin_->madeRecord(index))
            continue;
        take(index);
    }
}

TileRecord* TileGrid::adopt(int index) const
{
    MutexHolder hold(lock_);
    std::atomic<TileRecord*>& slot = held_.at(index);
    TileRecord* record = slot.load(std::memory_order_acquire);
    // Another thread may have filled the slot before the lock was obtained. Otherwise the origin's
    // record is stored without a share(), because recordOf has counted this grid's use.
    if (!record) {
        record = origin_->recordOf(index);
        slot.store(record, std::memory_order_release);
    }
    return record;
}

void TileGrid::setHeld(int index, TileRecord* record) const
{
    // The use of a record that was in the slot is not given up here; makePrivate does that
    // afterwards with letGo.
    MutexHolder hold(lock_);
    held_.at(index).store(record, std::memory_order_release);
}

std::int64_t TileGrid::recordsHeld() const
{
    std::int64_t held = 0;
    held_.forEach([&](std::int64_t, const std::atomic<TileRecord*>& slot) {
        if (slot.load(std::memory_order_acquire))
            ++held;
    });
    return held;
}

bool TileGrid::hasSharedTiles() const
{
    if (!origin_)
        return false;
    // A tile without a record has no use count to look at, but with two or more grids they all
    // still see it as built.
    if (origin_->grids() >= 2 && origin_->hasUnusedTiles())
        return true;
    bool shared = false;
    held_.forEach([&](std::int64_t, const std::atomic<TileRecord*>& slot) {
        if (TileRecord* record = slot.load(std::memory_order_acquire))
            shared = shared || record->useCount() >= 2;
    });
    // A record made for another grid can count this one too while this grid's own table does not
    // name it.
    origin_->forEachHeldThrough(held_, [&](TileRecord* record) { shared = shared || record->useCount() >= 2; });
    return shared;
}

ReadManyWriteOneLock* TileGrid::lockOf(TileRecord* record)
{
    // Callers take null to mean that there is nothing to lock.
    if (!tileLocks_)
        return nullptr;
    ReadManyWriteOneLock* lock = record->lock();
    if (lock)
        return lock;
    MutexHolder hold(lock_);
    lock = record->lock();
    if (!lock) {
        lock = theSession()->runTime()->createReadWriteLock();
        record->setLock(lock);
    }
    return lock;
}

TileRecord* TileGrid::readLockTile(int row, int column)
{
    TileRecord* record = tileAt(row, column);
    if (ReadManyWriteOneLock* lock = lockOf(record))
        lock->readLock();
    return record;
}

TileRecord* TileGrid::writeLockTile(int row, int column)
{
    TileRecord* record = tileAt(row, column);
    if (ReadManyWriteOneLock* lock = lockOf(record))
        lock->writeLock();
    return record;
}

void TileGrid::readUnlockTile(TileRecord* record)
{
    // Unlocks through the record and not the position, so the lock given back is the one taken
    // even if the grid has replaced the tile's record since.
    if (!tileLocks_ || !record)
        return;
    if (ReadManyWriteOneLock* lock = record->lock())
        lock->readUnlock();
}

void TileGrid::writeUnlockTile(int row, int column)
{
    if (!tileLocks_)
        return;
    // Looks the record up again, because writeTile may have replaced it while the tile was locked
    // and taken the new record's lock instead.
    if (ReadManyWriteOneLock* lock = tileAt(row, column)->lock())
        lock->writeUnlock();
}

void TileGrid::ensureOwnPageSet()
{
    if (!pagingSystem_->isInvalid(ownPageSet_))
        return;
    ownPageSet_ = pagingSystem_->createPageSet(rows_, columns_, bytesPerTile_);
    if (pagingSystem_->isInvalid(ownPageSet_))
        throw new TemporaryFilePagingSystemException(AsciiStringBuffer("No page set for the image's tiles"), 0);
}

void TileGrid::makePrivate(int index)
{
    // The shared pixels are not carried over to the new page, so the caller must go on to write
    // the whole tile.
    TileRecord* shared = recordAt(index);
    ensureOwnPageSet();
    // This happens when a private tile was shared by a later copy: grid A wrote tile 5, B was
    // copied from A, and A writes tile 5 again. A second page set leaves the page that B reads
    // untouched.
    if (shared->pagingSystem() == pagingSystem_ && shared->pageSet() == ownPageSet_) {
        // A page set holds one page per tile position.
        ownPageSet_ = pagingSystem_->invalidPage();
        ensureOwnPageSet();
    }
    int row = 0, column = 0;
    shared->position(row, column);
    TileRecord* record = newTileRecord();
    record->initialise(row, column);
    record->bind(pagingSystem_, ownPageSet_, pagingSystem_->addPageReference(ownPageSet_, row, column));
    record->setBlank(false);
    // The slot is switched before letGo, which may free the shared record; in the other order the
    // table could name a freed one.
    setHeld(index, record);
    // The other grids keep the shared record; should they all have let go
    // of it meanwhile, it goes now.
    origin_->letGo(index, shared);
}

void TileGrid::rebindToOwnPageSet(TileRecord* record)
{
    int row = 0, column = 0;
    record->position(row, column);
    // The old page is released unread, so a caller that still needs its contents must have read
    // them before. The record itself stays, and grids that share it follow to the new page.
    if (PagingSystemInterface* old = record->pagingSystem())
        old->releasePage(record->pageSet(), record->page());
    ensureOwnPageSet();
    record->bind(pagingSystem_, ownPageSet_, pagingSystem_->addPageReference(ownPageSet_, row, column));
}

void TileGrid::writeTile(TileRecord* record, const void* data, bool locked)
{
    // locked says that the caller holds the tile's write lock. Null data marks the tile blank and
    // writes no page.
    int row = 0, column = 0;
    record->position(row, column);
    const int index = row * columns_ + column;
    if (record->useCount() > 1) {
        const bool relock = locked && tileLocks_;
        // The lock belongs to the shared record, which makePrivate may free, so it is given back
        // first and the new record's lock is taken afterwards.
        if (relock && record->lock())
            record->lock()->writeUnlock();
        makePrivate(index);
        record = recordAt(index);
        if (relock)
            if (ReadManyWriteOneLock* lock = lockOf(record))
                lock->writeLock();
    }
    record->setBlank(data == nullptr);
    if (record->pagingSystem()->canWrite(record->pageSet())) {
        if (data)
            record->pagingSystem()->writePage(record->pageSet(), record->page(), data);
        return;
    }
    // The present page set takes no writes, so the record moves to the grid's own. Its old pixels
    // are not copied, since the whole tile is being replaced.
    rebindToOwnPageSet(record);
    if (data)
        pagingSystem_->writePage(record->pageSet(), record->page(), data);
}

void TileGrid::writeTileRow(int row, int column, int count, const void* data)
{
    writeRun(row * columns_ + column, 1, count, data);
}

void TileGrid::writeTileColumn(int row, int column, int count, const void* data)
{
    // Neighbours in a column lie columns_ apart: with 4 columns, a run of 3 from row 0, column 1
    // covers indexes 1, 5 and 9.
    writeRun(row * columns_ + column, columns_, count, data);
}

void TileGrid::writeRun(int first, int step, int count, const void* data)
{
    if (count <= 0)
        return;
    int locked = 0;
    try {
        // This pass readies the tiles in rising index order, for rows and columns alike, so that
        // two crossing runs take their common locks in the same order. The pages are written in a
        // second pass.
        for (; locked < count; ++locked) {
            const int index = first + locked * step;
            // Made private before locking, so that the lock taken belongs to the record that will
            // be written.
            if (recordAt(index)->useCount() > 1)
                makePrivate(index);
            TileRecord* record = recordAt(index);
            if (ReadManyWriteOneLock* lock = lockOf(record))
                lock->writeLock();
            record->setBlank(false);
            if (!record->pagingSystem()->canWrite(record->pageSet()))
                rebindToOwnPageSet(record);
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        PageIdentifier pages[64];
        for (int i = 0; i < count;) {
            TileRecord* head = recordAt(first + i * step);
            int length = 1;
            // One writePages call covers a single paging system and page set, and pages has room
            // for 64, so the run is cut where either changes or the room ends: 150 tiles in one
            // set go as 64, 64 and 22.
            while (i + length < count && length < 64) {
                TileRecord* next = recordAt(first + (i + length) * step);
                if (next->pagingSystem() != head->pagingSystem() || next->pageSet() != head->pageSet())
                    break;
                ++length;
            }
            for (int k = 0; k < length; ++k)
                pages[k] = recordAt(first + (i + k) * step)->page();
            // data holds the tiles one after another in run order, bytesPerTile_ apart; the 64-bit
            // product keeps the offset of a long run from overflowing.
            head->pagingSystem()->writePages(head->pageSet(), pages, length,
                                             const_cast<unsigned char*>(bytes) + std::int64_t(i) * bytesPerTile_);
            i += length;
        }
    } catch (...) {
        for (int k = 0; k < locked; ++k)
            if (tileLocks_)
                if (ReadManyWriteOneLock* lock = recordAt(first + k * step)->lock())
                    lock->writeUnlock();
        throw;
    }
    for (int k = 0; k < count; ++k)
        if (tileLocks_)
            if (ReadManyWriteOneLock* lock = recordAt(first + k * step)->lock())
                lock->writeUnlock();
}

void TileGrid::detachFromFile()
{
    // Tiles constructed on the session's own paging system have nothing to be detached from.
    if (!origin_ || !constructionSystem_ || constructionSystem_ == pagingSystem_)
        return;
    IMBRASession* session = theSession();
    ProgressCallbackInterface* progress = session->progressCallback();
    DelayLoadPageSystem* delayLoad = dynamic_cast<DelayLoadPageSystem*>(constructionSystem_);
    void* scratch = session->allocate(std::size_t(bytesPerTile_));
    if (!scratch)
        throw std::bad_alloc();
    try {
        for (int i = 0; i < count_; ++i) {
            TileRecord* record = recordAt(i);
            // A tile bound to another system, such as one made private earlier, needs no move.
            if (record->pagingSystem() != constructionSystem_)
                continue;
            if (progress && delayLoad)
                progress->reportProgress(i, count_);
            // takePage reports a page in the wrapped system and the record is bound straight to
            // it, so this tile takes no page in the grid's own set.
            if (delayLoad && delayLoad->canWrite(record->pageSet())) {
                TileWriteLock hold(lockOf(record));
                PageIdentifier wrappedPage;
                const PageIdentifier pageSet = record->pageSet();
                const PageIdentifier wrappedSet = delayLoad->wrappedPageSet(pageSet);
                delayLoad->takePage(pageSet, record->page(), scratch, wrappedPage);
                record->bind(delayLoad->wrappedSystem(), wrappedSet, wrappedPage);
                continue;
            }
            TileWriteLock hold(lockOf(record));
            // Read before rebinding, because rebindToOwnPageSet releases the page the pixels come
            // from.
            record->pagingSystem()->readPage(record->pageSet(), record->page(), scratch);
            record->setBlank(false);
            rebindToOwnPageSet(record);
            pagingSystem_->writePage(record->pageSet(), record->page(), scratch);
        }
    } catch (...) {
        session->free(scratch);
        throw;
    }
    session->free(scratch);
}

void TileGrid::destroy()
{
    if (origin_) {
        // The grid's own records go first, but held_ keeps its entries until leave has run: leave
        // needs them to tell which origin records this grid holds only through the origin. Cleared
        // earlier, it would give up uses the grid no longer has.
        std::vector<std::pair<int, TileRecord*>> held;
        held_.forEach([&](std::int64_t index, const std::atomic<TileRecord*>& slot) {
            if (TileRecord* record = slot.load(std::memory_order_acquire))
                held.emplace_back(int(index), record);
        });
        for (const auto& [index, record] : held)
            origin_->letGo(index, record);
        // Deleting the origin releases the construction page set, which therefore comes after the
        // pages of the records let go above.
        if (origin_->leave(held_))
            delete origin_;
        origin_ = nullptr;
    }
    held_.clear();
    delete lock_;
    lock_ = nullptr;
    // With the pointers above null as well, a second call, such as the destructor's after an
    // explicit destroy, finds nothing left to give back.
    count_ = rows_ = columns_ = 0;
}

} // namespace Imbra
