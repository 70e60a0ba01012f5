/*
 * Presents a byte range of an owned parent as a stream of its own. The position is kept here,
 * relative to the range, and each read first seeks the parent to match it, so where the parent
 * stands between reads does not matter. Whether the stream is open is the parent's state alone.
 * initialize must succeed before open can; after that, duplicates wrap a duplicate of the parent
 * in the same range.
 */
#include "platform/sidkit/KitOSubStream.h"

#include <algorithm>
#include <limits>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int KitOSubStream::fail(int status)
{
    lastError_ = status;
    return status;
}

int KitOSubStream::initialize(std::unique_ptr<KitOStreamInf> parent, int64_t start, int64_t end)
{
    // The old parent goes before the checks, so a refused call leaves no parent and open then
    // fails.
    parent_.reset();
    if (!parent || start < 0 || end < start)
        return fail(KitStatusStreamInvalidRange);
    parent_ = std::move(parent);
    start_ = start;
    end_ = end;
    position_ = 0;
    lastError_ = 0;
    return KitStatusSuccess;
}

int KitOSubStream::open()
{
    if (!parent_)
        return fail(KitStatusStreamNotOpen);
    // Returning here keeps the position of a stream that is already open; only a real opening goes
    // back to 0.
    if (parent_->isOpen())
        return KitStatusSuccess;
    const int status = parent_->open();
    if (status != KitStatusSuccess)
        return fail(status);
    position_ = 0;
    return KitStatusSuccess;
}

int KitOSubStream::close() { return parent_ ? parent_->close() : KitStatusSuccess; }

bool KitOSubStream::isOpen() const { return parent_ && parent_->isOpen(); }

size_t KitOSubStream::read(void* buffer, size_t count)
{
    if (!isOpen()) {
        fail(KitStatusStreamNotOpen);
        return 0;
    }
    // Cleared so that a read at the end of the range reports 0, not an earlier failure.
    lastError_ = 0;
    if (position_ >= end_ - start_)
        return 0;
    // For the range [100, 150) at position 40, asking for 30 bytes gives 10, read from the
    // parent's offset 140.
    const size_t wanted = size_t(std::min<uint64_t>(count, uint64_t(end_ - start_ - position_)));
    if (parent_->seek(start_ + position_, FromStart) != KitStatusSuccess) {
        fail(KitStatusStreamSeekFailed);
        return 0;
    }
    const size_t got = parent_->read(buffer, wanted);
    position_ += int64_t(got);
    // The request was already cut to the range, so a short read means that the parent failed or
    // ended before end_; both count as failures.
    if (got < wanted)
        fail(parent_->lastError() ? parent_->lastError() : KitStatusStreamReadFailed);
    return got;
}

size_t KitOSubStream::write(const void*, size_t)
{
    fail(KitStatusStreamWriteFailed);
    return 0;
}

int KitOSubStream::seek(int64_t offset, SeekOrigin origin)
{
    if (!isOpen())
        return fail(KitStatusStreamNotOpen);
    const int64_t base = origin == FromStart ? 0 : origin == FromCurrent ? position_ : end_ - start_;
    // The first test keeps start_ + position_ within 64 bits, because read adds the two. Positions
    // past the end pass.
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - start_ - offset) || base + offset < 0)
        return fail(KitStatusStreamSeekFailed);
    position_ = base + offset;
    return KitStatusSuccess;
}

int64_t KitOSubStream::tell()
{
    if (!isOpen()) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return position_;
}

bool KitOSubStream::isEOF() { return position_ >= end_ - start_; }

int64_t KitOSubStream::size()
{
    if (!isOpen()) {
        fail(KitStatusStreamPositionFailed);
        return -1;
    }
    return end_ - start_;
}

std::unique_ptr<KitOStreamInf> KitOSubStream::duplicate()
{
    if (!parent_)
        return nullptr;
    std::unique_ptr<KitOStreamInf> parent = parent_->duplicate();
    if (!parent)
        return nullptr;
    auto copy = std::make_unique<KitOSubStream>();
    if (copy->initialize(std::move(parent), start_, end_) != KitStatusSuccess)
        return nullptr;
    return copy;
}

int KitOSubStream::lastError() const { return lastError_; }

std::string KitOSubStream::uri() const { return parent_ ? parent_->uri() : std::string(); }

} // namespace Sidkit
