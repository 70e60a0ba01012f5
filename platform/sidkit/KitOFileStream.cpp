/*
 * Reads or writes a regular file through a POSIX descriptor, keeping the stream position itself.
 * position_ is passed to pread and pwrite as an explicit offset, so the descriptor's own offset is
 * not used and seek only changes a number. Small reads are served from buffer_, which holds
 * buffered_ bytes of the file from bufferStart_ on; writes go straight to the file. open must
 * succeed before reading, writing or seeking, and failures are remembered through fail for
 * lastError.
 */
#include "platform/sidkit/KitOFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// Serves both as the size of the buffer and as the request size from which read bypasses it.
constexpr size_t BufferSize = 65536;

// pread until count bytes arrived, the file ended or a real error came.
ssize_t readAt(int descriptor, void* buffer, size_t count, int64_t offset)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(descriptor, static_cast<unsigned char*>(buffer) + done, count - done,
                                    off_t(offset + int64_t(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // The end of the file gives a short count, not an error, so callers can take less than
        // count as the end.
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

bool writeAt(int descriptor, const void* data, size_t count, int64_t offset)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(descriptor, static_cast<const unsigned char*>(data) + done, count - done,
                                     off_t(offset + int64_t(done)));
        if (put < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too; otherwise the loop could go on without
        // progress.
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

} // namespace

KitOFileStream::KitOFileStream(const std::string& path, Mode mode) : path_(path), mode_(mode) {}

KitOFileStream::~KitOFileStream() { close(); }

// Records the status and hands it back, so that a caller can store and return it in one statement.
int KitOFileStream::fail(int status)
{
    lastError_ = status;
    return status;
}

int KitOFileStream::open()
{
    // Opening an open stream changes nothing, the position included.
    if (descriptor_ >= 0)
        return KitStatusSuccess;
    int flags = O_CLOEXEC;
    if (mode_ == ReadOnly)
        flags |= O_RDONLY;
    else
        flags |= O_WRONLY | O_CREAT | (created_ ? 0 : O_TRUNC);
    int descriptor;
    do
        descriptor = ::open(path_.c_str(), flags, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return fail(KitStatusStreamCannotOpen);
    struct stat info;
    // Directories, pipes and devices are refused, since explicit offsets and a size from fstat
    // need a regular file.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return fail(KitStatusStreamCannotOpen);
    }
    descriptor_ = descriptor;
    created_ = true;
    position_ = 0;
    buffered_ = 0;
    lastError_ = 0;
    return KitStatusSuccess;
}

int KitOFileStream::close()
{
    if (descriptor_ < 0)
        return KitStatusSuccess;
    const int result = ::close(descriptor_);
    // The descriptor is forgotten whatever close answered: after a failure its number may already
    // belong to another file, and must not be closed again.
    descriptor_ = -1;
    buffered_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return result == 0 || errno == EINTR ? KitStatusSuccess : fail(KitStatusStreamWriteFailed);
}

bool KitOFileStream::isOpen() const { return descriptor_ >= 0; }

size_t KitOFileStream::read(void* buffer, size_t count)
{
    if (descriptor_ < 0 || mode_ != ReadOnly) {
        fail(KitStatusStreamNotOpen);
        return 0;
    }
    // Cleared so that a short count can be told apart afterwards: 0 means the file ended, a status
    // means the read failed.
    lastError_ = 0;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < count) {
        // With buffered_ at 0 this range is empty, which is how an unfilled or discarded buffer is
        // skipped.
        if (position_ >= bufferStart_ && position_ < bufferStart_ + int64_t(buffered_)) {
            const size_t offset = size_t(position_ - bufferStart_);
            const size_t piece = std::min(count - done, buffered_ - offset);
            std::memcpy(out + done, buffer_.data() + offset, piece);
            done += piece;
            position_ += int64_t(piece);
            continue;
        }
        // Large remainders go directly into the caller's memory. A read of 100000 with 10000 bytes
        // still buffered copies those first and then reads 90000 here. readAt stops short only at
        // the end of the file, so the loop is done either way.
        if (count - done >= BufferSize) {
            const ssize_t got = readAt(descriptor_, out + done, count - done, position_);
            if (got < 0) {
                fail(KitStatusStreamReadFailed);
                return done;
            }
            done += size_t(got);
            position_ += got;
            break;
        }
        buffer_.resize(BufferSize);
        const ssize_t got = readAt(descriptor_, buffer_.data(), BufferSize, position_);
        if (got < 0) {
            // The failed read may have overwritten part of the buffer, so its old contents can no
            // longer be used.
            buffered_ = 0;
            fail(KitStatusStreamReadFailed);
            return done;
        }
        // The buffer starts at the current position, not at a multiple of its size; the next turn
        // of the loop copies from it.
        bufferStart_ = position_;
        buffered_ = size_t(got);
        if (got == 0)
            break;
    }
    return done;
}

size_t KitOFileStream::write(const void* data, size_t count)
{
    if (descriptor_ < 0 || mode_ != WriteOnly) {
        fail(KitStatusStreamNotOpen);
        return 0;
    }
    // The first test keeps position_ + count within 64 bits. On failure the position stays, though
    // some of the bytes may already be in the file.
    if (count > size_t(std::numeric_limits<int64_t>::max() - position_) ||
        !writeAt(descriptor_, data, count, position_)) {
        fail(KitStatusStreamWriteFailed);
        return 0;
    }
    position_ += int64_t(count);
    return count;
}

int KitOFileStream::seek(int64_t offset, SeekOrigin origin)
{
    if (descriptor_ < 0)
        return fail(KitStatusStreamNotOpen);
    int64_t base = 0;
    if (origin == FromCurrent)
        base = position_;
    else if (origin == FromEnd) {
        base = size();
        if (base < 0)
            return fail(KitStatusStreamSeekFailed);
    }
    // The overflow test precedes the sum. base is never negative, so a negative offset cannot
    // overflow; it can only lead below 0, which is refused. Positions beyond the end are allowed,
    // and reading there gives 0 bytes.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
        return fail(KitStatusStreamSeekFailed);
    position_ = base + offset;
    return KitStatusSuccess;
}

int64_t KitOFileStream::tell()
{
    if (descriptor_ < 0) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return position_;
}

bool KitOFileStream::isEOF()
{
    const int64_t length = size();
    // An unknown size counts as the end, so a loop that runs until isEOF also stops on a closed
    // stream.
    return length < 0 || position_ >= length;
}

int64_t KitOFileStream::size()
{
    struct stat info;
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return int64_t(info.st_size);
}

std::unique_ptr<KitOStreamInf> KitOFileStream::duplicate()
{
    if (mode_ != ReadOnly)
        return nullptr;
    // The copy has its own descriptor and position and is not open yet; the caller must open it,
    // and it then starts at 0.
    return std::make_unique<KitOFileStream>(path_, ReadOnly);
}

int KitOFileStream::lastError() const { return lastError_; }

std::string KitOFileStream::uri() const { return path_; }

} // namespace Sidkit
