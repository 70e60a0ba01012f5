#ifndef CODECS_WAVELET_MRSID_MG2_MG2HEADER_H
#define CODECS_WAVELET_MRSID_MG2_MG2HEADER_H

// The header of an MG2 stream: "msid", three version bytes, the band and
// level counts, the image size, the offsets of the 3L+1 subbands (0 for an
// absent one), then the optional sections FF D0 (metadata offset), FF D2
// (crop rectangle and level) and FF D3 (start of the data), in that order.
// Every integer is a big-endian 32-bit number.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

struct MG2Crop {
    uint32_t x0 = 0;
    uint32_t y0 = 0;
    uint32_t x1 = 0;
    uint32_t y1 = 0;
    uint32_t level = 0;
};

struct MG2Header {
    std::array<uint8_t, 3> version{};
    uint32_t bands = 0;
    uint32_t levels = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> subbandOffsets;
    // 0 without an FF D0 section.
    uint32_t metadataOffset = 0;
    bool cropped = false;
    MG2Crop crop;
    // The stream position after FF D3, -1 without that section.
    int64_t dataPosition = -1;
};

// Reads the header at the stream's position. 8104 for another magic, 8105
// for a version other than 0.x, 1.0 and 1.1, 8101 for a short read or for
// values no image can have: a width or height of 0 or past 31 bits, more
// than 255 levels (readers count levels in a byte), or an offset table that
// the stream cannot hold. A marker other than the next
// expected section's ends the header.
int readMG2Header(KitOStreamInf& stream, MG2Header& header);

} // namespace Sidkit

#endif
