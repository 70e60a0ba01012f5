#ifndef CODECS_TIFF_GEOTIFFKEYWRITER_H
#define CODECS_TIFF_GEOTIFFKEYWRITER_H

// The writing side of the GeoTIFF geo-reference: a correlation's position,
// pixel size, rotation, units and coordinate systems become the model tags
// and GeoKeys of the directory being written.

#include <tiffio.h>

#include "imbra/codec/FormatCodecCorrelation.h"

// Metres, feet, US survey feet and degrees are written as GeoKeys, and an
// unknown unit as positions without a coordinate system.
bool isGeoTiffWritableUnit(int unit);

// Sets the tags and keys on a handle opened for writing whose ImageLength
// is set. The position is that of the image's outer lower-left corner. With
// rotation 0 a tie point and a pixel scale are written, otherwise a model
// transformation. The coordinate system is the horizontal EPSG code, or
// else the correlation's WKT as far as GeoKeys describe it (a warning line
// says when they cannot). False when libtiff or libgeotiff refuse a value.
bool writeGeoTiffKeys(TIFF* handle, const Imbra::FormatCodecCorrelation& correlation);

#endif
