#ifndef IMBRA_CORE_RUNTIMEINTERFACE_H
#define IMBRA_CORE_RUNTIMEINTERFACE_H

#include "imbra/core/StringBuffer.h"

#include <cstddef>
#include <cstdint>

class Light_Mutex;

namespace Imbra {

class Event;
class FileSpecifier;
class FixedBlockHeapCreatorInterface;
class MemoryAllocatorInterface;
class ReadManyWriteOneLock;
class TileHeap;

// The handle of one asynchronous read or write.
//   status 0: no operation, or the operation failed (could not start, an I/O
//             error, or fewer bytes than asked for); 1: completed; 2: pending.
//   idle:     false from the start of an operation until the ticket is
//             released; true for a free ticket and for an operation that
//             failed, which is therefore never waited for.
class FileIOTicket {
public:
    virtual ~FileIOTicket() = default;
    virtual void* buffer() = 0;
    // True when the operation completed within the limit (milliseconds, -1
    // without limit).
    virtual bool wait(int milliseconds) = 0;
    bool wait() { return wait(-1); }
    virtual int status() = 0;
    virtual bool isIdle() = 0;
};

// The library's only door to the operating system.
class RunTimeInterface {
public:
    virtual ~RunTimeInterface() = default;

    virtual double hypot(double x, double y) = 0;
    virtual ReadManyWriteOneLock* createReadWriteLock() = 0;
    virtual Light_Mutex* createMutex() = 0;
    // A manual-reset event, not signalled.
    virtual Event* createEvent() = 0;
    // Total and available physical memory in KB.
    virtual bool memoryStatus(std::uint32_t& totalKilobytes, std::uint32_t& availableKilobytes) = 0;
    virtual TileHeap* createTileHeap(std::uint32_t blockKilobytes, std::uint32_t blockCount) = 0;
    // Free bytes on the volume holding the path.
    virtual std::int64_t freeDiskSpace(const StringBuffer& path) = 0;

    // File identifiers, or -1. Only plain-file specifiers (type 0) with a
    // path are opened.
    virtual int openFileForRead(const FileSpecifier* file) = 0;
    virtual int createNewFile(const FileSpecifier* file) = 0;
    // Read-write, private to this process and gone once it is closed.
    virtual int createTemporaryFile(const FileSpecifier* file) = 0;
    // Moves the end of the file; answers the file's size afterwards, or -1
    // for an identifier that names no open file.
    virtual std::int64_t setFileSize(int file, std::int64_t size) = 0;
    virtual void closeFile(int file) = 0;

    // Never null; a failed operation answers an idle ticket with status 0.
    virtual FileIOTicket* readAsync(void* buffer, std::size_t bytes, std::int64_t offset, int file) = 0;
    virtual FileIOTicket* writeAsync(const void* buffer, std::size_t bytes, std::int64_t offset, int file) = 0;
    virtual void releaseTicket(FileIOTicket* ticket) = 0;

    virtual void convertString(const StringBuffer& source, StringBuffer& destination,
                               StringBuffer::CharacterType target) = 0;
    // Copies UTF-16 text as it is, converts anything else to UTF-16.
    virtual void toUtf16(const StringBuffer& source, StringBuffer& destination) = 0;
    // Bytes of the text in the thread's multibyte encoding, terminator included.
    virtual int multibyteLength(const char* text) = 0;
    virtual void reportAssertion(const char* expression, const char* file, int line) = 0;

    virtual void loggingHook1(int) = 0;
    virtual int loggingHook2(int, int) = 0;
    virtual int loggingHook3(int) = 0;
    virtual void loggingHook4(int, int, int, int) = 0;
    // True when the environment variable IMBRALOGGING holds exactly "1".
    virtual bool isLoggingEnabled() = 0;

    virtual MemoryAllocatorInterface* objectAllocator() = 0;
    virtual MemoryAllocatorInterface* largeAllocator() = 0;
    virtual FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() = 0;
};

} // namespace Imbra

#endif
