#ifndef IMBRA_CORE_POSIXRUNTIME_H
#define IMBRA_CORE_POSIXRUNTIME_H

#include "imbra/core/Locks.h"
#include "imbra/core/MemoryAllocator.h"
#include "imbra/core/RunTimeInterface.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace Imbra {

class PosixRunTime;

// One ticket slot of the run time.
class PosixFileIOTicket : public FileIOTicket {
public:
    void* buffer() override { return buffer_; }
    bool wait(int milliseconds) override;
    using FileIOTicket::wait;
    int status() override { return status_.load(); }
    bool isIdle() override { return idle_.load() != 0; }

private:
    friend class PosixRunTime;
    bool inUse_ = false;
    void* buffer_ = nullptr;
    std::int64_t offset_ = 0;
    PosixEvent event_;
    std::atomic<int> status_{0};
    std::atomic<int> idle_{1};
};

// The run time over open/pread/pwrite, statvfs and sysinfo. Reads and
// writes complete inside the call; their tickets keep the usual protocol
// (wait, then release). Failed operations (no free slot within the wait
// limit, unknown file, I/O error, short transfer) answer one shared idle
// ticket with status 0 that needs no release.
class PosixRunTime : public RunTimeInterface {
public:
    static constexpr int ticketCount = 200;
    static constexpr int defaultTicketWaitMilliseconds = 30000;

    // A caller that finds every ticket in use waits for a release, at most
    // `ticketWaitMilliseconds`.
    explicit PosixRunTime(int ticketWaitMilliseconds = defaultTicketWaitMilliseconds);
    ~PosixRunTime() override;
    PosixRunTime(const PosixRunTime&) = delete;
    PosixRunTime& operator=(const PosixRunTime&) = delete;

    double hypot(double x, double y) override;
    ReadManyWriteOneLock* createReadWriteLock() override;
    Light_Mutex* createMutex() override;
    Event* createEvent() override;
    bool memoryStatus(std::uint32_t& totalKilobytes, std::uint32_t& availableKilobytes) override;
    TileHeap* createTileHeap(std::uint32_t blockKilobytes, std::uint32_t blockCount) override;
    std::int64_t freeDiskSpace(const StringBuffer& path) override;

    int openFileForRead(const FileSpecifier* file) override;
    int createNewFile(const FileSpecifier* file) override;
    int createTemporaryFile(const FileSpecifier* file) override;
    std::int64_t setFileSize(int file, std::int64_t size) override;
    void closeFile(int file) override;

    FileIOTicket* readAsync(void* buffer, std::size_t bytes, std::int64_t offset, int file) override;
    FileIOTicket* writeAsync(const void* buffer, std::size_t bytes, std::int64_t offset, int file) override;
    void releaseTicket(FileIOTicket* ticket) override;

    void convertString(const StringBuffer& source, StringBuffer& destination,
                       StringBuffer::CharacterType target) override;
    void toUtf16(const StringBuffer& source, StringBuffer& destination) override;
    int multibyteLength(const char* text) override;
    void reportAssertion(const char* expression, const char* file, int line) override;

    void loggingHook1(int) override {}
    int loggingHook2(int, int) override { return 0; }
    int loggingHook3(int) override { return 0; }
    void loggingHook4(int, int, int, int) override {}
    bool isLoggingEnabled() override;

    MemoryAllocatorInterface* objectAllocator() override { return &objectAllocator_; }
    MemoryAllocatorInterface* largeAllocator() override { return &largeAllocator_; }
    FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() override { return &heapCreator_; }

    // Free bytes as a volume of the given file-system type can use them in
    // one file (FAT volumes cannot hold files of 4 GB).
    static std::int64_t usableFreeSpace(long fileSystemType, std::int64_t freeBytes);

private:
    struct FileNode {
        int identifier;
        int descriptor;
    };

    int openWith(const FileSpecifier* file, int flags, bool unlinkAtOnce);
    int addFile(int descriptor);
    int descriptorOf(int file);
    PosixFileIOTicket* takeTicket(void* buffer, std::int64_t offset);
    void freeTicket(PosixFileIOTicket* ticket);
    FileIOTicket* transfer(void* buffer, std::size_t bytes, std::int64_t offset, int file, bool write);

    PosixFileIOTicket tickets_[ticketCount];
    PosixFileIOTicket failedTicket_;
    std::mutex ticketMutex_;
    std::condition_variable ticketReleased_;
    int ticketWaitMilliseconds_;

    Light_Mutex tableLock_;
    std::list<FileNode> openFiles_;      // most recently opened first
    std::vector<int> recycledIdentifiers_; // most recently closed last
    int lastIdentifier_ = 0;

    DefaultFixedBlockHeapCreator heapCreator_;
    DefaultLargeMemoryAllocator largeAllocator_;
    DefaultMemoryAllocator objectAllocator_;
};

// Makes the run time; null when memory runs out.
RunTimeInterface* newPosixRunTime();

} // namespace Imbra

#endif
