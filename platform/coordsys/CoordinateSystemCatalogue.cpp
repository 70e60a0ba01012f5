/*
 * Looks coordinate systems up in a fixed table by linear scan, and keeps a separate process-wide
 * map of WKT texts that callers add under a code. FindCode and FindSystem read only the table,
 * Remember and Remembered only the map, so a remembered system is not found by the first two. The
 * table is constant and needs no lock; the map can change at run time, so both of its users take
 * the same mutex.
 */
#include "platform/coordsys/CoordinateSystemCatalogue.h"

#include <strings.h>

#include <map>
#include <mutex>

#include "platform/coordsys/WktNode.h"

namespace {

// A macro, because only literals can be joined at compile time: the text stands alone in LL84 and
// is embedded as the base system of UTM84-32N.
#define QZ_WGS84_GEOGCS                                                                       \
    "GEOGCS[\"LL84\",DATUM[\"WGS84\",SPHEROID[\"WGS84\",6378137,298.257223563]],"             \
    "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]"

const CoordinateSystemEntry kEntries[] = {
    {"LL84", "WGS84 datum, Latitude-Longitude; Degrees", "4326", QZ_WGS84_GEOGCS},
    {"LL83", "NAD83 datum, Latitude-Longitude; Degrees", "4269",
     "GEOGCS[\"LL83\",DATUM[\"NAD83\",SPHEROID[\"GRS1980\",6378137,298.257222101]],"
     "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4269\"]]"},
    {"LL27", "NAD27 datum, Latitude-Longitude; Degrees", "4267",
     "GEOGCS[\"LL27\",DATUM[\"NAD27\",SPHEROID[\"CLRK66\",6378206.4,294.978698213898]],"
     "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4267\"]]"},
    {"UTM84-32N", "UTM with WGS84, zone 32 North, Meter", "32632",
     "PROJCS[\"UTM84-32N\"," QZ_WGS84_GEOGCS ",PROJECTION[\"Transverse_Mercator\"],"
     "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",9],PARAMETER[\"scale_factor\",0.9996],"
     "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],UNIT[\"Meter\",1],"
     "AUTHORITY[\"EPSG\",\"32632\"]]"},
    {"XY-M", "Non-Earth (Meter)", "",
     "LOCAL_CS[\"Non-Earth (Meter)\",LOCAL_DATUM[\"Local Datum\",0],UNIT[\"Meter\", 1],AXIS[\"X\",EAST],"
     "AXIS[\"Y\",NORTH]]"},
};

#undef QZ_WGS84_GEOGCS

// The mutex and the map are function-local statics, built on first use, so a call made during
// static initialization still finds them constructed.
std::mutex& RememberedLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, std::string>& RememberedSystems()
{
    static std::map<std::string, std::string> systems;
    return systems;
}

}  // namespace

const CoordinateSystemEntry* CoordinateSystemCatalogue::FindCode(const std::string& code)
{
    for (const CoordinateSystemEntry& e : kEntries)
        if (strcasecmp(e.code, code.c_str()) == 0)
            return &e;
    return nullptr;
}

const CoordinateSystemEntry* CoordinateSystemCatalogue::FindSystem(const std::string& rootName, const std::string& epsg)
{
    for (const CoordinateSystemEntry& e : kEntries) {
        // XY-M has an empty EPSG code, so without the empty test a lookup without a code would
        // match it.
        if (!epsg.empty() && epsg == e.epsg)
            return &e;
        if (!rootName.empty() &&
            (strcasecmp(rootName.c_str(), e.code) == 0 ||
             strcasecmp(rootName.c_str(), WktNode::Parse(e.wkt).Name().c_str()) == 0))
            return &e;
    }
    return nullptr;
}

void CoordinateSystemCatalogue::Remember(const std::string& code, const std::string& wkt)
{
    std::lock_guard<std::mutex> hold(RememberedLock());
    // A second call with the same code replaces the earlier WKT.
    RememberedSystems()[code] = wkt;
}

std::string CoordinateSystemCatalogue::Remembered(const std::string& code)
{
    std::lock_guard<std::mutex> hold(RememberedLock());
    auto it = RememberedSystems().find(code);
    return it == RememberedSystems().end() ? std::string() : it->second;
}
