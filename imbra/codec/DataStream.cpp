/*
 * Implements a seekable file stream on POSIX descriptors, with buffered reads and unbuffered
 * writes. openFile obtains the descriptor and open then gives it a mode, which read, write and
 * rewind check before they touch the file; close resets both, so the stream can be opened again.
 * While bytes wait in the buffer, the descriptor's offset is ahead of the caller's position by
 * buffered_, so any move of the descriptor must either allow for that or empty the buffer.
 */
#include "imbra/codec/DataStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "imbra/codec/CodecErrors.h"
#include "imbra/core/TextConversion.h"

namespace {

std::string nativePath(const Imbra::FileSpecifier& file)
{
    return Imbra::utf8Text(file.path());
}

// Retries when a signal interrupts the call. O_CLOEXEC keeps the descriptor from passing into a
// program started by exec. A negative result is a real failure.
int openNoInterrupt(const std::string& path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FormatStreamIo::FormatStreamIo()
    : descriptor_(-1), mode_(Closed), readPosition_(buffer_), buffered_(0), lastFill_(0)
{
}

// Delegating first makes the object count as constructed, so the destructor runs even when
// openFile throws.
FormatStreamIo::FormatStreamIo(const Imbra::FileSpecifier& file, bool forWriting) : FormatStreamIo()
{
    openFile(file, forWriting);
}

FormatStreamIo::~FormatStreamIo()
{
    close();
}

void FormatStreamIo::openFile(const Imbra::FileSpecifier& file, bool forWriting)
{
    if (mode_ != Closed)
        return;
    const std::string path = nativePath(file);
    int fd = -1;
    if (!path.empty())
        fd = forWriting ? openNoInterrupt(path, O_RDWR | O_CREAT | O_TRUNC, 0666)
                        : openNoInterrupt(path, O_RDONLY, 0);
    // An empty path arrives here too, with fd still -1. Throwing before any member changes leaves
    // the stream closed and usable for another openFile.
    if (fd < 0)
        Imbra::throwCannotOpenFile();
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = fd;
    open(forWriting ? Writing : Reading);
}

// A stream that already has a mode keeps it and is not rewound; the result then only tells whether
// that mode is the one asked for.
bool FormatStreamIo::open(int mode)
{
    if (mode_ == Closed && descriptor_ >= 0 && (mode == Reading || mode == Writing)) {
        mode_ = mode;
        emptyBuffer();
        ::lseek(descriptor_, 0, SEEK_SET);
    }
    return mode_ == mode && descriptor_ >= 0;
}

bool FormatStreamIo::rewind()
{
    if (mode_ != Reading)
        return false;
    emptyBuffer();
    return ::lseek(descriptor_, 0, SEEK_SET) == 0;
}

bool FormatStreamIo::write(int count, const void* data)
{
    if (mode_ != Writing || count < 0 || (count > 0 && !data))
        return false;
    const unsigned char* from = static_cast<const unsigned char*>(data);
    size_t left = static_cast<size_t>(count);
    while (left > 0) {
        const ssize_t n = ::write(descriptor_, from, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, as the loop could otherwise run forever. Bytes
        // written before a failure stay in the file.
        if (n <= 0)
            return false;
        from += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void FormatStreamIo::read(int count, void* buffer, int& got)
{
    got = -1;
    if (mode_ != Reading || count <= 0 || !buffer)
        return;
    unsigned char* to = static_cast<unsigned char*>(buffer);
    int delivered = 0;
    while (delivered < count) {
        // Buffered bytes must be used up first to keep the order. With 96 bytes buffered and
        // 10,000 requested, 96 are copied and the remaining 9,904 go straight to the caller.
        if (buffered_ == 0 && count - delivered >= BufferSize) {
            // A buffer's worth or more is read straight into the caller's memory.
            ssize_t n;
            do {
                n = ::read(descriptor_, to + delivered, static_cast<size_t>(count - delivered));
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                break;
            delivered += static_cast<int>(n);
            lastFill_ = 0;
            continue;
        }
        if (buffered_ == 0) {
            ssize_t n;
            do {
                n = ::read(descriptor_, buffer_, BufferSize);
            } while (n < 0 && errno == EINTR);
            if (n <= 0)
                break;
            readPosition_ = buffer_;
            buffered_ = static_cast<int>(n);
            lastFill_ = static_cast<int>(n);
        }
        const int take = std::min(buffered_, count - delivered);
        std::memcpy(to + delivered, readPosition_, static_cast<size_t>(take));
        readPosition_ += take;
        buffered_ -= take;
        delivered += take;
    }
    // An error or end of file after some bytes is reported as a short read; got stays -1 only when
    // nothing was delivered.
    if (delivered > 0)
        got = delivered;
}

// After 100 bytes are read from a large file whose first fill was 4,096, the descriptor stands at
// 4,096 with 3,996 buffered, which gives 100.
int64_t FormatStreamIo::position() const
{
    if (descriptor_ < 0)
        return -1;
    const off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<int64_t>(at) - buffered_;
}

void FormatStreamIo::emptyBuffer()
{
    readPosition_ = buffer_;
    buffered_ = 0;
    lastFill_ = 0;
}

int64_t FormatStreamIo::seek(int64_t offset, int origin)
{
    if (descriptor_ < 0)
        return -1;
    const int64_t unchanged = position();
    if (offset == 0 && origin == FromCurrent)
        return unchanged;
    off_t result = -1;
    switch (origin) {
    case FromStart:
        result = ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET);
        break;
    case FromEnd:
        result = ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_END);
        break;
    case FromCurrent:
        if (buffered_ > 0) {
            // With 4,096 filled and 3,996 left, 100 are consumed, so moves from -100 to 3,996 stay
            // inside the buffer without a system call that moves the file offset.
            const int64_t consumed = lastFill_ - buffered_;
            if ((offset > 0 && offset <= buffered_) || (offset < 0 && -offset <= consumed)) {
                readPosition_ += offset;
                buffered_ -= static_cast<int>(offset);
                return position();
            }
            // The descriptor is already buffered_ bytes ahead, so those are deducted: from
            // position 100, a move of 5,000 becomes 1,004 from 4,096 and ends at 5,100.
            result = ::lseek(descriptor_, static_cast<off_t>(offset - buffered_), SEEK_CUR);
        } else {
            result = ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_CUR);
        }
        break;
    default:
        return unchanged;
    }
    // A failed lseek moves nothing, so the buffer still matches the descriptor and is kept.
    if (result < 0)
        return unchanged;
    emptyBuffer();
    return static_cast<int64_t>(result);
}

void FormatStreamIo::close()
{
    if (descriptor_ >= 0) {
        // Linux releases the descriptor even when close reports an error, so
        // it is never closed twice.
        ::close(descriptor_);
        descriptor_ = -1;
    }
    mode_ = Closed;
    emptyBuffer();
}

bool FormatStreamIo::canCreateFile(const Imbra::FileSpecifier& file)
{
    const std::string path = nativePath(file);
    if (path.empty())
        return false;
    // O_EXCL makes the existence check and the creation one step, so the unlink below removes a
    // file made here and not one that was there before.
    const int fd = openNoInterrupt(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}
