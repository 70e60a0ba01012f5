#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3STREAMBUFFER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3STREAMBUFFER_H

// A read-ahead buffer over a kit stream for reading plane headers and
// bodies: it holds the bytes just before its file position and serves
// seeks within them without touching the stream. Several buffers may share
// one stream; each moves the stream to where it needs it. Nothing at or past
// the limit (the end of the plane data) is ever read.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

class MG3StreamBuffer {
public:
    static constexpr size_t DefaultCapacity = 4096;

    // Frees the memory and empties the buffer.
    void setCapacity(size_t capacity);
    size_t capacity() const { return capacity_; }
    void setLimit(int64_t limit) { limit_ = limit; }

    // Moves the logical position; free within the buffered bytes, else the
    // buffer is filled from the position (8 when its memory cannot be had,
    // 2001 when the stream cannot be sought).
    int seek(KitOStreamInf& stream, int64_t position);
    // Where the next byte read comes from.
    int64_t position() const { return filePosition_ - int64_t(end_ - cursor_); }
    size_t unread() const { return end_ - cursor_; }
    // Moves the unread bytes to the front and reads up to the capacity.
    int refill(KitOStreamInf& stream);
    // True when more bytes lie between the buffered ones and the limit.
    bool canRefill() const { return filePosition_ >= 0 && filePosition_ < limit_; }
    // Leaves the stream at the logical position and empties the buffer.
    int sync(KitOStreamInf& stream);

    // One byte (2005 when none is left before the limit).
    int readByte(KitOStreamInf& stream, uint8_t& byte);
    // count bytes; 2001 when the limit or the stream ends first.
    int read(KitOStreamInf& stream, unsigned char* target, uint64_t count);

private:
    int fill(KitOStreamInf& stream, int64_t position);
    int moveStream(KitOStreamInf& stream, int64_t position);

    std::unique_ptr<unsigned char[]> memory_;
    size_t capacity_ = DefaultCapacity;
    size_t cursor_ = 0;
    size_t end_ = 0;
    // Just after the buffered bytes; -1 when empty.
    int64_t filePosition_ = -1;
    int64_t limit_ = INT64_MAX;
};

} // namespace Sidkit

#endif
