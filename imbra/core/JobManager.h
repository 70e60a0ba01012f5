#ifndef IMBRA_CORE_JOBMANAGER_H
#define IMBRA_CORE_JOBMANAGER_H

#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IndexedPointerList.h"
#include "imbra/core/Locks.h"
#include "imbra/core/PagedTable.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

namespace Imbra {

class FileIOTicket;
class RunTimeInterface;
class TileHeap;

// Identifiers of page sets (table index, 0) and pages (row, column). The
// invalid identifier has both halves -1.
struct PageIdentifier {
    std::int32_t first = -1;
    std::int32_t second = -1;
    bool operator==(const PageIdentifier& o) const { return first == o.first && second == o.second; }
    bool operator!=(const PageIdentifier& o) const { return !(*this == o); }
};

// Where tiles live. Failed page I/O and rows that cannot be stored throw
// TemporaryFilePagingSystemException. A page set goes once its last page
// reference is released, unless it is held: an image whose tile records are
// made as its tiles are used holds its page set, so that later tiles can
// still take references in it.
class PagingSystemInterface {
public:
    virtual ~PagingSystemInterface() = default;
    virtual bool canWrite(PageIdentifier pageSet) = 0;
    virtual PageIdentifier invalidPage() = 0;
    virtual bool isInvalid(PageIdentifier identifier) = 0;
    virtual PageIdentifier createPageSet(int rows, int columns, int bytesPerPage) = 0;
    virtual PageIdentifier addPageReference(PageIdentifier pageSet, int row, int column) = 0;
    virtual void releasePage(PageIdentifier pageSet, PageIdentifier page) = 0;
    virtual void readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer) = 0;
    // Page i of the request is read to buffer + i * bytes per page.
    virtual void readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer) = 0;
    virtual void writePage(PageIdentifier pageSet, PageIdentifier page, const void* buffer) = 0;
    virtual void writePages(PageIdentifier pageSet, const PageIdentifier* pages, int count, void* buffer) = 0;
    virtual void holdPageSet(PageIdentifier pageSet) = 0;
    // Lets a hold go; a page set with neither holds nor references goes.
    virtual void releasePageSet(PageIdentifier pageSet) = 0;
};

// The host's optional supplier of further page files: answers 1 when it
// filled in a file and its size.
class PageFileRequestHandlerInterface {
public:
    virtual ~PageFileRequestHandlerInterface() = default;
    virtual int requestPageFile(std::int64_t bytesNeeded, FileSpecifier& file, std::int64_t& size) = 0;
};

class TemporaryFilePagingSystemInterface : public PagingSystemInterface {
public:
    // A size of 0 takes three quarters of the volume's free space. False when
    // the file could not be made (it then offers no room).
    virtual bool addPageFile(const FileSpecifier& file, std::int64_t size, int& index) = 0;
    virtual bool setPageFileSize(int index, std::int64_t size) = 0;
    virtual PageFileRequestHandlerInterface* setPageFileRequestHandler(PageFileRequestHandlerInterface* handler) = 0;
};

class Job;

// What a job was last granted.
struct JobGrant {
    int units = 0;
    int unitBytes = 0;
    void* memory = nullptr;
};

// Lends tile memory to jobs in whole blocks of the tile heap, within a budget.
class JobManager {
public:
    virtual ~JobManager() = default;
    // Replaces the heap by one of `kilobytes` (0: this machine's default
    // budget); answers its total blocks.
    virtual int setMemorySize(int kilobytes) = 0;
    virtual std::int64_t memorySize() = 0;
    virtual void addJob(Job& job) = 0;
    virtual void removeJob(Job& job) = 0;
    // Grants the job memory for some units (Job::grant), waiting when none
    // is to be had.
    virtual void requestMemory(Job& job) = 0;
    virtual void releaseMemory(Job& job) = 0;
};

// A unit of work that borrows tile memory: tile decomposers and composers.
// The derived job registers itself (JobManager::addJob) once it can answer
// shape(), and asks for memory before it touches any.
class Job {
public:
    explicit Job(JobManager* manager) : manager_(manager) {}
    // A job still registered leaves its manager.
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Bytes of one unit of work (one tile).
    virtual int unitBytes() = 0;
    // (band count, units per band).
    virtual std::pair<int, int> shape() = 0;
    // True for jobs that go bottom-up or right to left.
    virtual bool isReversed() = 0;
    // The current line and the line count.
    virtual std::pair<int, int> rowRange() = 0;

    JobGrant requestMemory();
    void releaseMemory();
    void grant(int units, void* memory);
    const JobGrant& currentGrant() const { return grant_; }
    int key() const { return key_; }
    void setKey(int key) { key_ = key; }
    JobManager* manager() const { return manager_; }

private:
    JobManager* manager_;
    JobGrant grant_;
    int key_ = -1;
};

// One page file: extents of a temporary file handed out first fit.
class TemporaryPageFile {
public:
    // Without room on the volume for `size` bytes, or when the file cannot
    // be made, the page file offers no room at all.
    TemporaryPageFile(RunTimeInterface& runTime, const FileSpecifier& file, std::int64_t size);
    ~TemporaryPageFile();
    TemporaryPageFile(const TemporaryPageFile&) = delete;
    TemporaryPageFile& operator=(const TemporaryPageFile&) = delete;

    bool hasFile() const { return file_ != -1; }
    // The slot of a new extent of `bytes` bytes, or -1 when none is long enough.
    int allocate(std::int64_t bytes);
    void free(int slot);
    std::int64_t offsetOf(int slot);
    FileIOTicket* read(void* buffer, std::size_t bytes, std::int64_t offset);
    FileIOTicket* write(const void* buffer, std::size_t bytes, std::int64_t offset);

    struct Extent {
        std::int64_t offset;
        std::int64_t length;
    };
    // The free extents in offset order.
    std::vector<Extent> freeExtents();

private:
    RunTimeInterface& runTime_;
    Light_Mutex lock_;
    std::list<Extent> allocated_;
    std::list<Extent> free_;
    std::vector<Extent*> slots_;
    int freeSlots_ = 0;
    int lastFreedSlot_ = -1;
    int file_ = -1;
    std::int64_t fileEnd_ = 0;
};

// The paging system over temporary page files and the job manager, in one
// object because reads and writes recognise the job that owns a buffer and
// read ahead or write behind for it.
class TemporaryPagingAndJobManager : public TemporaryFilePagingSystemInterface, public JobManager {
public:
    explicit TemporaryPagingAndJobManager(RunTimeInterface& runTime);
    ~TemporaryPagingAndJobManager() override;
    TemporaryPagingAndJobManager(const TemporaryPagingAndJobManager&) = delete;
    TemporaryPagingAndJobManager& operator=(const TemporaryPagingAndJobManager&) = delete;

    bool canWrite(PageIdentifier pageSet) override;
    PageIdentifier invalidPage() override { return PageIdentifier{}; }
    bool isInvalid(PageIdentifier identifier) override { return (identifier.first & identifier.second) == -1; }
    PageIdentifier createPageSet(int rows, int columns, int bytesPerPage) override;
    PageIdentifier addPageReference(PageIdentifier pageSet, int row, int column) override;
    void releasePage(PageIdentifier pageSet, PageIdentifier page) override;
    void readPage(PageIdentifier pageSet, PageIdentifier page, void* buffer) override;
    void readPages(PageIdentifier pageSet, int count, const PageIdentifier* pages, void* buffer) override;
    void writePage(PageIdentifier pageSet, PageIdentifier page, const void* buffer) override;
    void writePages(PageIdentifier pageSet, const PageIdentifier* pages, int count, void* buffer) override;
    void holdPageSet(PageIdentifier pageSet) override;
    void releasePageSet(PageIdentifier pageSet) override;

    bool addPageFile(const FileSpecifier& file, std::int64_t size, int& index) override;
    bool setPageFileSize(int index, std::int64_t size) override { return false; }
    PageFileRequestHandlerInterface* setPageFileRequestHandler(PageFileRequestHandlerInterface* handler) override;

    int setMemorySize(int kilobytes) override;
    std::int64_t memorySize() override;
    void addJob(Job& job) override;
    void removeJob(Job& job) override;
    void requestMemory(Job& job) override;
    void releaseMemory(Job& job) override;

    // The page file at an index (null outside the array).
    TemporaryPageFile* pageFile(int index);
    // True when the row of the page set has its extent in a page file.
    bool isRowStored(PageIdentifier pageSet, int row);

private:
    struct PageRun {
        int row = -1;
        int firstColumn = 0;
        int length = 0;
        int pageFile = -1;
        PageIdentifier pageSet;
        FileIOTicket* ticket = nullptr;
    };
    struct JobRecord;
    // A row's first page is its row times the set's columns.
    struct RowEntry {
        int references = 0;
        int extent = -1;
        int pageFile = -1;
        bool stored = false;
    };
    struct PageSetEntry {
        int rows = -1; // -1 marks a free entry
        int columns = 0;
        int bytesPerPage = 0;
        int holds = 0;
        int referencedRows = 0; // rows whose reference count is above 0
        // Rows that were referenced or stored; the others are as new.
        PagedTable<RowEntry> rowEntries;
    };
    // Where one stored row lives, read under the page-set lock.
    struct RowPlace {
        bool stored = false;
        int pageFile = -1;
        std::int64_t offset = 0;
        int columns = 0;
        int bytesPerPage = 0;
    };
    class TicketBatch;

    PageSetEntry* entryOf(PageIdentifier pageSet);
    // Frees the rows' extents and the entry, once nothing holds or
    // references the set.
    void freeIfUnused(PageSetEntry& entry);
    RowPlace placeOf(PageIdentifier pageSet, int row);
    RowPlace storeRow(PageIdentifier pageSet, int row);
    JobRecord* recordOf(Job& job);
    JobRecord* recordWithMemory(const void* memory);
    std::uint32_t blocksFor(std::int64_t units, int unitBytes);
    std::int64_t unitsInFreeBlocks(int unitBytes);
    bool othersCanFreeMemory(const JobRecord* asking);
    void* allocateRegion(std::int64_t bytes, bool anyway);
    void freeRegion(void*& region);
    void memoryChanged();
    void finish(FileIOTicket*& ticket, bool& failed);
    bool readAheadHit(JobRecord& record, PageIdentifier pageSet, int row, int firstColumn, int length,
                      void* buffer, int bytesPerPage, bool& failed);
    void dropReadAhead(JobRecord& record, bool& failed);

    RunTimeInterface& runTime_;
    PageFileRequestHandlerInterface* requestHandler_ = nullptr;
    std::vector<TemporaryPageFile*> pageFiles_;
    std::vector<PageSetEntry> pageSets_;
    TileHeap* heap_ = nullptr;
    std::atomic<std::uint32_t> heapTotalBlocks_{0};
    int jobCount_ = 0;
    // Job records; the job's key is its index. Its lock (re-entrant)
    // serialises everything that touches records: jobs, grants and the
    // multi-page transfers. Lock order: job list, then memory or page sets,
    // then a page file.
    IndexedPointerList jobs_;
    Light_Mutex* jobListLock_;
    Light_Mutex* memoryLock_;
    Light_Mutex* pageSetLock_;
    // Every job removal or freed grant bumps the generation; a job waiting
    // for memory sleeps until it changes.
    std::mutex memoryWaitMutex_;
    std::condition_variable memoryFreed_;
    std::uint64_t memoryGeneration_ = 0;
};

// Makes the paging and job manager on the run time; the paging faces are
// reached by dynamic cast.
JobManager* newTemporaryPagingAndJobManager(RunTimeInterface& runTime);

} // namespace Imbra

#endif
