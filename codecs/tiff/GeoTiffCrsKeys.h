#ifndef CODECS_TIFF_GEOTIFFCRSKEYS_H
#define CODECS_TIFF_GEOTIFFCRSKEYS_H

// The GeoKeys of a coordinate reference system given as WKT (any form PROJ
// reads): the EPSG code PROJ finds for it, or else the user-defined system
// GeoTIFF describes with keys of its own: the geographic system's datum,
// ellipsoid and prime meridian, and a projection's method and parameters.

#include <string>
#include <utility>
#include <vector>

#include <geotiff/geokeys.h>

struct GeoTiffCrsKeys {
    // GTModelTypeGeoKey: ModelTypeProjected or ModelTypeGeographic; 0 when
    // the text is no system GeoTIFF can carry.
    int modelType = 0;
    // The system's EPSG code; 0 for a user-defined one, whose keys follow.
    int epsg = 0;
    std::vector<std::pair<geokey_t, int>> shortKeys;
    std::vector<std::pair<geokey_t, double>> doubleKeys;
    std::vector<std::pair<geokey_t, std::string>> textKeys;
};

// Whether the text is written in WKT (a keyword and a bracket), not a name
// or a description.
bool isWktText(const std::string& text);

// The key an EPSG code of a vertical system goes to: VerticalCSTypeGeoKey
// for a vertical coordinate system, VerticalDatumGeoKey for a vertical
// datum (the codecs give either); 0 for a code PROJ holds as neither.
geokey_t verticalGeoKeyOf(int epsg);

// The keys of the system the WKT describes. Projections other than
// Transverse Mercator, Mercator (1SP), Lambert Conformal Conic (1SP, 2SP),
// Albers Equal Area, Polar Stereographic (variant A) and Lambert Azimuthal
// Equal Area have no keys: such a system gives modelType 0.
GeoTiffCrsKeys geoTiffCrsKeysOfWkt(const std::string& wkt);

#endif
