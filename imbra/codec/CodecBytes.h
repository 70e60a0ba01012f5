#ifndef IMBRA_CODEC_CODECBYTES_H
#define IMBRA_CODEC_CODECBYTES_H

// Bytes out of a codec's stream and the fixed-width fields of file headers,
// whatever the machine's byte order:
//
//     unsigned char header[14];
//     if (readFully(stream, header, sizeof header) < int(sizeof header))
//         return NotThisFormat;
//     const uint32_t pixelOffset = littleEndian32(header + 10);
//
// Header writers fill their fields with the put functions.

#include <cstdint>
#include <cstring>

namespace Imbra {

class DataStreamInterface;
class SeekableDataStreamInterface;

// Reads up to count bytes however the stream splits them; the number read
// (less than count when the stream ends or fails first).
int readFully(DataStreamInterface& stream, void* buffer, int count);
// The same from the byte at offset; 0 when the stream cannot seek there.
int readFullyAt(SeekableDataStreamInterface& stream, int64_t offset, void* buffer, int count);

inline uint16_t littleEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t littleEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t littleEndian64(const unsigned char* p)
{
    return uint64_t(littleEndian32(p)) | uint64_t(littleEndian32(p + 4)) << 32;
}

inline double littleEndianDouble(const unsigned char* p)
{
    const uint64_t bits = littleEndian64(p);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline uint16_t bigEndian16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t bigEndian64(const unsigned char* p) { return uint64_t(bigEndian32(p)) << 32 | bigEndian32(p + 4); }

inline double bigEndianDouble(const unsigned char* p)
{
    const uint64_t bits = bigEndian64(p);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The low 16 or 32 bits of value, least significant byte first.
inline void putLittleEndian16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void putLittleEndian32(unsigned char* p, uint32_t value)
{
    putLittleEndian16(p, value);
    putLittleEndian16(p + 2, value >> 16);
}

inline void putLittleEndianDouble(unsigned char* p, double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putLittleEndian32(p, static_cast<uint32_t>(bits));
    putLittleEndian32(p + 4, static_cast<uint32_t>(bits >> 32));
}

} // namespace Imbra

#endif
