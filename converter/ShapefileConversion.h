#pragma once
// Conversion of a shapefile (.shp with its .shx, and its .dbf table when there
// is one) into a new version-3 SDF file: class "SHP_Schema" named after the
// shapefile, geometry "SHPGEOM", one property per table field, one feature per
// shape record.

#include "converter/ConversionSettings.h"
#include "platform/fdo/FdoFeatureSchema.h"
#include "platform/fdo/FdoTypes.h"

#include <shapefil.h>

// sourcePath is an absolute path in a writable buffer of 260 bytes; it ends
// in ".shp" afterwards. wkt is the user's coordinate system, or null.
// settings.encoding, when given, decides the attribute text's code page;
// settings.observer hears of each shape record converted, and of attribute
// texts that did not decode.
//
// Throws std::runtime_error, before anything is created, when the shapefile
// cannot be opened, its attribute table holds fewer records than it declares,
// its shape type has no geometry kind or iconv does not know the encoding;
// and when a shape record is damaged (the features before it stay). FDO
// failures propagate as FdoException.
void ConvertShpToSdf(char* sourcePath, const char* destinationPath, const FdoString* wkt,
                     const ConversionSettings& settings = {});

class DbfTextDecoder;

// The schema for a shapefile and its table (table may be null), or null when
// the shape type has no geometry kind. Z and M shapes map to their
// two-dimensional kind. Field names are decoded from the table's code page
// by fieldNames (UTF-8 when null).
FdoFeatureSchema* CreateShpSchema(const FdoString* className, SHPHandle shapes, DBFHandle table,
                                  DbfTextDecoder* fieldNames = nullptr);
