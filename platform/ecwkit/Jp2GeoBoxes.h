#ifndef PLATFORM_ECWKIT_JP2GEOBOXES_H
#define PLATFORM_ECWKIT_JP2GEOBOXES_H

// The geo-reference of a JPEG 2000 file in its JP2 boxes:
// - a GeoJP2 box: a uuid box whose payload after the uuid is a one-pixel
//   GeoTIFF, with a tie point and a pixel scale or a model transformation,
//   and the keys of its coordinate system (EPSG codes, units, raster type);
// - a GMLJP2 coverage: an XML box inside association boxes holding a GML
//   rectified grid (origin at the centre of the first pixel, one offset
//   vector a column and one a row, in the axis order of the srsName's CRS);
// - the kit's own XML box for the datum and projection texts:
//       <Jp2GeoReference datum="WGS84" projection="NUTM11"/>
// The kit writes the first and the last. A file without a placement keeps
// the record's defaults (cell size 1, origin 0, 0, metres); one without the
// kit's XML box reads datum and projection "RAW".

#include <cstdint>
#include <string>
#include <vector>

struct EcwFileInfo;

// What the placement boxes tell beyond the record: the EPSG code of the
// coordinate system (0 when they name none) and its name.
struct Jp2GeoReference {
    int epsg = 0;
    std::string coordinateSystem;
};

// The uuid that marks a GeoJP2 box.
extern const uint8_t kGeoJp2Uuid[16];

// The GeoTIFF payload for the record's origin, cell sizes, rotation and
// units (a model transformation when the record is rotated); empty when
// libtiff or libgeotiff refuse it.
std::vector<uint8_t> geoJp2Payload(const EcwFileInfo& info);
// Takes the origin (the outer corner of the first pixel), cell sizes,
// rotation and units of a GeoJP2 payload into the record and its coordinate
// system into geo; false (both unchanged) when the payload places nothing.
bool readGeoJp2Payload(const std::vector<uint8_t>& payload, EcwFileInfo& info, Jp2GeoReference& geo);
// The same from a GMLJP2 coverage's text; false when it holds no usable
// rectified grid.
bool readGmlJp2(const std::string& text, EcwFileInfo& info, Jp2GeoReference& geo);

// True when the record carries a datum or a projection other than "RAW".
bool hasDatumOrProjection(const EcwFileInfo& info);
std::string datumProjectionXml(const EcwFileInfo& info);
// Takes datum and projection from the text when it is the kit's XML box;
// false otherwise.
bool readDatumProjectionXml(const std::string& text, EcwFileInfo& info);

#endif
