#ifndef IMBRA_CODEC_CODECMEMORY_H
#define IMBRA_CODEC_CODECMEMORY_H

// What one image may make a codec allocate for its decoded pixels or the
// data it reads whole: the session's tile-memory budget, or no limit when
// there is no session:
//
//     if (planeBytes > codecMemoryLimitBytes())
//         throwCodecError("Image exceeds the memory budget", FormatCodecException::CorruptFile);

#include <cstdint>

namespace Imbra {

int64_t codecMemoryLimitBytes();

} // namespace Imbra

#endif
