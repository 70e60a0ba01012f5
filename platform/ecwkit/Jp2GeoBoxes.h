#ifndef PLATFORM_ECWKIT_JP2GEOBOXES_H
#define PLATFORM_ECWKIT_JP2GEOBOXES_H

// The geo-reference of a JPEG 2000 file as the kit keeps it in JP2 boxes:
// - origin, cell sizes and cell units in a GeoJP2 box: a uuid box whose
//   payload after the uuid is a one-pixel GeoTIFF with a tie point, a pixel
//   scale and the unit keys;
// - datum and projection in an XML box of the kit's own:
//       <Jp2GeoReference datum="WGS84" projection="NUTM11"/>
// A file without the GeoJP2 box keeps the record's defaults (cell size 1,
// origin 0, 0, metres); one without the XML box reads datum and projection
// "RAW".

#include <cstdint>
#include <string>
#include <vector>

struct EcwFileInfo;

// The uuid that marks a GeoJP2 box.
extern const uint8_t kGeoJp2Uuid[16];

// The GeoTIFF payload for the record's origin, cell sizes and units; empty
// when libtiff or libgeotiff refuse it.
std::vector<uint8_t> geoJp2Payload(const EcwFileInfo& info);
// Takes origin, cell sizes and units from a payload into the record; false
// (the record unchanged) when the payload holds no usable tie point and
// pixel scale.
bool readGeoJp2Payload(const std::vector<uint8_t>& payload, EcwFileInfo& info);

// True when the record carries a datum or a projection other than "RAW".
bool hasDatumOrProjection(const EcwFileInfo& info);
std::string datumProjectionXml(const EcwFileInfo& info);
// Takes datum and projection from the text when it is the kit's XML box;
// false otherwise.
bool readDatumProjectionXml(const std::string& text, EcwFileInfo& info);

#endif
