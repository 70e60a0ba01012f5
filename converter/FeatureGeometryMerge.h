#pragma once
// Folding the geometry of an object whose key is already stored into the
// stored feature: points into a multipoint, lines into a multi line string,
// polygons into a multipolygon. Only the geometry property "Data" changes.

#include <string>

#include "platform/fdo/FdoByteArray.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoGeometry.h"

// Merges fgf into the feature of className whose "Key" is key. "Key" must be
// the class's identity property, so the key selects exactly one feature.
// Nothing happens when no feature has the key or the kinds do not merge.
// FDO failures propagate.
void MergeFeatureGeometry(FdoIConnection* connection, const FdoString* className, const char* key,
                          FdoByteArray* fgf);

// The filter selecting the features whose "Key" equals key, quotes doubled.
std::u16string SetFilterForKey(const char* key);

// The geometry of the first feature the filter selects, or null.
FdoIGeometry* SelectFeatureGeometry(FdoIConnection* connection, const FdoString* className,
                                    const FdoString* filter);

// Multipoint for points and multipoints, multi line string for line strings
// and multi line strings, multipolygon for polygons and multipolygons, else
// FdoGeometryType_None.
FdoGeometryType GetMergedTargetGeomType(FdoGeometryType kind);
bool CanMergeTypes(FdoGeometryType stored, FdoGeometryType added);

// The parts of stored followed by the parts of added, or null when stored
// has no merge target.
FdoIGeometry* CreateMergedGeometry(FdoIGeometry* stored, FdoIGeometry* added);
FdoIMultiPoint* CreateMergedMultiPoint(FdoIGeometry* stored, FdoIGeometry* added);
FdoIMultiLineString* CreateMergedMultiLineString(FdoIGeometry* stored, FdoIGeometry* added);
FdoIMultiPolygon* CreateMergedMultiPolygon(FdoIGeometry* stored, FdoIGeometry* added);
// A new polygon with the same exterior ring and copies of the interior rings.
FdoIPolygon* CopyPolygon(FdoIPolygon* polygon);

// Stores geometry as "Data" in the features the filter selects.
void UpdateFeatureGeometry(FdoIConnection* connection, const FdoString* className, const FdoString* filter,
                           FdoIGeometry* geometry);
