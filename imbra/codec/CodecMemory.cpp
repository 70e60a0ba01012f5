#include "imbra/codec/CodecMemory.h"

#include "imbra/codec/CodecErrors.h"
#include "imbra/core/IMBRASession.h"

namespace Imbra {

int64_t codecMemoryLimitBytes()
{
    const int64_t kilobytes = resultOr(int64_t(0), [] { return theSession()->memorySize(); });
    return kilobytes > 0 ? kilobytes * 1024 : INT64_MAX;
}

} // namespace Imbra
