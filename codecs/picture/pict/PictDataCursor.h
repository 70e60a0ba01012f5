#ifndef CODECS_PICTURE_PICT_PICTDATACURSOR_H
#define CODECS_PICTURE_PICT_PICTDATACURSOR_H

// A read position in a picture held in memory. Numbers are big-endian. A read
// or skip that would pass the end takes nothing, leaves the cursor at the end
// and marks it overrun; reads then answer 0, so that a walk can check once
// after each opcode.

#include <cstddef>
#include <cstdint>

class PictDataCursor {
public:
    PictDataCursor(const unsigned char* data, size_t size) : data_(data), size_(size), position_(0), overrun_(false) {}

    // Bytes from the start of the data.
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    bool overrun() const { return overrun_; }

    unsigned byte()
    {
        const unsigned char* p = take(1);
        return p ? p[0] : 0;
    }
    unsigned word()
    {
        const unsigned char* p = take(2);
        return p ? unsigned(p[0]) << 8 | p[1] : 0;
    }
    int signedWord() { return static_cast<int16_t>(static_cast<uint16_t>(word())); }
    uint32_t longWord()
    {
        const unsigned char* p = take(4);
        return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
    }
    // The next byte without taking it; 0 at the end.
    unsigned peek() const { return position_ < size_ ? data_[position_] : 0; }

    // The next count bytes, or null (and overrun) when fewer remain.
    const unsigned char* take(uint64_t count)
    {
        if (overrun_ || count > remaining()) {
            overrun_ = true;
            position_ = size_;
            return nullptr;
        }
        const unsigned char* p = data_ + position_;
        position_ += static_cast<size_t>(count);
        return p;
    }
    bool skip(uint64_t count) { return take(count) != nullptr; }
    // Version-2 opcodes start at even offsets.
    void alignToEven()
    {
        if (position_ & 1)
            skip(1);
    }

private:
    const unsigned char* data_;
    size_t size_;
    size_t position_;
    bool overrun_;
};

#endif
