/*
 * Read-ahead window over a stream the caller passes to each call. Memory holds end_ bytes, cursor_
 * marks the next unread one, and filePosition_ is the stream offset just past the last, or -1 when
 * no position is set. seek() must therefore come before reading; sync() gives the position back to
 * the stream and clears the window.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3StreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

void MG3StreamBuffer::setCapacity(size_t capacity)
{
    // fill() allocates only when there is no memory, so the old block must go or a larger capacity
    // would overrun it.
    memory_.reset();
    capacity_ = capacity ? capacity : DefaultCapacity;
    cursor_ = end_ = 0;
    filePosition_ = -1;
}

int MG3StreamBuffer::moveStream(KitOStreamInf& stream, int64_t position)
{
    // Another user of the stream may have moved it since the last read, so the offset is checked
    // before each read.
    if (stream.tell() == position)
        return MG3StatusSuccess;
    return stream.seek(position, KitOStreamInf::FromStart) == KitStatusSuccess ? MG3StatusSuccess
                                                                               : MG3StatusReadFailed;
}

int MG3StreamBuffer::fill(KitOStreamInf& stream, int64_t position)
{
    if (!memory_) {
        memory_.reset(new (std::nothrow) unsigned char[capacity_]);
        if (!memory_)
            return KitStatusOutOfMemory;
    }
    cursor_ = end_ = 0;
    filePosition_ = -1;
    if (position < 0)
        return MG3StatusReadFailed;
    if (const int status = moveStream(stream, position); status != MG3StatusSuccess)
        return status;
    // At or past limit_ nothing is read and the call still succeeds with an empty window; the
    // failure shows up in a later read.
    const size_t wanted = position >= limit_ ? 0 : size_t(std::min<int64_t>(int64_t(capacity_), limit_ - position));
    end_ = stream.read(memory_.get(), wanted);
    filePosition_ = position + int64_t(end_);
    return MG3StatusSuccess;
}

int MG3StreamBuffer::seek(KitOStreamInf& stream, int64_t position)
{
    // With filePosition_ 1000 and end_ 400 the window covers 600 to 1000, so seeking to 700 just
    // sets cursor_ to 100. The end itself, 1000, also counts as inside and leaves nothing unread.
    if (filePosition_ >= 0 && position <= filePosition_ && position >= filePosition_ - int64_t(end_)) {
        cursor_ = end_ - size_t(filePosition_ - position);
        return MG3StatusSuccess;
    }
    return fill(stream, position);
}

int MG3StreamBuffer::refill(KitOStreamInf& stream)
{
    if (filePosition_ < 0)
        return MG3StatusReadFailed;
    // Unread bytes move to the front and new ones follow: with capacity 100 and cursor_ 70 of 100,
    // 30 stay and up to 70 are read. filePosition_ needs no change for the move, as the window's
    // end is the same.
    const size_t kept = end_ - cursor_;
    std::memmove(memory_.get(), memory_.get() + cursor_, kept);
    cursor_ = 0;
    end_ = kept;
    if (const int status = moveStream(stream, filePosition_); status != MG3StatusSuccess)
        return status;
    const size_t wanted =
        filePosition_ >= limit_ ? 0 : size_t(std::min<int64_t>(int64_t(capacity_ - kept), limit_ - filePosition_));
    const size_t got = stream.read(memory_.get() + kept, wanted);
    end_ += got;
    filePosition_ += int64_t(got);
    return MG3StatusSuccess;
}

int MG3StreamBuffer::sync(KitOStreamInf& stream)
{
    const int64_t logical = filePosition_ < 0 ? stream.tell() : position();
    cursor_ = end_ = 0;
    filePosition_ = -1;
    if (logical < 0)
        return MG3StatusReadFailed;
    return moveStream(stream, logical);
}

int MG3StreamBuffer::readByte(KitOStreamInf& stream, uint8_t& byte)
{
    if (cursor_ == end_) {
        if (!canRefill())
            return MG3StatusBufferExhausted;
        if (const int status = refill(stream); status != MG3StatusSuccess)
            return status;
        // A refill can succeed without adding a byte, at limit_ or at the end of the stream.
        if (cursor_ == end_)
            return MG3StatusBufferExhausted;
    }
    byte = memory_[cursor_++];
    return MG3StatusSuccess;
}

int MG3StreamBuffer::read(KitOStreamInf& stream, unsigned char* target, uint64_t count)
{
    if (filePosition_ < 0)
        return MG3StatusReadFailed;
    const size_t buffered = size_t(std::min<uint64_t>(count, end_ - cursor_));
    std::memcpy(target, memory_.get() + cursor_, buffered);
    cursor_ += buffered;
    count -= buffered;
    if (count == 0)
        return MG3StatusSuccess;
    // The rest comes straight from the stream; the buffer then stands empty
    // just after it.
    const int64_t from = filePosition_;
    // Testing from against limit_ first keeps a negative difference from turning into a huge
    // unsigned number.
    if (from >= limit_ || count > uint64_t(limit_ - from))
        return MG3StatusReadFailed;
    if (const int status = moveStream(stream, from); status != MG3StatusSuccess)
        return status;
    const size_t got = stream.read(target + buffered, size_t(count));
    cursor_ = end_ = 0;
    filePosition_ = from + int64_t(got);
    return got == count ? MG3StatusSuccess : MG3StatusReadFailed;
}

} // namespace Sidkit
