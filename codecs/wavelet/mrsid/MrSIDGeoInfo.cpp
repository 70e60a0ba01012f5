/*
 * Fills a geo-reference in two steps: the coordinates come first, and a coordinate-system text is
 * looked up only when they arrived without one.
 */
#include "codecs/wavelet/mrsid/MrSIDGeoInfo.h"

#include "platform/sidkit/KitMetadataUtilities.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

int readMrSIDGeoInfo(const KitMetadataDatabase& metadata, KitGeoCoord& geo, bool& found)
{
    found = false;
    int status = geoCoordFromMetadata(metadata, geo);
    if (status == KitStatusMetadataNotFound)
        return KitStatusSuccess;
    if (status != KitStatusSuccess)
        return status;
    // Set before the text lookup, so a failure there returns its status with found already true.
    found = true;
    if (!geo.wkt().empty())
        return KitStatusSuccess;
    std::string text;
    status = coordinateSystemFromGeoTiffRecords(metadata, text);
    if (status == KitStatusMetadataNotFound)
        status = coordinateSystemFromOtherRecords(metadata, text);
    // Missing text is no failure: the coordinates are kept with an empty WKT.
    if (status == KitStatusMetadataNotFound)
        return KitStatusSuccess;
    if (status != KitStatusSuccess)
        return status;
    geo.setWkt(text);
    return KitStatusSuccess;
}

} // namespace Sidkit
