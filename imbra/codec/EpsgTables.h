#ifndef IMBRA_CODEC_EPSGTABLES_H
#define IMBRA_CODEC_EPSGTABLES_H

// Mapping between what geospatial file headers hold (a datum, a kind of
// system and a zone) and EPSG codes, plus the message texts that describe a
// coordinate system in words. The tables are constant and built at compile
// time; nothing here takes a lock.

namespace Imbra {
class StringBuffer;
}

// Datum codes: 1 NAD27, 2 NAD83, 3 WGS72, 4 WGS84, 5 the datum of EPSG 4135
// (Old Hawaiian), 6 the datum of EPSG 4139 (Puerto Rico). Kinds: 1 geographic,
// 2 UTM, 3 state plane. Hemisphere: 1 north, 2 south, 0 for geographic rows.

// One coordinate system. zone is the UTM zone for kind 2, the state-plane
// zone code for kind 3 and 0 for kind 1. The last row {-1, 0, 0, -1, 0} ends
// the table.
struct EpsgSystemRow {
    int epsgCode;
    int datum;
    int kind;
    int zone;
    int hemisphere;
};

// A state-plane zone code and its index (1 to 138); the last row is {-1, 0}.
struct StatePlaneZoneRow {
    int zoneCode;
    int zoneIndex;
};

// A vertical datum's EPSG code and its index (1 to 4); the last row is {-1, 0}.
struct VerticalDatumRow {
    int epsgCode;
    int index;
};

// The tables with their row counts, end rows included.
const EpsgSystemRow* epsgSystemTable(int& count);
const StatePlaneZoneRow* statePlaneZoneTable(int& count);
const VerticalDatumRow* verticalDatumTable(int& count);

// Look-ups. Each searches in table order, end row included, takes the first
// match, writes its result (the "not found" value when there is none) and
// answers whether a usable result was found.
bool geographicEpsgCode(int datum, int& epsg);
// kind 1 matches any zone; kind 2 needs the zone and the hemisphere (0 for
// either); kind 3 needs the zone code; other kinds never match.
bool epsgCodeFor(int datum, int kind, int zone, int hemisphere, int& epsg);
bool utmEpsgCode(int datum, int zone, int hemisphere, int& epsg);
bool statePlaneEpsgCode(int datum, int zoneIndex, int& epsg);
bool datumOfEpsgCode(int epsg, int& datum);
bool describeEpsgCode(int epsg, int& datum, int& kind, int& zone);
bool zoneOfEpsgCode(int epsg, int& datum, int& zone, int& hemisphere);
bool statePlaneZoneOfEpsgCode(int epsg, int& datum, int& zoneIndex);
bool statePlaneZoneCode(int zoneIndex, int& zoneCode);
bool statePlaneZoneIndex(int zoneCode, int& zoneIndex);
bool verticalDatumEpsgCode(int index, int& epsg);
bool verticalDatumIndex(int epsg, int& index);

// Message ids of a datum's name and of a state-plane zone's name.
int datumMessageId(int datum);
int zoneMessageId(int zoneIndex);

// Descriptions of a coordinate system: the datum's text and a second text,
// joined by a space. When the datum has no text, out is left unchanged.
// Second texts: the unknown-system wording; the geographic wording; the
// UTM (kind 2), state-plane (kind 3) or plain zone wording with the zone;
// the wording of type 1 or type 2 (UTM for any other type) with the value;
// the name of a state-plane zone by its index.
void describeUnknownCoordinateSystem(Imbra::StringBuffer& out, int datum);
void describeGeographicCoordinateSystem(Imbra::StringBuffer& out, int datum);
void describeZonedCoordinateSystem(Imbra::StringBuffer& out, int datum, int kind, int zone);
void describeCoordinateSystemByType(Imbra::StringBuffer& out, int datum, int value, int type);
void describeStatePlaneZone(Imbra::StringBuffer& out, int datum, int zoneIndex);

#endif
