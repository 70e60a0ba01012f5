#pragma once
// Makes geometries from FGF streams and from positions, and writes them back
// as FGF. FGF here is the two-dimensional form: little-endian 32-bit integers
// and doubles; a point is type, dimensionality, x, y; a line string type,
// dimensionality, count, positions; a polygon type, dimensionality, ring
// count, then per ring a count and positions; the multi forms type, count and
// their parts as whole geometries.

#include <vector>

#include "platform/fdo/FdoByteArray.h"
#include "platform/fdo/FdoGeometry.h"

class FdoFgfGeometryFactory : public FdoIDisposable {
public:
    static FdoFgfGeometryFactory* GetInstance();

    // Throws FdoException for a stream that is truncated, has trailing bytes,
    // an unknown type or a dimensionality other than XY.
    FdoIGeometry* CreateGeometryFromFgf(FdoByteArray* fgf);
    FdoIGeometry* CreateGeometryFromFgf(const FdoByte* data, FdoInt32 count);
    FdoByteArray* GetFgf(FdoIGeometry* geometry);

    FdoIPoint* CreatePoint(FdoDouble x, FdoDouble y);
    FdoIPoint* CreatePoint(FdoIDirectPosition* position);
    FdoILineString* CreateLineString(FdoDirectPositionCollection* positions);
    FdoILinearRing* CreateLinearRing(FdoDirectPositionCollection* positions);
    // The same from x, y pairs.
    FdoILineString* CreateLineString(std::vector<FdoDouble>&& ordinates);
    FdoILinearRing* CreateLinearRing(std::vector<FdoDouble>&& ordinates);
    // interiors may be null.
    FdoIPolygon* CreatePolygon(FdoILinearRing* exterior, FdoLinearRingCollection* interiors);
    FdoIMultiPoint* CreateMultiPoint(FdoPointCollection* points);
    FdoIMultiLineString* CreateMultiLineString(FdoLineStringCollection* lines);
    FdoIMultiPolygon* CreateMultiPolygon(FdoPolygonCollection* polygons);

private:
    FdoFgfGeometryFactory() = default;
    void Dispose() override {}  // the one instance lives as long as the process
};
