/*
 * Compares an image's total subblock count and the samples of one subblock with fixed maxima; a
 * value equal to its maximum still passes.
 */
#include "codecs/wavelet/mrsid/mg3/decode/MG3DecodeLimits.h"

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

int mg3CheckDecodeLimits(const MG3ImageInfo& info)
{
    const uint64_t side = info.subblockSize;
    if (info.totalSubblocks > MG3MaxTotalSubblocks ||
        side * side * info.bands > MG3MaxSubblockSamples)
        return MG3StatusOutOfMemory;
    return MG3StatusSuccess;
}

} // namespace Sidkit
