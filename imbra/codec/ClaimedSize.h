#ifndef IMBRA_CODEC_CLAIMEDSIZE_H
#define IMBRA_CODEC_CLAIMEDSIZE_H

// Weighing a header's claimed size against the data a file holds, before
// anything is decoded or allocated: a coding makes at most so many decoded
// units (bytes or pixels) of one byte of data (a run-length packet of two
// bytes makes 128 pixels: 64 a byte), so a claim beyond data x that is
// damage, however the file was cut:
//
//     if (!claimFitsData(int64_t(width) * height, fileSize - dataOffset, kMostPixelsPerByte))
//         throwCorruptImageFile();

#include <cstdint>

namespace Imbra {

// Whether claimed units can come from dataBytes (none when at or below 0) at
// mostPerByte units a byte.
bool claimFitsData(int64_t claimed, int64_t dataBytes, int64_t mostPerByte);

} // namespace Imbra

#endif
