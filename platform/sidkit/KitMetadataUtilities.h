#ifndef PLATFORM_SIDKIT_KITMETADATAUTILITIES_H
#define PLATFORM_SIDKIT_KITMETADATAUTILITIES_H

// What the image readers take from an image's metadata: the pixel's
// precision, the sample range, special pixels, a colour lookup table, geo
// coordinates and the coordinate-system text. Each utility answers 50503
// when the metadata has nothing for it, and 50504 when a record it needs is
// there but of the wrong type or count (or holds values its pixel cannot).
//
// The record names, value types and counts (numeric means any number type;
// one value for all bands or one per band where a pixel is read):
//   IMAGE::SAMPLE_PRECISION   integer, 1 value: significant bits of every sample
//   IMAGE::SAMPLE_MINIMUM     numeric, 1 or one per band: smallest sample value
//   IMAGE::SAMPLE_MAXIMUM     numeric, 1 or one per band: largest sample value
//   IMAGE::DEFAULT_DATA_VALUE, IMAGE::NO_DATA_VALUE, IMAGE::TRANSPARENT_DATA_VALUE
//                             numeric, 1 or one per band: special pixels
//   IMAGE::INPUT_LUT          unsigned 8 or 16-bit, 3 x n values (n from 1 to 65,536):
//                             entry after entry, each red, green, blue
//   IMAGE::GEO_ORIGIN         numeric (64-bit float in practice), 2 values: x and y of the
//                             centre of the upper-left pixel
//   IMAGE::GEO_RESOLUTION     numeric, 2 values: x resolution, y resolution
//   IMAGE::GEO_ROTATION       numeric, 2 values: x rotation, y rotation (optional)
//   IMAGE::GEO_WKT            text, 1 value: the coordinate system of these coordinates (optional)
//   GEOTIFF::PROJECTED_CS_TYPE, GEOTIFF::GEOGRAPHIC_TYPE
//                             integer, 1 value: an EPSG code, read as the text "EPSG:<code>"
//   IMAGE::COORDINATE_SYSTEM  text, 1 value: any other coordinate-system text

#include <memory>
#include <string>

#include "platform/sidkit/KitColorLookupTable.h"
#include "platform/sidkit/KitGeoCoord.h"
#include "platform/sidkit/KitMetadataDatabase.h"
#include "platform/sidkit/KitPixel.h"

namespace Sidkit {

namespace KitMetadataTag {
constexpr const char* SamplePrecision = "IMAGE::SAMPLE_PRECISION";
constexpr const char* SampleMinimum = "IMAGE::SAMPLE_MINIMUM";
constexpr const char* SampleMaximum = "IMAGE::SAMPLE_MAXIMUM";
constexpr const char* DefaultDataValue = "IMAGE::DEFAULT_DATA_VALUE";
constexpr const char* NoDataValue = "IMAGE::NO_DATA_VALUE";
constexpr const char* TransparentDataValue = "IMAGE::TRANSPARENT_DATA_VALUE";
constexpr const char* InputLut = "IMAGE::INPUT_LUT";
constexpr const char* GeoOrigin = "IMAGE::GEO_ORIGIN";
constexpr const char* GeoResolution = "IMAGE::GEO_RESOLUTION";
constexpr const char* GeoRotation = "IMAGE::GEO_ROTATION";
constexpr const char* GeoWkt = "IMAGE::GEO_WKT";
constexpr const char* GeoTiffProjectedCsType = "GEOTIFF::PROJECTED_CS_TYPE";
constexpr const char* GeoTiffGeographicType = "GEOTIFF::GEOGRAPHIC_TYPE";
constexpr const char* CoordinateSystem = "IMAGE::COORDINATE_SYSTEM";
} // namespace KitMetadataTag

// Sets the precision of every sample (1 to the sample type's bits); the
// pixel is left as it is when the record is absent (success).
int adjustPixelFromMetadata(const KitMetadataDatabase& metadata, KitPixel& pixel);

// The smallest and largest sample values, in the layout of pixel; each end
// the metadata does not give is the full range of the data type (success).
int sampleRangeFromMetadata(const KitMetadataDatabase& metadata, const KitPixel& pixel, KitPixel& minimum,
                            KitPixel& maximum);

// A special pixel from the record named tag, in the layout of pixel.
int pixelFromMetadata(const KitMetadataDatabase& metadata, const std::string& tag, const KitPixel& layout,
                      KitPixel& pixel);

int lookupTableFromMetadata(const KitMetadataDatabase& metadata, std::unique_ptr<KitColorLookupTable>& table);

// Origin and resolution must both be there; the text comes from
// IMAGE::GEO_WKT when present.
int geoCoordFromMetadata(const KitMetadataDatabase& metadata, KitGeoCoord& geo);

// The projected code first, then the geographic one.
int coordinateSystemFromGeoTiffRecords(const KitMetadataDatabase& metadata, std::string& text);
int coordinateSystemFromOtherRecords(const KitMetadataDatabase& metadata, std::string& text);

} // namespace Sidkit

#endif
