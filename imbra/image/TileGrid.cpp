#include "imbra/image/TileGrid.h"

#include <algorithm>
#include <atomic>
#include <new>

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

std::atomic<FixedBlockAllocatorInterface*> tileAllocator{nullptr};

[[noreturn]] void constructionFailure(int code)
{
    throw new ImageConstructionException(AsciiStringBuffer("TiledImage::construct"), code);
}

// Holds the tile's write lock and lets it go on every way out.
class TileWriteLock {
public:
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
    if (isBlank() || !system_)
        return false;
    system_->readPage(pageSet_, page_, buffer.data());
    return true;
}

TileRecord* newTileRecord()
{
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
    delete record->lock();
    record->setLock(nullptr);
    record->~TileRecord();
    void* block = record;
    if (FixedBlockAllocatorInterface* allocator = tileAllocator.load(std::memory_order_acquire))
        allocator->free(block);
}

void TileAllocatorCleanup::cleanup()
{
    delete tileAllocator.exchange(nullptr, std::memory_order_acq_rel);
}

// ------------------------------------------------------------ the grid

TileGrid::TileGrid()
    : tiles_(nullptr), tileSize_(DataModel::TileChosenByImage), bytesPerTile_(0), count_(0), rows_(0),
      columns_(0), pagingSystem_(nullptr), constructionSystem_(nullptr), lock_(nullptr), tileLocks_(true)
{
}

TileGrid::~TileGrid() { destroy(); }

void TileGrid::checkTileCount(const Size& size, int tileSize)
{
    int edge = 0, unused = 0;
    tileSizePixels(tileSize, edge, unused);
    if (edge <= 0 || size.width < 1 || size.height < 1)
        constructionFailure(2);
    const std::int64_t rows = (std::int64_t(size.height) + edge - 1) / edge;
    const std::int64_t columns = (std::int64_t(size.width) + edge - 1) / edge;
    const std::int64_t tiles = rows * columns;
    if (tiles > MaximumTiles)
        constructionFailure(2);
    // The records and their pointers must fit in the tile-memory budget
    // (when one is set), so a file header cannot make us allocate them
    // without bound.
    const std::int64_t budgetBytes = theSession()->memorySize() * 1024;
    const std::int64_t recordBytes = tiles * std::int64_t(sizeof(TileRecord) + sizeof(TileRecord*));
    if (budgetBytes > 0 && recordBytes > budgetBytes)
        constructionFailure(2);
}

void TileGrid::setDimensions(const Size& size, int tileSize, int dataType)
{
    checkTileCount(size, tileSize);
    int edge = 0, unused = 0;
    tileSizePixels(tileSize, edge, unused);
    tileSize_ = tileSize;
    bytesPerTile_ = rowBytes(edge, dataType) * edge;
    rows_ = (size.height + edge - 1) / edge;
    columns_ = (size.width + edge - 1) / edge;
    count_ = rows_ * columns_;
}

void TileGrid::allocateTiles()
{
    IMBRASession* session = theSession();
    void* memory = session->allocate(sizeof(TileRecord*) * std::size_t(count_));
    if (!memory)
        throw std::bad_alloc();
    tiles_ = static_cast<TileRecord**>(memory);
    std::fill(tiles_, tiles_ + count_, nullptr);
    if (!lock_)
        lock_ = session->runTime()->createMutex();
    pagingSystem_ = session->pagingSystem();
    ownPageSet_ = pagingSystem_->invalidPage();
}

void TileGrid::construct(const Size& size, int tileSize, int dataType)
{
    setDimensions(size, tileSize, dataType);
    PagingSystemInterface* system = theSession()->pagingSystem();
    const PageIdentifier pageSet = system->createPageSet(rows_, columns_, bytesPerTile_);
    if (system->isInvalid(pageSet))
        constructionFailure(5);
    constructOnPageSet(size, tileSize, dataType, system, pageSet);
    for (int i = 0; i < count_; ++i)
        tiles_[i]->setBlank(true);
}

void TileGrid::constructOnPageSet(const Size& size, int tileSize, int dataType, PagingSystemInterface* system,
                                  PageIdentifier pageSet)
{
    setDimensions(size, tileSize, dataType);
    allocateTiles();
    constructionSystem_ = system;
    constructionPageSet_ = pageSet;
    for (int row = 0; row < rows_; ++row)
        for (int column = 0; column < columns_; ++column) {
            TileRecord* record = newTileRecord();
            record->initialise(row, column);
            record->bind(system, pageSet, system->addPageReference(pageSet, row, column));
            record->setBlank(false);
            tiles_[row * columns_ + column] = record;
        }
}

void TileGrid::constructScratch(const Size& size, int tileSize, int dataType)
{
    setDimensions(size, tileSize, dataType);
    PagingSystemInterface* system = theSession()->pagingSystem();
    const PageIdentifier pageSet = system->createPageSet(rows_, columns_, bytesPerTile_);
    constructOnPageSet(size, tileSize, dataType, system, pageSet);
    for (int i = 0; i < count_; ++i)
        tiles_[i]->setBlank(true);
    ownPageSet_ = pageSet;
    tileLocks_ = false;
}

void TileGrid::copyFrom(TileGrid& source)
{
    tileSize_ = source.tileSize_;
    bytesPerTile_ = source.bytesPerTile_;
    rows_ = source.rows_;
    columns_ = source.columns_;
    count_ = source.count_;
    allocateTiles();
    for (int i = 0; i < count_; ++i) {
        const int row = i / columns_, column = i % columns_;
        TileRecord* record = source.writeLockTile(row, column);
        record->share();
        tiles_[i] = record;
        source.writeUnlockTile(row, column);
    }
    constructionSystem_ = source.constructionSystem_;
    constructionPageSet_ = source.constructionPageSet_;
}

bool TileGrid::hasSharedTiles() const
{
    for (int i = 0; i < count_; ++i)
        if (tiles_[i]->useCount() >= 2)
            return true;
    return false;
}

ReadManyWriteOneLock* TileGrid::lockOf(TileRecord* record)
{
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
    if (!tileLocks_ || !record)
        return;
    if (ReadManyWriteOneLock* lock = record->lock())
        lock->readUnlock();
}

void TileGrid::writeUnlockTile(int row, int column)
{
    if (!tileLocks_)
        return;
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
    TileRecord* shared = tiles_[index];
    ensureOwnPageSet();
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
    shared->unshare();
    tiles_[index] = record;
}

void TileGrid::rebindToOwnPageSet(TileRecord* record)
{
    int row = 0, column = 0;
    record->position(row, column);
    if (PagingSystemInterface* old = record->pagingSystem())
        old->releasePage(record->pageSet(), record->page());
    ensureOwnPageSet();
    record->bind(pagingSystem_, ownPageSet_, pagingSystem_->addPageReference(ownPageSet_, row, column));
}

void TileGrid::writeTile(TileRecord* record, const void* data, bool locked)
{
    int row = 0, column = 0;
    record->position(row, column);
    const int index = row * columns_ + column;
    if (record->useCount() > 1) {
        const bool relock = locked && tileLocks_;
        if (relock && record->lock())
            record->lock()->writeUnlock();
        makePrivate(index);
        record = tiles_[index];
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
    writeRun(row * columns_ + column, columns_, count, data);
}

void TileGrid::writeRun(int first, int step, int count, const void* data)
{
    if (count <= 0)
        return;
    int locked = 0;
    try {
        for (; locked < count; ++locked) {
            const int index = first + locked * step;
            if (tiles_[index]->useCount() > 1)
                makePrivate(index);
            TileRecord* record = tiles_[index];
            if (ReadManyWriteOneLock* lock = lockOf(record))
                lock->writeLock();
            record->setBlank(false);
            if (!record->pagingSystem()->canWrite(record->pageSet()))
                rebindToOwnPageSet(record);
        }
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        PageIdentifier pages[64];
        for (int i = 0; i < count;) {
            TileRecord* head = tiles_[first + i * step];
            int length = 1;
            while (i + length < count && length < 64) {
                TileRecord* next = tiles_[first + (i + length) * step];
                if (next->pagingSystem() != head->pagingSystem() || next->pageSet() != head->pageSet())
                    break;
                ++length;
            }
            for (int k = 0; k < length; ++k)
                pages[k] = tiles_[first + (i + k) * step]->page();
            head->pagingSystem()->writePages(head->pageSet(), pages, length,
                                             const_cast<unsigned char*>(bytes) + std::int64_t(i) * bytesPerTile_);
            i += length;
        }
    } catch (...) {
        for (int k = 0; k < locked; ++k)
            if (tileLocks_)
                if (ReadManyWriteOneLock* lock = tiles_[first + k * step]->lock())
                    lock->writeUnlock();
        throw;
    }
    for (int k = 0; k < count; ++k)
        if (tileLocks_)
            if (ReadManyWriteOneLock* lock = tiles_[first + k * step]->lock())
                lock->writeUnlock();
}

void TileGrid::detachFromFile()
{
    if (!tiles_ || !constructionSystem_ || constructionSystem_ == pagingSystem_)
        return;
    IMBRASession* session = theSession();
    ProgressCallbackInterface* progress = session->progressCallback();
    DelayLoadPageSystem* delayLoad = dynamic_cast<DelayLoadPageSystem*>(constructionSystem_);
    void* scratch = session->allocate(std::size_t(bytesPerTile_));
    if (!scratch)
        throw std::bad_alloc();
    try {
        for (int i = 0; i < count_; ++i) {
            TileRecord* record = tiles_[i];
            if (record->pagingSystem() != constructionSystem_)
                continue;
            if (progress && delayLoad)
                progress->reportProgress(i, count_);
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
    if (tiles_) {
        for (int i = 0; i < count_; ++i) {
            TileRecord* record = tiles_[i];
            if (!record)
                continue;
            record->unshare();
            if (record->useCount() == 0) {
                if (PagingSystemInterface* system = record->pagingSystem())
                    system->releasePage(record->pageSet(), record->page());
                freeTileRecord(record);
            }
        }
        theSession()->free(tiles_);
        tiles_ = nullptr;
    }
    delete lock_;
    lock_ = nullptr;
    count_ = rows_ = columns_ = 0;
}

} // namespace Imbra
