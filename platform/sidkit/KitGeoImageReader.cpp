/*
 * Reads a world file into a copy of the current geo coordinates and stores the copy only on
 * success.
 */
#include "platform/sidkit/KitGeoImageReader.h"

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int KitGeoImageReader::readWorldFile(KitOStreamInf& stream)
{
    KitGeoCoord geo = geoCoord();
    const int status = KitGeoCoord::readWorldFile(stream, geo);
    if (status == KitStatusSuccess)
        setGeoCoord(geo);
    return status;
}

} // namespace Sidkit
