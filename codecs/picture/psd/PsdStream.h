#ifndef CODECS_PICTURE_PSD_PSDSTREAM_H
#define CODECS_PICTURE_PSD_PSDSTREAM_H

// Big-endian access to a PSD file through the library's seekable stream.
// The reader knows the file's length, so that no length taken from the file
// is used before it is known to fit; the writer remembers whether every
// write succeeded.

#include <cstdint>

#include "imbra/codec/DataStream.h"

class PsdStreamReader {
public:
    // Measures the stream and starts at its beginning.
    explicit PsdStreamReader(Imbra::SeekableDataStreamInterface& stream);

    int64_t length() const { return length_; }
    int64_t position() const { return position_; }
    int64_t remaining() const { return length_ - position_; }
    // False (the position unchanged) outside 0 to the length.
    bool seek(int64_t position);
    bool skip(int64_t count) { return count >= 0 && count <= remaining() && seek(position_ + count); }

    // Each reads exactly what it is asked for, or answers false and leaves
    // the position where the short read ended.
    bool bytes(void* out, int64_t count);
    bool u8(uint8_t& value);
    bool u16(uint16_t& value);
    bool u32(uint32_t& value);
    bool i16(int16_t& value);
    bool i32(int32_t& value);
    // Reads four bytes and steps back over them; false at the end.
    bool peek32(uint32_t& value);

private:
    Imbra::SeekableDataStreamInterface& stream_;
    int64_t length_;
    int64_t position_;
};

class PsdStreamWriter {
public:
    explicit PsdStreamWriter(Imbra::SeekableDataStreamInterface& stream) : stream_(stream), failed_(false) {}

    void bytes(const void* data, int64_t count);
    void u8(uint8_t value) { bytes(&value, 1); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void zeros(int64_t count);
    int64_t position();
    void seek(int64_t position);
    // Writes a 32-bit value at the position and comes back to where it was.
    void patch32(int64_t at, uint32_t value);
    // True once any write or seek has failed.
    bool failed() const { return failed_; }

private:
    Imbra::SeekableDataStreamInterface& stream_;
    bool failed_;
};

#endif
