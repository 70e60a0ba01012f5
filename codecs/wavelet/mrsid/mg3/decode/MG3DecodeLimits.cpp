#include "codecs/wavelet/mrsid/mg3/decode/MG3DecodeLimits.h"

#include "codecs/wavelet/mrsid/mg3/MG3ImageInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"

namespace Sidkit {

uint64_t mg3TotalSubblockRows(const MG3ImageInfo& info)
{
    uint64_t rows = 0;
    for (const MG3Subband& subband : info.subbands)
        rows += subband.subblockRows;
    return rows;
}

int mg3CheckDecodeLimits(const MG3ImageInfo& info)
{
    const uint64_t side = info.subblockSize;
    if (info.totalSubblocks > MG3MaxTotalSubblocks || mg3TotalSubblockRows(info) > MG3MaxSubblockRows ||
        side * side * info.bands > MG3MaxSubblockSamples)
        return MG3StatusOutOfMemory;
    return MG3StatusSuccess;
}

} // namespace Sidkit
