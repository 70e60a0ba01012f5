#ifndef PLATFORM_SIDKIT_KITOSTREAMINF_H
#define PLATFORM_SIDKIT_KITOSTREAMINF_H

// The kit's byte stream: seekable with 64-bit positions, opened and closed
// explicitly (a closed stream keeps what it needs to open again), and able
// to make an independent duplicate of itself so that several readers can
// move through one file at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Sidkit {

class KitOStreamInf {
public:
    enum SeekOrigin { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

    virtual ~KitOStreamInf() = default;

    // Opening an open stream succeeds and changes nothing; opening a closed
    // one starts at position 0.
    virtual int open() = 0;
    virtual int close() = 0;
    virtual bool isOpen() const = 0;

    // Reads up to count bytes at the position and moves past them. Fewer
    // come back at the end of the stream (lastError 0) or on a failure
    // (lastError non-zero).
    virtual size_t read(void* buffer, size_t count) = 0;
    // Writes count bytes at the position; fewer means a failure.
    virtual size_t write(const void* data, size_t count) = 0;
    // A position before the start is refused; one past the end is allowed
    // (reads there give nothing).
    virtual int seek(int64_t offset, SeekOrigin origin) = 0;
    // The position, -1 when the stream is closed or cannot tell it.
    virtual int64_t tell() = 0;
    // True when the position is at or past the end.
    virtual bool isEOF() = 0;
    // The length in bytes, -1 when the stream is closed or cannot tell it.
    virtual int64_t size() = 0;

    // A new, closed stream over the same bytes with a position of its own;
    // null when this stream cannot be duplicated.
    virtual std::unique_ptr<KitOStreamInf> duplicate() = 0;
    // The status of the last failed operation, 0 when none failed.
    virtual int lastError() const = 0;
    // A name of the bytes (a file path), empty when they have none.
    virtual std::string uri() const = 0;
};

// Bytes from the position to the end, 0 when the stream cannot tell.
uint64_t bytesLeft(KitOStreamInf& stream);

// The stream copy: moves length bytes from the source's position to the
// target's, in pieces of at most 65,536 bytes; a length of all ones copies
// everything to the end of the source. The source ending early is a read
// failure; copied (when given) tells how many bytes arrived.
int copyStream(KitOStreamInf& source, KitOStreamInf& target, uint64_t length, uint64_t* copied = nullptr);

} // namespace Sidkit

#endif
