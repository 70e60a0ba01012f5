/*
 * Converts the session's memory size from kilobytes to bytes; a zero or negative size means no
 * limit.
 */
#include "imbra/codec/DecodedBytesLimit.h"

#include "imbra/core/IMBRASession.h"

namespace Imbra {

std::int64_t decodedBytesLimit()
{
    IMBRASession* session = theSession();
    const std::int64_t kilobytes = session ? session->memorySize() : 0;
    return kilobytes > 0 ? kilobytes * 1024 : INT64_MAX;
}

} // namespace Imbra
