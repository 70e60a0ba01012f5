/*
 * Rounds up to the data bytes a claim needs: 129 units at 64 a byte take 3.
 */
#include "imbra/codec/ClaimedSize.h"

namespace Imbra {

bool claimFitsData(int64_t claimed, int64_t dataBytes, int64_t mostPerByte)
{
    if (claimed <= 0)
        return true;
    if (dataBytes <= 0 || mostPerByte <= 0)
        return false;
    return dataBytes >= (claimed + mostPerByte - 1) / mostPerByte;
}

} // namespace Imbra
