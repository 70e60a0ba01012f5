/*
 * Moves PSD numbers and byte runs between memory and a seekable stream, most significant byte
 * first. The reader tracks its position itself and checks each request against the measured length
 * before touching the stream; its number readers all go through bytes. The writer reports no error
 * per call: a failure sets a flag that stops later writes, so the caller checks failed() at the
 * end.
 */
#include "codecs/picture/psd/PsdStream.h"

#include <algorithm>
#include <climits>

using namespace Imbra;

PsdStreamReader::PsdStreamReader(SeekableDataStreamInterface& stream) : stream_(stream), length_(0), position_(0)
{
    length_ = std::max<int64_t>(0, stream_.seek(0, SeekableDataStreamInterface::FromEnd));
    // If the stream cannot be rewound the length becomes 0, and every read of at least one byte
    // then fails.
    if (stream_.seek(0, SeekableDataStreamInterface::FromStart) != 0)
        length_ = 0;
}

bool PsdStreamReader::seek(int64_t position)
{
    if (position < 0 || position > length_)
        return false;
    if (position == position_)
        return true;
    // The move is relative, so position_ must match the stream's real position. If the stream
    // lands elsewhere, position_ follows it before false is returned.
    const int64_t at = stream_.seek(position - position_, SeekableDataStreamInterface::FromCurrent);
    if (at != position) {
        position_ = std::max<int64_t>(0, at);
        return false;
    }
    position_ = position;
    return true;
}

bool PsdStreamReader::bytes(void* out, int64_t count)
{
    // A request that is too long is refused whole, with nothing consumed.
    if (count < 0 || count > remaining())
        return false;
    unsigned char* to = static_cast<unsigned char*>(out);
    while (count > 0) {
        // The stream takes an int count, so larger requests go in slices; a read that returns
        // fewer bytes is continued.
        const int slice = static_cast<int>(std::min<int64_t>(count, INT_MAX));
        int got = 0;
        stream_.read(slice, to, got);
        if (got <= 0)
            return false;
        position_ += got;
        to += got;
        count -= got;
    }
    return true;
}

bool PsdStreamReader::u8(uint8_t& value) { return bytes(&value, 1); }

bool PsdStreamReader::u16(uint16_t& value)
{
    unsigned char b[2];
    if (!bytes(b, 2))
        return false;
    // Bytes 0x01 0x02 give 0x0102, which is 258.
    value = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return true;
}

bool PsdStreamReader::u32(uint32_t& value)
{
    unsigned char b[4];
    if (!bytes(b, 4))
        return false;
    // Each byte is widened to unsigned first, since shifting a byte of 128 or more by 24 would
    // overflow an int.
    value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    return true;
}

bool PsdStreamReader::i16(int16_t& value)
{
    uint16_t raw;
    if (!u16(raw))
        return false;
    value = static_cast<int16_t>(raw);
    return true;
}

bool PsdStreamReader::i32(int32_t& value)
{
    uint32_t raw;
    if (!u32(raw))
        return false;
    value = static_cast<int32_t>(raw);
    return true;
}

bool PsdStreamReader::peek32(uint32_t& value)
{
    const int64_t at = position_;
    // Steps back only after a complete read.
    return u32(value) && seek(at);
}

void PsdStreamWriter::bytes(const void* data, int64_t count)
{
    const unsigned char* from = static_cast<const unsigned char*>(data);
    while (!failed_ && count > 0) {
        const int slice = static_cast<int>(std::min<int64_t>(count, INT_MAX));
        if (!stream_.write(slice, from))
            failed_ = true;
        from += slice;
        count -= slice;
    }
}

void PsdStreamWriter::u16(uint16_t value)
{
    const unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    bytes(b, 2);
}

void PsdStreamWriter::u32(uint32_t value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    bytes(b, 4);
}

void PsdStreamWriter::zeros(int64_t count)
{
    static const unsigned char kZeros[256] = {};
    while (count > 0) {
        // 600 zeros go out as 256, 256 and 88.
        const int64_t slice = std::min<int64_t>(count, sizeof kZeros);
        bytes(kZeros, slice);
        count -= slice;
    }
}

int64_t PsdStreamWriter::position() { return stream_.seek(0, SeekableDataStreamInterface::FromCurrent); }

void PsdStreamWriter::seek(int64_t position)
{
    if (stream_.seek(position, SeekableDataStreamInterface::FromStart) != position)
        failed_ = true;
}

void PsdStreamWriter::patch32(int64_t at, uint32_t value)
{
    const int64_t back = position();
    // If this seek fails, the flag it sets also suppresses the write, so the value cannot land in
    // the wrong place.
    seek(at);
    u32(value);
    seek(back);
}
