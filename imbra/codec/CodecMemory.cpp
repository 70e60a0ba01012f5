#include "imbra/codec/CodecMemory.h"

#include <algorithm>

#include "imbra/codec/CodecErrors.h"
#include "imbra/core/IMBRASession.h"

namespace Imbra {

namespace {

// Of the budget, one buffer takes at most this part: the tiles of the images
// being made need the rest.
constexpr int64_t kBudgetShare = 4;
constexpr int64_t kConversionWorkingBytes = int64_t(40) << 20;

} // namespace

int64_t codecMemoryLimitBytes()
{
    const int64_t kilobytes = resultOr(int64_t(0), [] { return theSession()->memorySize(); });
    return kilobytes > 0 ? kilobytes * 1024 / kBudgetShare : INT64_MAX;
}

int64_t conversionWorkingBytes() { return std::min(codecMemoryLimitBytes(), kConversionWorkingBytes); }

} // namespace Imbra
