/*
 * Keeps pages of tile data in temporary files and shares a limited tile memory among jobs. Pages
 * belong to page sets, and a row gets file space for all its pages when it is first written. A job
 * registers, asks for memory, which may block, moves pages between that memory and the files, and
 * is removed at the end. Transfers on a job's own memory may run ahead or behind by exchanging it
 * for another region, so the job's grant tells where its memory is now. Locks nest in the order
 * job list, page sets, page file.
 */
#include "imbra/core/JobManager.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/core/RunTimeInterface.h"
#include "imbra/core/TileHeap.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace Imbra {

namespace {

// Codes of TemporaryFilePagingSystemException.
enum PagingFailure {
    PageFileNotCreated = 0,
    PageFileVolumeTooSmall = 1,
    PageTransferFailed = 2,
    NoRoomForRow = 3,
    BadPageSet = 4
};

// Throws a pointer to a new exception object, so a handler must catch the pointer type.
[[noreturn]] void fail(const char* message, int code)
{
    throw new TemporaryFilePagingSystemException(AsciiStringBuffer(message), code);
}

// A multi-page operation keeps at most this many tickets before it finishes them.
constexpr std::size_t ticketsInFlight = 100;
// A job waits this long for memory to be freed before it is granted memory
// beyond the budget: several threads that each hold memory and wait for more
// must not wait for one another without end.
constexpr auto memoryWaitLimit = std::chrono::seconds(5);
constexpr std::uint32_t heapBlockKilobytes = 16;

// Holds an owner lock; can let go of it for a while and take it again.
class HeldLock {
public:
    explicit HeldLock(Light_Mutex* lock) : lock_(lock) { lock_->lock(); }
    ~HeldLock()
    {
        if (held_)
            lock_->unlock();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    void unlock()
    {
        // Cleared so that the destructor does not unlock a second time if an exception leaves the
        // scope before relock.
        held_ = false;
        lock_->unlock();
    }
    void relock()
    {
        lock_->lock();
        held_ = true;
    }

private:
    Light_Mutex* lock_;
    bool held_ = true;
};

} // namespace

// ---------------------------------------------------------------- Job

Job::~Job()
{
    // A key of -1 means the job is no longer registered, through removeJob or the manager's
    // destructor. Without this test a job that outlives the manager would call into a deleted
    // object.
    if (manager_ && key_ != -1)
        manager_->removeJob(*this);
}

JobGrant Job::requestMemory()
{
    // The manager answers by calling grant on this job. If it has no record of the job, the value
    // returned below is the one granted last.
    manager_->requestMemory(*this);
    return grant_;
}

void Job::releaseMemory() { manager_->releaseMemory(*this); }

// Also called from readPages and writePages when they exchange the job's memory, so the address
// can change without a new request.
void Job::grant(int units, void* memory)
{
    grant_.units = units;
    grant_.memory = memory;
    grant_.unitBytes = unitBytes();
}

// ---------------------------------------------------------------- page files

TemporaryPageFile::TemporaryPageFile(RunTimeInterface& runTime, const FileSpecifier& file, std::int64_t size)
    : runTime_(runTime)
{
    // The file is made only when the volume has room for the whole size now. Otherwise there is no
    // free extent either, and allocate answers -1.
    if (size > 0 && runTime_.freeDiskSpace(file.path()) >= size)
        file_ = runTime_.createTemporaryFile(&file);
    if (file_ != -1)
        free_.push_back(Extent{0, size});
}

TemporaryPageFile::~TemporaryPageFile()
{
    if (file_ != -1)
        runTime_.closeFile(file_);
}

// Takes the first free extent that is long enough and cuts the piece from its front: 40 bytes out
// of {100, 60} give {100, 40} and leave {140, 20}. The answer is an index into slots_, which
// offsetOf turns into a file offset, or -1 when nothing fits or the size is not above 0.
int TemporaryPageFile::allocate(std::int64_t bytes)
{
    if (bytes <= 0)
        return -1;
    MutexHolder hold(&lock_);
    auto fit = std::find_if(free_.begin(), free_.end(), [bytes](const Extent& e) { return e.length >= bytes; });
    if (fit == free_.end())
        return -1;
    Extent made{fit->offset, bytes};
    if (fit->length == bytes) {
        free_.erase(fit);
    } else {
        fit->offset += bytes;
        fit->length -= bytes;
    }
    allocated_.push_back(made);
    // slots_ points into allocated_, so that container must leave its elements in place while
    // others are added and removed.
    Extent* extent = &allocated_.back();
    int slot;
    if (lastFreedSlot_ >= 0 && lastFreedSlot_ < int(slots_.size()) && !slots_[lastFreedSlot_]) {
        slot = lastFreedSlot_;
    } else {
        auto empty = std::find(slots_.begin(), slots_.end(), nullptr);
        if (empty == slots_.end()) {
            slots_.push_back(nullptr);
            // The new slot counts as free for a moment, because the decrement below serves new and
            // reused slots alike.
            ++freeSlots_;
            empty = slots_.end() - 1;
        }
        slot = int(empty - slots_.begin());
    }
    slots_[slot] = extent;
    --freeSlots_;
    // Pages of a stored row that were never written read back as zeros
    // rather than running past the end of the file.
    const std::int64_t end = made.offset + made.length;
    // When the file cannot be extended, fileEnd_ keeps its old value, so a later allocation that
    // ends beyond it tries again.
    if (end > fileEnd_ && runTime_.setFileSize(file_, end) >= end)
        fileEnd_ = end;
    return slot;
}

void TemporaryPageFile::free(int slot)
{
    MutexHolder hold(&lock_);
    if (slot < 0 || slot >= int(slots_.size()) || !slots_[slot])
        return;
    // Copied, because remove_if destroys the element the slot pointed to while its range is still
    // needed for the merge.
    const Extent extent = *slots_[slot];
    slots_[slot] = nullptr;
    ++freeSlots_;
    lastFreedSlot_ = slot;
    allocated_.remove_if([&](const Extent& e) { return e.offset == extent.offset; });

    const std::int64_t end = extent.offset + extent.length;
    // Finds the first free extent behind the released one; the extent before that is the only
    // other one that can touch it. With {0, 100} and {300, 50} free, releasing {100, 200} gives
    // the end 300, touches both and leaves the single extent {0, 350}.
    auto next = std::find_if(free_.begin(), free_.end(), [end](const Extent& e) { return e.offset >= end; });
    const bool hasPrevious = next != free_.begin();
    auto previous = hasPrevious ? std::prev(next) : free_.end();
    const bool touchesPrevious = hasPrevious && previous->offset + previous->length == extent.offset;
    const bool touchesNext = next != free_.end() && next->offset == end;
    if (touchesNext && touchesPrevious) {
        previous->length += extent.length + next->length;
        free_.erase(next);
    } else if (touchesNext) {
        next->offset = extent.offset;
        next->length += extent.length;
    } else if (touchesPrevious) {
        previous->length += extent.length;
    } else {
        // Inserting before next keeps the list sorted by offset, which the search for neighbours
        // relies on.
        free_.insert(next, extent);
    }
}

// Answers -1 for an empty or unknown slot, which placeOf takes as a row that is not stored.
std::int64_t TemporaryPageFile::offsetOf(int slot)
{
    MutexHolder hold(&lock_);
    if (slot < 0 || slot >= int(slots_.size()) || !slots_[slot])
        return -1;
    return slots_[slot]->offset;
}

// Starts the transfer without waiting for it: the buffer must stay alive until the ticket is
// finished, and the caller releases the ticket through the run time.
FileIOTicket* TemporaryPageFile::read(void* buffer, std::size_t bytes, std::int64_t offset)
{
    return runTime_.readAsync(buffer, bytes, offset, file_);
}

FileIOTicket* TemporaryPageFile::write(const void* buffer, std::size_t bytes, std::int64_t offset)
{
    return runTime_.writeAsync(buffer, bytes, offset, file_);
}

std::vector<TemporaryPageFile::Extent> TemporaryPageFile::freeExtents()
{
    MutexHolder hold(&lock_);
    return std::vector<Extent>(free_.begin(), free_.end());
}

// ---------------------------------------------------------------- manager

struct TemporaryPagingAndJobManager::JobRecord {
    // Read-ahead and write-behind apply only when the buffer given to readPages or writePages is
    // exactly this address.
    void* memory = nullptr;
    std::int64_t memoryBytes = 0;
    PageRun current;   // its ticket is the write-behind write in flight
    PageRun readAhead; // its ticket is the read-ahead read in flight
    void* region = nullptr; // the read-ahead region
    std::int64_t regionBytes = 0;
    void* spare = nullptr; // exchanged with the job's memory by write-behind
    std::int64_t spareBytes = 0;
    int unitsGranted = 0;
    int state = 1; // 1 registered, 2 holding memory, 0 removed
    // -2 means no read-ahead, -1 that it may start with the next suitable read, and 0 or more is
    // the last row to read ahead, which is the lowest one when direction is -1.
    int readAheadLimit = -2;
    int direction = 1;
    int bandCount = 0;
    int unitsPerBand = 0;
    // Null after a grant by requestMemory. Write-behind sets it to the region it gave the job, and
    // readAheadHit compares it with memory to choose between exchanging and copying.
    void* handedByWriteBehind = nullptr;
    Job* job = nullptr;
    std::uint32_t thread = 0; // the thread that last asked for memory
};

// Tickets of one multi-page operation, finished 100 at a time and at the end.
class TemporaryPagingAndJobManager::TicketBatch {
public:
    explicit TicketBatch(RunTimeInterface& runTime) : runTime_(runTime) { tickets_.reserve(ticketsInFlight); }
    // Also runs when an exception leaves a transfer method, so no transfer of the batch still uses
    // the caller's buffer afterwards.
    ~TicketBatch() { finish(); }
    void add(FileIOTicket* ticket)
    {
        tickets_.push_back(ticket);
        if (tickets_.size() >= ticketsInFlight)
            finish();
    }
    // Waits for and releases every ticket; answers false when any transfer failed.
    bool finish()
    {
        for (FileIOTicket* ticket : tickets_) {
            // Every ticket is waited for even after a failure, so none is left running. ok_ never
            // goes back to true, so a failure among the first 100 tickets is still answered by the
            // last finish.
            const bool done = ticket->isIdle() ? ticket->status() == 1 : ticket->wait();
            ok_ = ok_ && done;
            runTime_.releaseTicket(ticket);
        }
        tickets_.clear();
        return ok_;
    }

private:
    RunTimeInterface& runTime_;
    std::vector<FileIOTicket*> tickets_;
    bool ok_ = true;
};

// Makes no heap yet: setMemorySize does that, at the latest when requestMemory first needs one.
TemporaryPagingAndJobManager::TemporaryPagingAndJobManager(RunTimeInterface& runTime)
    : runTime_(runTime),
      jobListLock_(runTime.createMutex()),
      memoryLock_(runTime.createMutex()),
      pageSetLock_(runTime.createMutex())
{
    jobs_.initialise(2147483647);
    pageFiles_.reserve(5);
}

// Takes no lock, so no other thread may still be using the manager. The order matters: transfers
// end before their memory is freed and their files are closed, and the regions go back before the
// heap is deleted.
TemporaryPagingAndJobManager::~TemporaryPagingAndJobManager()
{
    for (int i = 0; i < jobs_.size(); ++i) {
        auto* record = static_cast<JobRecord*>(jobs_.at(i));
        if (!record)
            continue;
        bool failed = false;
        finish(record->current.ticket, failed);
        finish(record->readAhead.ticket, failed);
        freeRegion(record->memory);
        freeRegion(record->region);
        freeRegion(record->spare);
        record->job->setKey(-1);
        delete record;
    }
    for (TemporaryPageFile* file : pageFiles_)
        delete file;
    delete heap_;
    delete memoryLock_;
    delete pageSetLock_;
    delete jobListLock_;
    jobs_.destroy();
}

JobManager* newTemporaryPagingAndJobManager(RunTimeInterface& runTime)
{
    return new (std::nothrow) TemporaryPagingAndJobManager(runTime);
}

// ---------------------------------------------------------------- page sets

bool TemporaryPagingAndJobManager::canWrite(PageIdentifier pageSet) { return !isInvalid(pageSet); }

// Takes no file space; storeRow does that row by row. An entry with rows -1 is free and gets
// reused, so an identifier kept after its page set was freed may later name another set. Sizes of
// 0 or less and a lack of memory answer invalidPage.
PageIdentifier TemporaryPagingAndJobManager::createPageSet(int rows, int columns, int bytesPerPage)
{
    if (rows <= 0 || columns <= 0 || bytesPerPage <= 0)
        return invalidPage();
    MutexHolder hold(pageSetLock_);
    try {
        auto entry = std::find_if(pageSets_.begin(), pageSets_.end(), [](const PageSetEntry& e) { return e.rows == -1; });
        if (entry == pageSets_.end()) {
            if (pageSets_.size() == pageSets_.capacity())
                pageSets_.reserve(pageSets_.size() + 64);
            pageSets_.emplace_back();
            entry = pageSets_.end() - 1;
        }
        entry->rowEntries.reset(rows);
        entry->rows = rows;
        entry->columns = columns;
        entry->bytesPerPage = bytesPerPage;
        // A new set has neither holds nor referenced rows and still lives, because freeIfUnused
        // runs only from releasePage and releasePageSet.
        entry->holds = 0;
        entry->referencedRows = 0;
        return PageIdentifier{std::int32_t(entry - pageSets_.begin()), 0};
    } catch (const std::bad_alloc&) {
        return invalidPage();
    }
}

// Call with the page-set lock held and drop the pointer before letting go of it: creating another
// set may move the entries.
TemporaryPagingAndJobManager::PageSetEntry* TemporaryPagingAndJobManager::entryOf(PageIdentifier pageSet)
{
    const int index = pageSet.first;
    if (isInvalid(pageSet) || index < 0 || index >= int(pageSets_.size()) || pageSets_[index].rows == -1)
        return nullptr;
    return &pageSets_[index];
}

// Rows can own extents here although no row is referenced, since writing a row needs no reference.
// They go back to their page files before the entries are cleared.
void TemporaryPagingAndJobManager::freeIfUnused(PageSetEntry& entry)
{
    if (entry.referencedRows > 0 || entry.holds > 0)
        return;
    entry.rowEntries.forEach([&](std::int64_t, RowEntry& r) {
        if (r.stored)
            if (TemporaryPageFile* file = pageFile(r.pageFile))
                file->free(r.extent);
    });
    entry.rowEntries.clear();
    entry.rows = -1;
}

// References are counted per row; the column is checked and then merely returned in the
// identifier. References to pages (5, 0) and (5, 3) give row 5 a count of 2 and the set one
// referenced row.
PageIdentifier TemporaryPagingAndJobManager::addPageReference(PageIdentifier pageSet, int row, int column)
{
    MutexHolder hold(pageSetLock_);
    PageSetEntry* entry = entryOf(pageSet);
    if (!entry || row < 0 || row >= entry->rows || column < 0 || column >= entry->columns)
        return invalidPage();
    if (entry->rowEntries.at(row).references++ == 0)
        ++entry->referencedRows;
    return PageIdentifier{row, column};
}

// A row gives up its extent as a whole when its count is 0, whichever page was released last. The
// set goes too if it then has no referenced row and no hold.
void TemporaryPagingAndJobManager::releasePage(PageIdentifier pageSet, PageIdentifier page)
{
    MutexHolder hold(pageSetLock_);
    PageSetEntry* entry = entryOf(pageSet);
    if (!entry || page.first < 0 || page.first >= entry->rows)
        return;
    if (RowEntry* row = entry->rowEntries.find(page.first)) {
        if (row->references > 0 && --row->references == 0)
            --entry->referencedRows;
        if (row->references == 0 && row->stored) {
            if (TemporaryPageFile* file = pageFile(row->pageFile))
                file->free(row->extent);
            // Must go back to -1, because storeRow takes an extent of 0 or more as a place the row
            // already has.
            row->extent = -1;
            row->stored = false;
        }
    }
    freeIfUnused(*entry);
}

void TemporaryPagingAndJobManager::holdPageSet(PageIdentifier pageSet)
{
    MutexHolder hold(pageSetLock_);
    if (PageSetEntry* entry = entryOf(pageSet))
        ++entry->holds;
}

void TemporaryPagingAndJobManager::releasePageSet(PageIdentifier pageSet)
{
    MutexHolder hold(pageSetLock_);
    PageSetEntry* entry = entryOf(pageSet);
    // A release without a matching hold is ignored and does not free the set.
    if (!entry || entry->holds == 0)
        return;
    --entry->holds;
    freeIfUnused(*entry);
}

// Also called with the page-set lock already held, as in placeOf and storeRow, so that lock must
// let the same thread enter again.
TemporaryPageFile* TemporaryPagingAndJobManager::pageFile(int index)
{
    MutexHolder hold(pageSetLock_);
    return index >= 0 && index < int(pageFiles_.size()) ? pageFiles_[index] : nullptr;
}

bool TemporaryPagingAndJobManager::isRowStored(PageIdentifier pageSet, int row)
{
    return placeOf(pageSet, row).stored;
}

// Gives a copy of the row's location that stays usable after the lock is released. A row that
// exists but has no extent still gets columns and bytesPerPage filled in, with stored left false.
TemporaryPagingAndJobManager::RowPlace TemporaryPagingAndJobManager::placeOf(PageIdentifier pageSet, int row)
{
    MutexHolder hold(pageSetLock_);
    RowPlace place;
    const int index = pageSet.first;
    if (isInvalid(pageSet) || index < 0 || index >= int(pageSets_.size()))
        return place;
    const PageSetEntry& entry = pageSets_[index];
    if (entry.rows == -1 || row < 0 || row >= entry.rows)
        return place;
    const RowEntry* r = entry.rowEntries.find(row);
    place.columns = entry.columns;
    place.bytesPerPage = entry.bytesPerPage;
    if (!r || !r->stored)
        return place;
    TemporaryPageFile* file = pageFile(r->pageFile);
    place.offset = file ? file->offsetOf(r->extent) : -1;
    place.stored = place.offset >= 0;
    place.pageFile = r->pageFile;
    return place;
}

// Space is taken for the whole row, so that a page's place follows from its column alone: 64
// columns of 4096 bytes take 262144 bytes even if one page is written. A row stored already keeps
// its extent. Throws with BadPageSet or NoRoomForRow.
TemporaryPagingAndJobManager::RowPlace TemporaryPagingAndJobManager::storeRow(PageIdentifier pageSet, int row)
{
    MutexHolder hold(pageSetLock_);
    const int index = pageSet.first;
    if (isInvalid(pageSet) || index < 0 || index >= int(pageSets_.size()) || pageSets_[index].rows == -1 ||
        row < 0 || row >= pageSets_[index].rows)
        fail("No such page set or page", BadPageSet);
    {
        PageSetEntry& entry = pageSets_[index];
        RowEntry& r = entry.rowEntries.at(row);
        const std::int64_t bytes = std::int64_t(entry.bytesPerPage) * entry.columns;
        for (int f = 0; f < int(pageFiles_.size()) && !r.stored; ++f) {
            const int extent = pageFiles_[f]->allocate(bytes);
            if (extent >= 0) {
                r.pageFile = f;
                r.extent = extent;
            }
        }
        if (r.extent < 0) {
            // Ask the host once for another page file; it must hold the row.
            FileSpecifier another;
            std::int64_t size = 0;
            int added = -1;
            // Only the answer 1 counts as a file supplied. The host is called with the page-set
            // lock held, so other threads wait for their page sets until it answers.
            if (!requestHandler_ || requestHandler_->requestPageFile(bytes, another, size) != 1)
                fail("No page file has room for a row of tiles", NoRoomForRow);
            addPageFile(another, size, added);
            // A file that could not be created, or is too small for the row, shows here as a
            // failed allocation, so the answer of addPageFile is not needed.
            const int extent = pageFiles_[added]->allocate(bytes);
            if (extent < 0)
                fail("No page file has room for a row of tiles", NoRoomForRow);
            r.pageFile = added;
            r.extent = extent;
        }
        r.stored = true;
    }
    return placeOf(pageSet, row);
}

// The page file joins the list and gets an index even if no file could be created; the answer is
// then false. Size 0 takes three quarters of the free space: 1000 bytes free give 1000 - 250 =
// 750.
bool TemporaryPagingAndJobManager::addPageFile(const FileSpecifier& file, std::int64_t size, int& index)
{
    // The page-file array is guarded by the page-set lock, which row storage
    // already holds when it adds a file supplied by the host.
    MutexHolder hold(pageSetLock_);
    if (size == 0) {
        const std::int64_t free = runTime_.freeDiskSpace(file.path());
        size = free + std::int64_t(double(free) * -0.25);
    }
    auto* made = new TemporaryPageFile(runTime_, file, size);
    if (pageFiles_.size() == pageFiles_.capacity())
        pageFiles_.reserve(pageFiles_.size() + 5);
    pageFiles_.push_back(made);
    index = int(pageFiles_.size()) - 1;
    return made->hasFile(); // a page file without a file offers no room
}

PageFileRequestHandlerInterface*
TemporaryPagingAndJobManager::setPageFileRequestHandler(PageFileRequestHandlerInterface* handler)
{
    MutexHolder hold(pageSetLock_);
    PageFileRequestHandlerInterface* previous = requestHandler_;
    requestHandler_ = handler;
    return previous;
}

// ---------------------------------------------------------------- page I/O

void TemporaryPagingAndJobManager::finish(FileIOTicket*& ticket, bool& failed)
{
    if (!ticket)
        return;
    // An idle ticket tells its result through status, where 1 is success; a running one is waited
    // for. The failure flag is only ever raised, so it can gather several tickets, and clearing
    // the pointer makes a second call do nothing.
    const bool done = ticket->isIdle() ? ticket->status() == 1 : ticket->wait();
    failed = failed || !done;
    runTime_.releaseTicket(ticket);
    ticket = nullptr;
}

// Waits for the transfer. A row without an extent or a column outside the row leaves the buffer as
// it was, without an exception.
void TemporaryPagingAndJobManager::readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer)
{
    const RowPlace place = placeOf(pageSet, page.first);
    if (!place.stored || page.second < 0 || page.second >= place.columns)
        return; // a row never written holds nothing to read
    TemporaryPageFile* file = pageFile(place.pageFile);
    // With the row at offset 262144 and 4096 bytes per page, column 3 starts at 262144 + 12288 =
    // 274432.
    FileIOTicket* ticket = file->read(buffer, std::size_t(place.bytesPerPage),
                                      place.offset + std::int64_t(page.second) * place.bytesPerPage);
    bool failed = false;
    finish(ticket, failed);
    if (failed)
        fail("A page could not be read from the page file", PageTransferFailed);
}

void TemporaryPagingAndJobManager::writePage(PageIdentifier pageSet, PageIdentifier page, const void* buffer)
{
    const RowPlace place = storeRow(pageSet, page.first);
    if (page.second < 0 || page.second >= place.columns)
        fail("No such page set or page", BadPageSet);
    TemporaryPageFile* file = pageFile(place.pageFile);
    FileIOTicket* ticket = file->write(buffer, std::size_t(place.bytesPerPage),
                                       place.offset + std::int64_t(page.second) * place.bytesPerPage);
    bool failed = false;
    finish(ticket, failed);
    if (failed)
        fail("A page could not be written to the page file", PageTransferFailed);
}

// Matches the start address only, not a pointer into the middle of a job's memory. Callers hold
// the job-list lock.
TemporaryPagingAndJobManager::JobRecord* TemporaryPagingAndJobManager::recordWithMemory(const void* memory)
{
    if (!memory)
        return nullptr;
    for (int i = 0; i < jobs_.size(); ++i) {
        auto* record = static_cast<JobRecord*>(jobs_.at(i));
        if (record && record->memory == memory)
            return record;
    }
    return nullptr;
}

void TemporaryPagingAndJobManager::dropReadAhead(JobRecord& record, bool& failed)
{
    // The read in flight still fills the region, so it must end before the region is freed.
    finish(record.readAhead.ticket, failed);
    freeRegion(record.region);
    record.regionBytes = 0;
    record.readAhead = PageRun{};
}

// A read-ahead that matches the request delivers its pages: by exchanging the
// job's memory with the read-ahead region, or, while the job holds the
// region write-behind handed it, by copying them. Then the next row is read
// ahead. Answers false when the pages must be read the ordinary way.
bool TemporaryPagingAndJobManager::readAheadHit(JobRecord& record, PageIdentifier pageSet, int row,
                                                int firstColumn, int length, void* buffer, int bytesPerPage,
                                                bool& failed)
{
    const RowPlace place = placeOf(pageSet, row);
    const PageRun& ahead = record.readAhead;
    // The read-ahead counts only if it covers exactly the requested run and the row lies in the
    // same page file as when the read began.
    if (ahead.row != row || ahead.firstColumn != firstColumn || ahead.length != length || ahead.pageSet != pageSet ||
        ahead.pageFile != place.pageFile)
        return false;
    bool aheadFailed = false;
    finish(record.readAhead.ticket, aheadFailed);
    const std::int64_t bytes = std::int64_t(length) * bytesPerPage;
    if (aheadFailed || record.regionBytes < bytes) {
        bool ignored = false;
        dropReadAhead(record, ignored);
        record.readAheadLimit = -2;
        return false; // the ordinary read reports a failure of its own
    }
    if (record.memory != record.handedByWriteBehind) {
        // From here the pages are in the job's new memory and not in buffer, so the caller must
        // take the address from the job's grant. The old memory becomes the region for the next
        // read-ahead.
        std::swap(record.memory, record.region);
        std::swap(record.memoryBytes, record.regionBytes);
        // A failure of that earlier write is carried in the flag, and readPages throws for it at
        // its end.
        finish(record.current.ticket, failed); // a write-behind still in flight
        record.current = record.readAhead;
        record.current.ticket = nullptr;
        record.job->grant(record.unitsGranted, record.memory);
    } else {
        std::memcpy(buffer, record.region, std::size_t(bytes));
    }
    record.readAhead.ticket = nullptr;
    const int next = row + record.direction;
    const bool withinLimit = record.direction > 0 ? next <= record.readAheadLimit : next >= record.readAheadLimit;
    const RowPlace nextPlace = placeOf(pageSet, next);
    // The size is tested again because the exchange may have left a smaller region. A row outside
    // the page set counts as not stored, which also stops a falling read-ahead below row 0.
    if (withinLimit && nextPlace.stored && record.regionBytes >= bytes) {
        record.readAhead.row = next;
        record.readAhead.pageFile = nextPlace.pageFile;
        record.readAhead.ticket =
            pageFile(nextPlace.pageFile)
                ->read(record.region, std::size_t(bytes),
                       nextPlace.offset + std::int64_t(firstColumn) * bytesPerPage);
    } else {
        // The region is kept for now; the next readPages on the job's memory frees it.
        record.readAheadLimit = -2;
    }
    return true;
}

// Splits the request into runs of neighbouring columns in one row and reads each with one
// transfer: pages (3, 4), (3, 5), (3, 6), (4, 0) make a run of 3 and a run of 1. The job-list lock
// is held throughout, so no job loses its memory during the transfers.
void TemporaryPagingAndJobManager::readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages,
                                             void* buffer)
{
    if (count <= 0 || !pages || !buffer)
        return;
    HeldLock hold(jobListLock_);
    // Declared after the lock and so destroyed before it: pending transfers end while the lock is
    // still held, also when fail throws.
    TicketBatch batch(runTime_);
    bool failed = false;
    auto* bytesOut = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < count;) {
        const int row = pages[i].first;
        const int firstColumn = pages[i].second;
        int length = 1;
        while (i + length < count && pages[i + length].first == row && pages[i + length].second == firstColumn + length)
            ++length;
        const RowPlace place = placeOf(pageSet, row);
        if (!place.stored || firstColumn < 0 || firstColumn + length > place.columns)
            break; // pages of a row never written are not read
        const int bytesPerPage = place.bytesPerPage;
        const std::int64_t runBytes = std::int64_t(length) * bytesPerPage;

        // Read-ahead is considered only when the whole request is a single run into a job's own
        // memory.
        JobRecord* record = (i == 0 && length == count) ? recordWithMemory(buffer) : nullptr;
        bool startReadAhead = false;
        RowPlace aheadPlace;
        if (record) {
            if (record->region && record->readAheadLimit >= 0) {
                if (readAheadHit(*record, pageSet, row, firstColumn, length, buffer, bytesPerPage, failed)) {
                    i += length;
                    continue;
                }
                // After a mismatch, read-ahead may start anew only if the row three further on is
                // within the old limit. For rising rows and limit 9, a miss at row 6 sets -1 and a
                // miss at row 7 sets -2.
                const int oldLimit = record->readAheadLimit;
                dropReadAhead(*record, failed);
                const int further = row + 3 * record->direction;
                const bool roomLeft = record->direction > 0 ? further <= oldLimit : further >= oldLimit;
                record->readAheadLimit = roomLeft ? -1 : -2;
            } else if (record->region && record->readAheadLimit < 0) {
                dropReadAhead(*record, failed);
                record->readAheadLimit = -2;
            }
            // Starts when one run of at least 2 pages fills all the units granted. The limit
            // follows from the number of bands: 10 bands rising from row 4 end at 4 + 9 = 13, and
            // falling from row 13 they end at 4.
            if (record->readAheadLimit == -1 && length == record->unitsGranted && length >= 2) {
                record->readAheadLimit = row + record->direction * (record->bandCount - 1);
                const int next = row + record->direction;
                aheadPlace = placeOf(pageSet, next);
                if (aheadPlace.stored && firstColumn + length <= aheadPlace.columns) {
                    const std::int64_t regionBytes = std::int64_t(record->unitsPerBand) * bytesPerPage;
                    // Taken within the budget only. Without a region the ordinary read goes on and
                    // read-ahead stays off for this job.
                    record->region = allocateRegion(std::max(regionBytes, runBytes), false);
                    if (record->region) {
                        record->regionBytes = std::max(regionBytes, runBytes);
                        record->readAhead = record->current;
                        record->readAhead.row = next;
                        record->readAhead.firstColumn = firstColumn;
                        record->readAhead.length = length;
                        record->readAhead.pageFile = aheadPlace.pageFile;
                        record->readAhead.pageSet = pageSet;
                        // The copy brought along the ticket of current, which still belongs to the
                        // write-behind; kept here, it would be finished twice.
                        record->readAhead.ticket = nullptr;
                        startReadAhead = true;
                    }
                }
                if (!startReadAhead) {
                    record->readAhead.ticket = nullptr;
                    record->readAheadLimit = -2;
                }
            }
        }

        // The requested pages are asked for before the next row, and the read-ahead's ticket stays
        // out of the batch, so the call returns without waiting for it.
        batch.add(pageFile(place.pageFile)
                      ->read(bytesOut + std::int64_t(i) * bytesPerPage, std::size_t(runBytes),
                             place.offset + std::int64_t(firstColumn) * bytesPerPage));
        if (startReadAhead)
            record->readAhead.ticket =
                pageFile(aheadPlace.pageFile)
                    ->read(record->region, std::size_t(runBytes),
                           aheadPlace.offset + std::int64_t(firstColumn) * bytesPerPage);
        i += length;
    }
    if (!batch.finish() || failed)
        fail("Pages could not be read from the page file", PageTransferFailed);
}

// Forms runs as readPages does. A single run that covers a job's whole memory is written behind:
// the job gets the spare region, the call returns during the write, and the caller must go on with
// the address in the job's grant. A failure of that write shows only when a later call finishes
// its ticket.
void TemporaryPagingAndJobManager::writePages(PageIdentifier pageSet, const PageIdentifier* pages, int count,
                                              void* buffer)
{
    if (count <= 0 || !pages || !buffer)
        return;
    HeldLock hold(jobListLock_);
    TicketBatch batch(runTime_);
    bool failed = false;
    auto* bytesIn = static_cast<unsigned char*>(buffer);
    for (int i = 0; i < count;) {
        const int row = pages[i].first;
        const int firstColumn = pages[i].second;
        int length = 1;
        while (i + length < count && pages[i + length].first == row && pages[i + length].second == firstColumn + length)
            ++length;
        const RowPlace place = storeRow(pageSet, row);
        if (firstColumn < 0 || firstColumn + length > place.columns)
            fail("No such page set or page", BadPageSet);
        const int bytesPerPage = place.bytesPerPage;
        const std::int64_t runBytes = std::int64_t(length) * bytesPerPage;
        const std::int64_t offset = place.offset + std::int64_t(firstColumn) * bytesPerPage;
        TemporaryPageFile* file = pageFile(place.pageFile);

        JobRecord* record = (i == 0 && length == count) ? recordWithMemory(buffer) : nullptr;
        if (record) {
            // The previous write-behind still reads from the spare, so it must end before the
            // spare is freed or handed to the job.
            finish(record->current.ticket, failed);
            if (failed)
                fail("Pages could not be written to the page file", PageTransferFailed);
            // A shorter run would leave units in the job's memory that an exchange takes away from
            // it, so it is written in the ordinary way.
            if (length >= record->unitsGranted) {
                // The spare must hold everything the job's memory holds.
                if (record->spare && record->spareBytes < record->memoryBytes) {
                    freeRegion(record->spare);
                    record->spareBytes = 0;
                }
                if (!record->spare) {
                    // With 10 units of 4096 bytes per band and 49152 bytes of job memory the spare
                    // gets max(40960, 49152) = 49152 bytes.
                    const std::int64_t spareBytes =
                        std::max<std::int64_t>(std::int64_t(record->unitsPerBand) * bytesPerPage, record->memoryBytes);
                    record->spare = allocateRegion(spareBytes, false);
                    record->spareBytes = record->spare ? spareBytes : 0;
                }
                if (record->spare) {
                    std::swap(record->memory, record->spare);
                    std::swap(record->memoryBytes, record->spareBytes);
                    record->handedByWriteBehind = record->memory;
                    record->job->grant(record->unitsGranted, record->memory);
                    FileIOTicket* ticket = file->write(record->spare, std::size_t(runBytes), offset);
                    // An idle ticket without status 1 has failed at once. One that is running or
                    // has succeeded is kept for a later finish.
                    if (!ticket->isIdle() || ticket->status() == 1) {
                        record->current.row = row;
                        record->current.firstColumn = firstColumn;
                        record->current.length = length;
                        record->current.pageFile = place.pageFile;
                        record->current.pageSet = pageSet;
                        record->current.ticket = ticket;
                        return; // the job goes on in its new memory while the old is written
                    }
                    // The write could not be made: the job keeps the pages it wrote.
                    runTime_.releaseTicket(ticket);
                    std::swap(record->memory, record->spare);
                    std::swap(record->memoryBytes, record->spareBytes);
                    record->handedByWriteBehind = nullptr;
                    record->job->grant(record->unitsGranted, record->memory);
                    fail("Pages could not be written to the page file", PageTransferFailed);
                }
            }
        }
        // Also reached when the budget has no room for a spare; the call then waits for the write.
        batch.add(file->write(bytesIn + std::int64_t(i) * bytesPerPage, std::size_t(runBytes), offset));
        i += length;
    }
    if (!batch.finish() || failed)
        fail("Pages could not be written to the page file", PageTransferFailed);
}

// ---------------------------------------------------------------- memory

std::uint32_t TemporaryPagingAndJobManager::blocksFor(std::int64_t units, int unitBytes)
{
    // Rounded up: a region never holds less than the units it is granted for.
    const std::int64_t blockBytes = heap_->blockBytes();
    const std::int64_t bytes = units * std::max(unitBytes, 1);
    // 10 units of 5000 bytes in blocks of 16384 need (50000 + 16383) / 16384 = 4 blocks.
    const std::int64_t blocks = (bytes + blockBytes - 1) / blockBytes;
    return std::uint32_t(std::min<std::int64_t>(blocks, UINT32_MAX));
}

// Counts the free bytes of the whole heap, so one allocation of that many units may still fail. 3
// free blocks of 16384 bytes hold 49152 / 5000 = 9 units.
std::int64_t TemporaryPagingAndJobManager::unitsInFreeBlocks(int unitBytes)
{
    return std::int64_t(heap_->freeBlocks()) * heap_->blockBytes() / std::max(unitBytes, 1);
}

// Without the flag a null answer is an ordinary outcome: callers then do without read-ahead or
// write-behind.
void* TemporaryPagingAndJobManager::allocateRegion(std::int64_t bytes, bool anyway)
{
    if (!heap_ || bytes <= 0)
        return nullptr;
    const std::uint32_t blocks = blocksFor(bytes, 1);
    return anyway ? heap_->allocateAnyway(blocks) : heap_->allocate(blocks);
}

void TemporaryPagingAndJobManager::freeRegion(void*& region)
{
    if (region && heap_)
        heap_->free(region);
    region = nullptr;
}

// Callers let go of the job-list lock first, because a woken thread needs it to go on. The count
// changes under the mutex the waiters test it with, so a change cannot slip between their test and
// their sleep.
void TemporaryPagingAndJobManager::memoryChanged()
{
    {
        std::lock_guard<std::mutex> hold(memoryWaitMutex_);
        ++memoryGeneration_;
    }
    memoryFreed_.notify_all();
}

// Jobs last served on the calling thread do not count: that thread is about to wait and could not
// free their memory. Otherwise a thread with several jobs would wait for itself until the time
// limit.
bool TemporaryPagingAndJobManager::othersCanFreeMemory(const JobRecord* asking)
{
    const std::uint32_t self = currentThreadKey();
    for (int i = 0; i < jobs_.size(); ++i) {
        auto* record = static_cast<const JobRecord*>(jobs_.at(i));
        if (record && record != asking && record->thread != self &&
            (record->memory || record->region || record->spare))
            return true;
    }
    return false;
}

// The budget is cut down to whole blocks: 100 KB ask for 6 blocks of 16 KB, and a negative size
// counts as 0. The answer is a number of blocks, not of kilobytes.
int TemporaryPagingAndJobManager::setMemorySize(int kilobytes)
{
    HeldLock hold(jobListLock_);
    MutexHolder memory(memoryLock_);
    delete heap_;
    heap_ = runTime_.createTileHeap(heapBlockKilobytes, std::uint32_t(std::max(kilobytes, 0)) / heapBlockKilobytes);
    heapTotalBlocks_ = heap_->totalBlocks();
    return int(std::min<std::uint32_t>(heapTotalBlocks_.load(), 2147483647u));
}

std::int64_t TemporaryPagingAndJobManager::memorySize() { return std::int64_t(heapTotalBlocks_.load()) * heapBlockKilobytes; }

// The key alone is not enough, because a slot freed by one job is reused for another; the record
// must also point back to this job.
TemporaryPagingAndJobManager::JobRecord* TemporaryPagingAndJobManager::recordOf(Job& job)
{
    const int key = job.key();
    if (key < 0 || key >= jobs_.size())
        return nullptr;
    auto* record = static_cast<JobRecord*>(jobs_.at(key));
    return record && record->job == &job ? record : nullptr;
}

void TemporaryPagingAndJobManager::addJob(Job& job)
{
    auto* record = new JobRecord;
    const std::pair<int, int> shape = job.shape();
    record->bandCount = shape.first;
    record->unitsPerBand = std::max(shape.second, 1);
    // With fewer than 3 bands read-ahead stays off for the job's whole life.
    record->readAheadLimit = record->bandCount > 2 ? -1 : -2;
    record->direction = job.isReversed() ? -1 : 1;
    record->job = &job;
    record->thread = currentThreadKey();
    HeldLock hold(jobListLock_);
    job.setKey(jobs_.add(record));
    ++jobCount_;
}

// Both transfers end before the regions they use are freed. A job without a record is ignored, and
// then no waiting thread is woken.
void TemporaryPagingAndJobManager::removeJob(Job& job)
{
    {
        HeldLock hold(jobListLock_);
        JobRecord* record = recordOf(job);
        if (!record)
            return;
        jobs_.release(job.key());
        --jobCount_;
        bool failed = false;
        finish(record->current.ticket, failed);
        finish(record->readAhead.ticket, failed);
        record->state = 0;
        freeRegion(record->memory);
        freeRegion(record->region);
        freeRegion(record->spare);
        delete record;
        job.setKey(-1);
    }
    memoryChanged();
}

// A job without memory gets a full band if there is room, else a smaller share, else memory beyond
// the budget under the conditions below, else it waits and tries again. A job that holds memory
// may get a larger region, and the old content is lost then. It returns without a grant only if
// the job has no record.
void TemporaryPagingAndJobManager::requestMemory(Job& job)
{
    HeldLock hold(jobListLock_);
    JobRecord* record = recordOf(job);
    if (!record)
        return;
    // setMemorySize takes the job-list lock again, so this lock too must let the same thread enter
    // twice.
    if (!heap_)
        setMemorySize(0);
    record->thread = currentThreadKey();
    const int unitBytes = std::max(job.unitBytes(), 1);
    const int perBand = record->unitsPerBand;
    bool waitedInVain = false;

    for (;;) {
        if (record->state == 2) {
            const std::int64_t addable = unitsInFreeBlocks(unitBytes);
            const int held = record->unitsGranted;
            // Grows only if at least as many units are free as are held. With 4 held, a band of 16
            // and 6 free the target is 4 + 6 = 10; with 3 free the job keeps its region and
            // content.
            if (addable == 0 || held >= perBand || addable < held) {
                job.grant(held, record->memory);
                return;
            }
            MutexHolder memory(memoryLock_);
            const int target = int(std::min<std::int64_t>(std::int64_t(held) + addable, perBand));
            // Freed first, so that its blocks can become part of the larger region. If the target
            // does not fit, the old size is tried, then a single unit beyond the budget.
            freeRegion(record->memory);
            int units = target;
            void* region = heap_->allocate(blocksFor(target, unitBytes));
            if (!region) {
                units = held;
                region = heap_->allocate(blocksFor(held, unitBytes));
            }
            if (!region) {
                units = 1;
                region = heap_->allocateAnyway(blocksFor(1, unitBytes));
            }
            if (region) {
                record->memory = region;
                record->memoryBytes = std::int64_t(blocksFor(units, unitBytes)) * heap_->blockBytes();
                record->unitsGranted = units;
                record->handedByWriteBehind = nullptr;
                job.grant(units, region);
                return;
            }
            // Not even one unit: the job starts over as one without memory.
            record->state = 1;
            record->unitsGranted = 0;
            record->memoryBytes = 0;
            job.grant(0, nullptr);
            continue;
        }

        int units = perBand;
        void* region = heap_->allocate(blocksFor(perBand, unitBytes));
        if (!region) {
            MutexHolder memory(memoryLock_);
            const std::int64_t fit = unitsInFreeBlocks(unitBytes);
            // Beyond the budget when few jobs compete, when nobody else could
            // ever free memory for this one, or after waiting in vain.
            const bool anyway = jobCount_ <= 2 || waitedInVain || !othersCanFreeMemory(record);
            if (fit > 0) {
                // The first share below the free units is taken. A band of 40 has the shares 20,
                // 14, 10, 5 and 4, so 12 free units give 10; with 3 free none is small enough and
                // units stays at min(3, 40) = 3.
                const int choices[] = {(perBand + 1) / 2, perBand / 3 + 1, (perBand + 3) / 4, (perBand + 7) / 8,
                                       (perBand + 9) / 10};
                units = int(std::min<std::int64_t>(fit, perBand));
                for (int choice : choices)
                    if (choice < fit) {
                        units = choice;
                        break;
                    }
                region = heap_->allocate(blocksFor(units, unitBytes));
            }
            if (!region && anyway) {
                units = 2;
                region = heap_->allocateAnyway(blocksFor(units, unitBytes));
            }
        }
        if (region) {
            record->state = 2;
            record->unitsGranted = units;
            record->memory = region;
            record->memoryBytes = std::int64_t(blocksFor(units, unitBytes)) * heap_->blockBytes();
            record->handedByWriteBehind = nullptr;
            job.grant(units, region);
            return;
        }

        // Wait for a removal or a release with the job list unlocked. The
        // generation is read while the list is still locked, so a change
        // made after that is never missed.
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> wait(memoryWaitMutex_);
            seen = memoryGeneration_;
        }
        // A thread that removes a job or releases memory needs this lock, so holding it would
        // block the very change waited for.
        hold.unlock();
        {
            std::unique_lock<std::mutex> wait(memoryWaitMutex_);
            // True only if the time limit passed with no change; the next round may then go beyond
            // the budget. Any wake-up sets it back to false, so the limit starts afresh.
            waitedInVain = !memoryFreed_.wait_for(wait, memoryWaitLimit, [&] { return memoryGeneration_ != seen; });
        }
        hold.relock();
        // The job may have been removed while the list was unlocked and its record deleted, so the
        // old pointer must not be used.
        record = recordOf(job);
        if (!record)
            return;
    }
}

// Memory goes back only when it is scarce: with more than 4 units free or fewer than 3 jobs the
// job keeps its region, and the next requestMemory finds it in state 2. The read-ahead region and
// the spare stay with the record either way.
void TemporaryPagingAndJobManager::releaseMemory(Job& job)
{
    bool freed = false;
    {
        HeldLock hold(jobListLock_);
        JobRecord* record = recordOf(job);
        if (!record || record->state != 2 || !heap_)
            return;
        if (unitsInFreeBlocks(job.unitBytes()) > 4 || jobCount_ < 3)
            return;
        bool failed = false;
        finish(record->current.ticket, failed);
        freeRegion(record->memory);
        record->memoryBytes = 0;
        record->unitsGranted = 0;
        record->state = 1;
        record->handedByWriteBehind = nullptr;
        freed = true;
    }
    if (freed)
        memoryChanged();
}

} // namespace Imbra
