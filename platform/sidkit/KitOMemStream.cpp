/*
 * Keeps a whole stream in a byte vector, with position_ as the shared place for reads and writes.
 * Reading, writing, seeking, tell and size need the stream to be open and record a status through
 * fail otherwise. Closing leaves the bytes alone, so a reopened stream starts at 0 with everything
 * written before. Writing overwrites from the position on and extends the vector when it passes
 * the end.
 */
#include "platform/sidkit/KitOMemStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

KitOMemStream::KitOMemStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

int KitOMemStream::fail(int status)
{
    lastError_ = status;
    return status;
}

int KitOMemStream::open()
{
    // Only a closed stream is rewound; opening an open one clears the last error and keeps the
    // position.
    if (!open_) {
        open_ = true;
        position_ = 0;
    }
    lastError_ = 0;
    return KitStatusSuccess;
}

int KitOMemStream::close()
{
    open_ = false;
    return KitStatusSuccess;
}

bool KitOMemStream::isOpen() const { return open_; }

size_t KitOMemStream::read(void* buffer, size_t count)
{
    if (!open_) {
        fail(KitStatusStreamNotOpen);
        return 0;
    }
    lastError_ = 0;
    if (position_ >= int64_t(bytes_.size()))
        return 0;
    const size_t got = std::min(count, bytes_.size() - size_t(position_));
    // The guard skips a request for 0 bytes, for which buffer may be null; memcpy does not allow
    // null even then.
    if (got > 0)
        std::memcpy(buffer, bytes_.data() + position_, got);
    position_ += int64_t(got);
    return got;
}

size_t KitOMemStream::write(const void* data, size_t count)
{
    if (!open_) {
        fail(KitStatusStreamNotOpen);
        return 0;
    }
    // A write must start within the bytes or right at their end, so no gap arises. That also keeps
    // the position within max_size, so the subtraction cannot wrap.
    if (position_ > int64_t(bytes_.size()) || count > bytes_.max_size() - size_t(position_)) {
        fail(KitStatusStreamWriteFailed);
        return 0;
    }
    const size_t end = size_t(position_) + count;
    try {
        if (end > bytes_.capacity()) {
            // Growing by a factor keeps many small writes from copying the bytes each time. From a
            // capacity of 4096, a write ending at 5000 reserves 6553. The product is a double so
            // that it cannot overflow; once it reaches max_size, just the needed end is reserved.
            const double grown = std::max(4096.0, double(bytes_.capacity()) * 1.6);
            bytes_.reserve(std::max(end, grown >= double(bytes_.max_size()) ? end : size_t(grown)));
        }
        // Overwriting in the middle keeps the tail: with 10 bytes, 3 written at position 4 end at
        // 7 and the size stays 10.
        if (end > bytes_.size())
            bytes_.resize(end);
    } catch (const std::bad_alloc&) {
        fail(KitStatusOutOfMemory);
        return 0;
    } catch (const std::length_error&) {
        fail(KitStatusOutOfMemory);
        return 0;
    }
    if (count > 0)
        std::memcpy(bytes_.data() + position_, data, count);
    // Moved only after the copy, so a failed allocation leaves position and contents as they were.
    position_ = int64_t(end);
    return count;
}

int KitOMemStream::seek(int64_t offset, SeekOrigin origin)
{
    if (!open_)
        return fail(KitStatusStreamNotOpen);
    const int64_t base = origin == FromStart ? 0 : origin == FromCurrent ? position_ : int64_t(bytes_.size());
    // Seeking past the end succeeds, but a read there gives 0 bytes and a write is refused.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0)
        return fail(KitStatusStreamSeekFailed);
    position_ = base + offset;
    return KitStatusSuccess;
}

int64_t KitOMemStream::tell()
{
    if (!open_) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return position_;
}

bool KitOMemStream::isEOF() { return position_ >= int64_t(bytes_.size()); }

int64_t KitOMemStream::size()
{
    if (!open_) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return int64_t(bytes_.size());
}

std::unique_ptr<KitOStreamInf> KitOMemStream::duplicate()
{
    try {
        // The bytes are copied, so later writes to one stream do not show in the other; the
        // position is not passed on.
        return std::make_unique<KitOMemStream>(bytes_);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int KitOMemStream::lastError() const { return lastError_; }

std::string KitOMemStream::uri() const { return std::string(); }

} // namespace Sidkit
