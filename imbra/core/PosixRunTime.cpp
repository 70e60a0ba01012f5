/*
 * Carries out the library's file, disk-space, memory, locking and logging requests with Linux
 * system calls. Opening a file puts its descriptor in a table under tableLock_ and hands out a
 * small identifier, which transfers, resizing and closing look up again. A transfer takes a ticket
 * slot, does its reading or writing inside the call, and hands back the ticket already signalled,
 * or the shared failed one. The caller then waits, which ends at once, and releases the ticket so
 * that its slot can serve another transfer. Slots have a lock of their own, ticketMutex_.
 */
#include "imbra/core/PosixRunTime.h"

#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"
#include "imbra/core/TileHeap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace Imbra {

namespace {

constexpr long fatMagic = 0x4d44;
// 4,294,967,294 bytes, just under 4 GB.
constexpr std::int64_t fatFileLimit = 0xFFFFFFFEll;
// Transient shortage of memory or buffers is retried this often, at most
// 100 ms apart.
constexpr int resourceRetries = 50;

// These errors may pass once other work gives memory or buffers back, so transfer retries them.
bool isResourceShortage(int error) { return error == EAGAIN || error == ENOMEM || error == ENOBUFS; }

} // namespace

bool PosixFileIOTicket::wait(int milliseconds)
{
    // An idle ticket has nothing pending, so the status answers without blocking: the shared
    // failed ticket has status 0 and gives false at once.
    if (isIdle())
        return status() == 1;
    if (event_.wait(milliseconds)) {
        status_ = 1;
        return true;
    }
    // A wait that runs out leaves the ticket pending and its slot taken; the caller must still
    // release it.
    status_ = 2;
    return false;
}

PosixRunTime::PosixRunTime(int ticketWaitMilliseconds) : ticketWaitMilliseconds_(ticketWaitMilliseconds) {}

PosixRunTime::~PosixRunTime()
{
    // Closes what callers left open. For temporary files, whose names are already gone, this is
    // also what gives their disk space back.
    Imbra::MutexHolder hold(&tableLock_);
    for (const FileNode& node : openFiles_)
        ::close(node.descriptor);
    openFiles_.clear();
}

double PosixRunTime::hypot(double x, double y) { return std::hypot(x, y); }

// The caller owns the new object, since no record of it is kept here. The same goes for the mutex,
// event and tile heap made below.
ReadManyWriteOneLock* PosixRunTime::createReadWriteLock() { return new PosixReadWriteLock; }

Light_Mutex* PosixRunTime::createMutex() { return new Light_Mutex; }

Event* PosixRunTime::createEvent() { return new PosixEvent; }

bool PosixRunTime::memoryStatus(std::uint32_t& totalKilobytes, std::uint32_t& availableKilobytes)
{
    struct sysinfo info{};
    if (sysinfo(&info) != 0)
        return false;
    // sysinfo counts in units of mem_unit bytes, so the products are formed in 64 bits: 2,097,152
    // units of 4,096 bytes give 8,388,608 KB.
    const std::uint64_t unit = info.mem_unit;
    const std::uint64_t total = std::uint64_t(info.totalram) * unit / 1024;
    const std::uint64_t available = (std::uint64_t(info.freeram) + info.bufferram) * unit / 1024;
    // From 4 TB up, the kilobytes no longer fit 32 bits; they are held at UINT32_MAX instead of
    // wrapping round to a small number.
    totalKilobytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
    availableKilobytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, UINT32_MAX));
    return true;
}

TileHeap* PosixRunTime::createTileHeap(std::uint32_t blockKilobytes, std::uint32_t blockCount)
{
    return new PosixHeap(blockKilobytes, blockCount);
}

std::int64_t PosixRunTime::usableFreeSpace(long fileSystemType, std::int64_t freeBytes)
{
    // With 10 GB free, a FAT volume answers 4,294,967,294 and any other type the full amount.
    if (fileSystemType == fatMagic)
        return std::min(freeBytes, fatFileLimit);
    return freeBytes;
}

std::int64_t PosixRunTime::freeDiskSpace(const StringBuffer& path)
{
    std::string where = utf8Text(path);
    // A file that does not exist yet is measured by its folder.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (where.empty())
            where = ".";
        struct statvfs volume{};
        if (statvfs(where.c_str(), &volume) == 0) {
            struct statfs kind{};
            // A type that cannot be read counts as 0, which is not the FAT value, so the space is
            // then reported without the cap.
            const long type = statfs(where.c_str(), &kind) == 0 ? static_cast<long>(kind.f_type) : 0;
            // f_bavail leaves out the blocks reserved for root and is counted in units of
            // f_frsize, not f_bsize.
            return usableFreeSpace(type, std::int64_t(volume.f_bavail) * std::int64_t(volume.f_frsize));
        }
        // Drops one level: "/data/out.img" becomes "/data", "/out.img" becomes "/" and a bare
        // "out.img" becomes ".". When that folder does not exist either, the answer is 0.
        const std::size_t slash = where.find_last_of('/');
        where = slash == std::string::npos ? std::string(".") : where.substr(0, slash == 0 ? 1 : slash);
    }
    return 0;
}

// Takes over the descriptor: it ends up in the table or, when no node can be allocated, is closed
// here, so callers have nothing to clean up on -1.
int PosixRunTime::addFile(int descriptor)
{
    Imbra::MutexHolder hold(&tableLock_);
    int identifier;
    if (!recycledIdentifiers_.empty()) {
        // The identifier closed last is reused first. Fresh ones start at 1, so 0 and -1 name no
        // file.
        identifier = recycledIdentifiers_.back();
        recycledIdentifiers_.pop_back();
    } else {
        identifier = ++lastIdentifier_;
    }
    try {
        openFiles_.push_front(FileNode{identifier, descriptor});
    } catch (const std::bad_alloc&) {
        recycledIdentifiers_.push_back(identifier);
        ::close(descriptor);
        return -1;
    }
    return identifier;
}

// The lock ends with this call, so the descriptor is good only while the file stays open: a file
// must not be closed during a transfer on it.
int PosixRunTime::descriptorOf(int file)
{
    Imbra::MutexHolder hold(&tableLock_);
    for (const FileNode& node : openFiles_)
        if (node.identifier == file)
            return node.descriptor;
    return -1;
}

int PosixRunTime::openWith(const FileSpecifier* file, int flags, bool unlinkAtOnce)
{
    if (!file || file->type() != 0 || file->path().isEmpty())
        return -1;
    const std::string path = utf8Text(file->path());
    if (path.empty())
        return -1;
    // The mode matters only when the flags hold O_CREAT. O_CLOEXEC keeps the descriptor from
    // programs started by exec.
    int descriptor;
    do
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    while (descriptor == -1 && errno == EINTR);
    if (descriptor == -1)
        return -1;
    // The data of an unlinked file lives until its last descriptor closes, so the space comes back
    // even when the process crashes.
    if (unlinkAtOnce)
        ::unlink(path.c_str());
    return addFile(descriptor);
}

int PosixRunTime::openFileForRead(const FileSpecifier* file) { return openWith(file, O_RDONLY, false); }

int PosixRunTime::createNewFile(const FileSpecifier* file)
{
    if (!file || file->type() != 0 || file->path().isEmpty())
        return -1;
    const std::string path = utf8Text(file->path());
    if (path.empty())
        return -1;
    // O_EXCL makes the call fail when the path exists, so no file is overwritten. The descriptor
    // can write but not read, so a readAsync of any bytes on it fails.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return descriptor == -1 ? -1 : addFile(descriptor);
}

int PosixRunTime::createTemporaryFile(const FileSpecifier* file)
{
    // Created exclusively and private to this user; the name is removed at
    // once so the page data never outlives the process.
    return openWith(file, O_RDWR | O_CREAT | O_EXCL, true);
}

std::int64_t PosixRunTime::setFileSize(int file, std::int64_t size)
{
    const int descriptor = descriptorOf(file);
    if (descriptor == -1 || size < 0)
        return -1;
    // Only an interruption is repeated. After another failure fstat still reports the size the
    // file really has, so callers must compare the answer with the size they asked for.
    while (ftruncate(descriptor, size) == -1 && errno == EINTR) {
    }
    struct stat info{};
    if (fstat(descriptor, &info) != 0)
        return -1;
    return info.st_size;
}

void PosixRunTime::closeFile(int file)
{
    Imbra::MutexHolder hold(&tableLock_);
    auto node = std::find_if(openFiles_.begin(), openFiles_.end(),
                             [file](const FileNode& n) { return n.identifier == file; });
    if (node == openFiles_.end())
        return;
    ::close(node->descriptor);
    // The next file opened may get this number, so a caller must forget it after closing.
    recycledIdentifiers_.push_back(node->identifier);
    openFiles_.erase(node);
}

PosixFileIOTicket* PosixRunTime::takeTicket(void* buffer, std::int64_t offset)
{
    std::unique_lock<std::mutex> hold(ticketMutex_);
    // Fixed once, before the loop, so that wake-ups that find no free slot do not stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ticketWaitMilliseconds_);
    for (;;) {
        for (PosixFileIOTicket& ticket : tickets_) {
            if (ticket.inUse_)
                continue;
            ticket.inUse_ = true;
            ticket.buffer_ = buffer;
            ticket.offset_ = offset;
            ticket.event_.set(false);
            // Pending and not idle from here on, with the event cleared of any earlier use, before
            // the slot leaves the lock.
            ticket.status_ = 2;
            ticket.idle_ = 0;
            return &ticket;
        }
        // Every slot is held: wait for a release, but never without end.
        if (ticketReleased_.wait_until(hold, deadline) == std::cv_status::timeout) {
            // A slot may have come free just as the time ran out. The mutex is held from this
            // check into the next scan, so that scan is sure to get it.
            bool anyFree = std::any_of(std::begin(tickets_), std::end(tickets_),
                                       [](const PosixFileIOTicket& t) { return !t.inUse_; });
            if (!anyFree)
                return nullptr;
        }
    }
}

void PosixRunTime::freeTicket(PosixFileIOTicket* ticket)
{
    {
        std::lock_guard<std::mutex> hold(ticketMutex_);
        ticket->event_.set(false);
        ticket->status_ = 0;
        ticket->idle_ = 1;
        ticket->buffer_ = nullptr;
        ticket->offset_ = 0;
        ticket->inUse_ = false;
    }
    // Wakes all, because two kinds of waiter share this condition: callers wanting a slot and
    // transfers pausing after a shortage. A single wake-up could go to the wrong one.
    ticketReleased_.notify_all();
}

void PosixRunTime::releaseTicket(FileIOTicket* ticket)
{
    // The address tells the slots from the shared failure ticket, which several callers may hold
    // at once and which must stay idle.
    auto* slot = static_cast<PosixFileIOTicket*>(ticket);
    if (slot < std::begin(tickets_) || slot >= std::end(tickets_))
        return; // the shared failure ticket, or none of ours
    freeTicket(slot);
}

FileIOTicket* PosixRunTime::transfer(void* buffer, std::size_t bytes, std::int64_t offset, int file, bool write)
{
    PosixFileIOTicket* ticket = takeTicket(buffer, offset);
    if (!ticket)
        return &failedTicket_;
    const int descriptor = descriptorOf(file);
    // With these three met, a transfer of 0 bytes skips the loop and succeeds.
    bool done = descriptor != -1 && buffer != nullptr && offset >= 0;
    auto* cursor = static_cast<unsigned char*>(buffer);
    std::size_t left = done ? bytes : 0;
    std::int64_t at = offset;
    int shortages = 0;
    while (left > 0) {
        // The offset goes with each call, so threads using one descriptor do not disturb each
        // other's position. A call may move less than asked: of 10,000 bytes, a first 4,096 leave
        // 5,904 to move at offset + 4,096.
        const ssize_t n = write ? ::pwrite(descriptor, cursor, left, at) : ::pread(descriptor, cursor, left, at);
        if (n > 0) {
            cursor += n;
            left -= std::size_t(n);
            at += n;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        // The count covers the whole transfer and progress does not reset it, so these pauses add
        // up to about 5 seconds before a further shortage fails the transfer.
        if (n == -1 && isResourceShortage(errno) && ++shortages <= resourceRetries) {
            // A released ticket may have given resources back: retry then,
            // or after 100 ms at the latest.
            std::unique_lock<std::mutex> hold(ticketMutex_);
            ticketReleased_.wait_for(hold, std::chrono::milliseconds(100));
            continue;
        }
        done = false; // an error, a full disk, or the end of the file before all bytes
        break;
    }
    if (!done) {
        // The slot must go back here: the caller gets the shared ticket instead, and releasing
        // that one would not free it.
        freeTicket(ticket);
        return &failedTicket_;
    }
    // The status is set before the event, so a thread woken by it finds the operation completed.
    // The ticket stays non-idle until it is released.
    ticket->status_ = 1;
    ticket->event_.set(true);
    return ticket;
}

FileIOTicket* PosixRunTime::readAsync(void* buffer, std::size_t bytes, std::int64_t offset, int file)
{
    return transfer(buffer, bytes, offset, file, false);
}

FileIOTicket* PosixRunTime::writeAsync(const void* buffer, std::size_t bytes, std::int64_t offset, int file)
{
    // Dropping const is sound because with write set the bytes are only read, by pwrite.
    return transfer(const_cast<void*>(buffer), bytes, offset, file, true);
}

void PosixRunTime::convertString(const StringBuffer& source, StringBuffer& destination,
                                 StringBuffer::CharacterType target)
{
    convertTextBuffer(source, destination, target);
}

void PosixRunTime::toUtf16(const StringBuffer& source, StringBuffer& destination)
{
    if (source.characterType() == StringBuffer::Utf16Text)
        destination.assign(source);
    else
        convertString(source, destination, StringBuffer::Utf16Text);
}

int PosixRunTime::multibyteLength(const char* text)
{
    // Every multibyte character is made of the bytes up to the terminator.
    return text ? static_cast<int>(std::strlen(text)) + 1 : 0;
}

void PosixRunTime::reportAssertion(const char* expression, const char* file, int line)
{
    // As the C library reports a failed assert(), whatever NDEBUG says.
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file ? file : "?", line, expression ? expression : "?");
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

bool PosixRunTime::isLoggingEnabled()
{
    const char* value = std::getenv("IMBRALOGGING");
    if (!value || std::strlen(value) > 256)
        return false;
    // Values such as "01", "1 " or "true" leave logging off.
    return std::strcmp(value, "1") == 0;
}

RunTimeInterface* newPosixRunTime() { return new (std::nothrow) PosixRunTime; }

} // namespace Imbra
