#ifndef CODECS_WAVELET_MRSID_MRSIDBIGENDIAN_H
#define CODECS_WAVELET_MRSID_MRSIDBIGENDIAN_H

// Big-endian values of the MrSID formats, read from and written to kit
// streams. Each read is false when the stream came up short (the value is
// then unchanged); each write is false when not every byte was written.

#include <cstdint>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

bool readBigEndian(KitOStreamInf& stream, uint8_t& value);
bool readBigEndian(KitOStreamInf& stream, uint16_t& value);
bool readBigEndian(KitOStreamInf& stream, uint32_t& value);
bool readBigEndian(KitOStreamInf& stream, uint64_t& value);
bool readBigEndian(KitOStreamInf& stream, int16_t& value);
bool readBigEndian(KitOStreamInf& stream, int32_t& value);
bool readBigEndian(KitOStreamInf& stream, double& value);
// An unsigned value of 1, 2, 4 or 8 bytes.
bool readBigEndian(KitOStreamInf& stream, int bytes, uint64_t& value);

bool writeBigEndian(KitOStreamInf& stream, uint8_t value);
bool writeBigEndian(KitOStreamInf& stream, uint16_t value);
bool writeBigEndian(KitOStreamInf& stream, uint32_t value);
bool writeBigEndian(KitOStreamInf& stream, uint64_t value);
bool writeBigEndian(KitOStreamInf& stream, int32_t value);
bool writeBigEndian(KitOStreamInf& stream, double value);
// The low bytes of value, 1, 2, 4 or 8 of them.
bool writeBigEndian(KitOStreamInf& stream, int bytes, uint64_t value);

} // namespace Sidkit

#endif
