#ifndef IMBRA_CODEC_CODECMEMORY_H
#define IMBRA_CODEC_CODECMEMORY_H

// What one buffer of a codec (the decoded pixels of an image, or data it
// reads whole) may take: a quarter of the session's tile-memory budget, or no
// limit when there is no session. A buffer must also be no larger than the
// file can fill: that bound is each codec's own.
//
//     if (planeBytes > codecMemoryLimitBytes())
//         throwCodecError("Image exceeds the memory budget", FormatCodecException::CorruptFile);

#include <cstdint>

namespace Imbra {

int64_t codecMemoryLimitBytes();

// What a conversion's bands and decoders may hold at once beyond what the
// library keeps anyway: a buffer's share of the budget, and never more than
// 40 MB.
int64_t conversionWorkingBytes();

} // namespace Imbra

#endif
