#ifndef IMBRA_CODEC_DECODEDBYTESLIMIT_H
#define IMBRA_CODEC_DECODEDBYTESLIMIT_H

// How much a decoder that holds a whole image in memory may allocate for it:
//
//     if (std::int64_t(width) * height * bytesPerPixel > decodedBytesLimit())
//         throwCorruptImageFile();

#include <cstdint>

namespace Imbra {

// The session's tile-memory budget in bytes; INT64_MAX while no session runs.
std::int64_t decodedBytesLimit();

} // namespace Imbra

#endif
