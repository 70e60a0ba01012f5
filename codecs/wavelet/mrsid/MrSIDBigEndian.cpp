/*
 * Two byte-count functions do the stream work, and the typed overloads are thin wrappers that fix
 * the count and convert the value. Shifts build and split the numbers, so the results do not
 * depend on the machine's own byte order.
 */
#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"

#include <cstring>

namespace Sidkit {

bool readBigEndian(KitOStreamInf& stream, int bytes, uint64_t& value)
{
    unsigned char raw[8];
    // The count is checked before the read, since raw holds only 8 bytes.
    if (bytes < 1 || bytes > 8 || stream.read(raw, size_t(bytes)) != size_t(bytes))
        return false;
    // The first byte read ends up highest: 01 02 gives 1 * 256 + 2 = 258.
    uint64_t result = 0;
    for (int i = 0; i < bytes; ++i)
        result = result << 8 | raw[i];
    value = result;
    return true;
}

bool writeBigEndian(KitOStreamInf& stream, int bytes, uint64_t value)
{
    unsigned char raw[8];
    if (bytes < 1 || bytes > 8)
        return false;
    // Filled from the last byte back, lowest bits first: 258 in 2 bytes becomes 01 02. Bits above
    // the requested bytes are dropped.
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        raw[i] = static_cast<unsigned char>(value & 0xFF);
    return stream.write(raw, size_t(bytes)) == size_t(bytes);
}

namespace {

// The byte count comes from the size of T, so the variable's type decides how far the stream
// advances.
template <class T>
bool readUnsigned(KitOStreamInf& stream, T& value)
{
    uint64_t wide;
    if (!readBigEndian(stream, int(sizeof(T)), wide))
        return false;
    value = T(wide);
    return true;
}

} // namespace

bool readBigEndian(KitOStreamInf& stream, uint8_t& value) { return readUnsigned(stream, value); }
bool readBigEndian(KitOStreamInf& stream, uint16_t& value) { return readUnsigned(stream, value); }
bool readBigEndian(KitOStreamInf& stream, uint32_t& value) { return readUnsigned(stream, value); }
bool readBigEndian(KitOStreamInf& stream, uint64_t& value) { return readUnsigned(stream, value); }

bool readBigEndian(KitOStreamInf& stream, int16_t& value)
{
    uint16_t raw;
    if (!readUnsigned(stream, raw))
        return false;
    // The cast brings back the sign: FF FE is read as 65534 and becomes -2.
    value = int16_t(raw);
    return true;
}

bool readBigEndian(KitOStreamInf& stream, int32_t& value)
{
    uint32_t raw;
    if (!readUnsigned(stream, raw))
        return false;
    value = int32_t(raw);
    return true;
}

bool readBigEndian(KitOStreamInf& stream, double& value)
{
    uint64_t raw;
    if (!readUnsigned(stream, raw))
        return false;
    // Copies the bit pattern instead of converting the number; this relies on double being 8 bytes
    // wide.
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

bool writeBigEndian(KitOStreamInf& stream, uint8_t value) { return writeBigEndian(stream, 1, value); }
bool writeBigEndian(KitOStreamInf& stream, uint16_t value) { return writeBigEndian(stream, 2, value); }
bool writeBigEndian(KitOStreamInf& stream, uint32_t value) { return writeBigEndian(stream, 4, value); }
bool writeBigEndian(KitOStreamInf& stream, uint64_t value) { return writeBigEndian(stream, 8, value); }
bool writeBigEndian(KitOStreamInf& stream, int32_t value) { return writeBigEndian(stream, 4, uint32_t(value)); }

bool writeBigEndian(KitOStreamInf& stream, double value)
{
    uint64_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    return writeBigEndian(stream, 8, raw);
}

} // namespace Sidkit
