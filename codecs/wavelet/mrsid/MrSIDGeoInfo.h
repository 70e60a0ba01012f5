#ifndef CODECS_WAVELET_MRSID_MRSIDGEOINFO_H
#define CODECS_WAVELET_MRSID_MRSIDGEOINFO_H

// The geo-reference a MrSID image's metadata gives: its geo coordinates
// and, when they carry no coordinate-system text, the text of its GeoTIFF
// records, else of its other coordinate-system records.

#include "platform/sidkit/KitGeoCoord.h"
#include "platform/sidkit/KitMetadataDatabase.h"

namespace Sidkit {

// found is false (status 0) when the metadata has no geo coordinates;
// other failures of the metadata utilities are returned.
int readMrSIDGeoInfo(const KitMetadataDatabase& metadata, KitGeoCoord& geo, bool& found);

} // namespace Sidkit

#endif
