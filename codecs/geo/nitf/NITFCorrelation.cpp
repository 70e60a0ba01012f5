#include "codecs/geo/nitf/NITFCorrelation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "codecs/geo/nitf/NITFCoordinates.h"
#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "imbra/codec/CompanionText.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/core/Geometry.h"

using namespace Imbra;

namespace {

enum PropertyNumber { kCornerNumber = 40, kRpcNumber = 41 };
enum MessageId {
    kCornerName = 24112,
    kCornerDescription = 24113,
    kRpcName = 24254,
    kRpcDescription = 24255,
    kSetName = 24262,
    kSetDescription = 24263
};

constexpr int kWgs84 = 4;
constexpr int kUtmKind = 2;
enum Hemisphere { kAnyHemisphere = 0, kNorth = 1, kSouth = 2 };
constexpr int kGroupBytes = 15;
constexpr int kCornerCount = 4;
constexpr int kLowerLeft = 3;
// A UTM north corner this far above the lowest corner lies south of the equator.
constexpr double kSouthernNorthingShift = 5000000.0;

// Where a corner group puts the lower-left corner.
struct Corner {
    Point3d position;
    int units = FormatCodecCorrelation::Degree;
    // UTM corners: zone and hemisphere (kind 2 of the look-ups); geographic otherwise.
    bool utm = false;
    int zone = 0;
    int hemisphere = kAnyHemisphere;
};

// count decimal digits at the group's position.
bool digitsAt(const std::string& group, int at, int count, int& value)
{
    value = 0;
    for (int i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(group[size_t(i)])))
            return false;
        value = value * 10 + (group[size_t(i)] - '0');
    }
    return true;
}

// A decimal number filling the field, blanks around it allowed.
bool numberAt(const std::string& group, int at, int count, double& value)
{
    const std::string field = group.substr(size_t(at), size_t(count));
    const char* cursor = field.c_str();
    if (!readTextDouble(cursor, value))
        return false;
    while (*cursor == ' ')
        ++cursor;
    return *cursor == '\0';
}

// ddmmssX dddmmssY: latitude and longitude in degrees.
bool parseDegreesMinutesSeconds(const std::string& group, double& latitude, double& longitude)
{
    int d = 0, m = 0, s = 0, dd = 0, mm = 0, ss = 0;
    const char north = static_cast<char>(std::toupper(static_cast<unsigned char>(group[6])));
    const char east = static_cast<char>(std::toupper(static_cast<unsigned char>(group[14])));
    if (!digitsAt(group, 0, 2, d) || !digitsAt(group, 2, 2, m) || !digitsAt(group, 4, 2, s) ||
        !digitsAt(group, 7, 3, dd) || !digitsAt(group, 10, 2, mm) || !digitsAt(group, 12, 2, ss) ||
        (north != 'N' && north != 'S') || (east != 'E' && east != 'W'))
        return false;
    latitude = d + m / 60.0 + s / 3600.0;
    longitude = dd + mm / 60.0 + ss / 3600.0;
    if (north == 'S')
        latitude = -latitude;
    if (east == 'W')
        longitude = -longitude;
    return true;
}

// zzeeeeeennnnnnn: zone, easting and northing.
bool parseUtm(const std::string& group, int& zone, double& easting, double& northing)
{
    return digitsAt(group, 0, 2, zone) && zone >= 1 && zone <= 60 && numberAt(group, 2, 6, easting) &&
           numberAt(group, 8, 7, northing);
}

bool parseCorner(const NITFDataSet& dataSet, int frame, const NITFImageHeader& header, Corner& corner)
{
    const std::string& corners = header.cornerCoordinates;
    const std::string group = corners.substr(kLowerLeft * kGroupBytes, kGroupBytes);
    switch (header.coordinateKind) {
    case NITFMgrs: {
        char hemisphere = ' ';
        if (!mgrsToUTM(group.c_str(), corner.zone, hemisphere, corner.position.x, corner.position.y))
            return false;
        corner.hemisphere = hemisphere == 'N' ? kNorth : hemisphere == 'S' ? kSouth : kAnyHemisphere;
        corner.utm = true;
        corner.units = FormatCodecCorrelation::Metre;
        return true;
    }
    case NITFUtmNorth:
    case NITFUtmSouth: {
        if (!parseUtm(group, corner.zone, corner.position.x, corner.position.y))
            return false;
        corner.utm = true;
        corner.units = FormatCodecCorrelation::Metre;
        corner.hemisphere = kSouth;
        if (header.coordinateKind == NITFUtmNorth) {
            double lowest = corner.position.y;
            for (int k = 0; k < kCornerCount; ++k) {
                int zone = 0;
                double easting = 0, northing = 0;
                if (parseUtm(corners.substr(size_t(k * kGroupBytes), kGroupBytes), zone, easting, northing))
                    lowest = std::min(lowest, northing);
            }
            corner.hemisphere = corner.position.y - lowest > kSouthernNorthingShift ? kSouth : kNorth;
        }
        return true;
    }
    case NITFGeographic:
    case NITFGeocentric: {
        double latitude = 0, longitude = 0;
        if (!parseDegreesMinutesSeconds(group, latitude, longitude))
            return false;
        if (header.coordinateKind == NITFGeocentric)
            latitude = geocentricToGeodetic(latitude);
        corner.position = Point3d(longitude, latitude, 0.0);
        double height = 0;
        if (dataSet.rpcGroundPoint(frame, longitude, latitude, height))
            corner.position = Point3d(longitude, latitude, height);
        return true;
    }
    case NITFDecimalDegrees: {
        double latitude = 0, longitude = 0;
        if (!numberAt(group, 0, 7, latitude) || !numberAt(group, 7, 8, longitude))
            return false;
        corner.position = Point3d(longitude, latitude, 0.0);
        return true;
    }
    default: return false;
    }
}

// What both builders set: the position, the scale of the magnification
// (1 when IMAG gives none), pixel-is-area, the raster size and the system.
void place(NITFCorrelation& correlation, const NITFImageHeader& header, const Corner& corner)
{
    correlation.setVerticalUnits(0);
    correlation.setPosition(corner.position);
    correlation.setUnits(corner.units);
    const double magnification = header.magnification;
    const double scale = std::isfinite(1.0 / magnification) && magnification > 0 ? 1.0 / magnification : 1.0;
    correlation.setScale(Vector2d(scale, scale));
    correlation.setRasterType(FormatCodecGeoCorrelation::PixelIsArea);
    const int size[2] = {header.columns, header.rows};
    correlation.setRasterSize(size);
    StringBuffer text;
    int epsg = 0;
    bool found = false;
    if (corner.utm) {
        describeCoordinateSystemByType(text, kWgs84, corner.zone, corner.hemisphere);
        found = epsgCodeFor(kWgs84, kUtmKind, corner.zone, corner.hemisphere, epsg);
    } else {
        describeGeographicCoordinateSystem(text, kWgs84);
        found = geographicEpsgCode(kWgs84, epsg);
    }
    correlation.setCoordinateSystemText(text);
    if (found)
        correlation.setHorizontalCoordinateSystem(epsg);
}

} // namespace

NITFCorrelation::NITFCorrelation(int number, int nameId, int descriptionId) : NITFPropertyOf(number)
{
    setUnits(Metre);
    setVerticalUnits(Metre);
    setRasterType(PixelIsPoint);
    describe(nameId, descriptionId, false);
}

NITFCorrelationSet::NITFCorrelationSet()
{
    StringBuffer text;
    loadInternalResourceString(kSetName, text);
    setName(text);
    text = StringBuffer();
    loadInternalResourceString(kSetDescription, text);
    setDescription(text);
    setAttributes(1, secondAttribute());
}

std::unique_ptr<NITFCorrelation> newCornerCorrelation(const NITFDataSet& dataSet, int frame)
{
    const NITFImageHeader* header = dataSet.imageHeader(frame);
    Corner corner;
    if (!header || !header->hasCornerCoordinates || header->coordinateKind == NITFNoCoordinates ||
        header->cornerCoordinates.size() < size_t(kCornerCount * kGroupBytes) ||
        !parseCorner(dataSet, frame, *header, corner))
        return nullptr;
    std::unique_ptr<NITFCorrelation> correlation(new NITFCorrelation(kCornerNumber, kCornerName, kCornerDescription));
    place(*correlation, *header, corner);
    return correlation;
}

std::unique_ptr<NITFCorrelation> newRpcCorrelation(const NITFDataSet& dataSet, int frame)
{
    const NITFImageHeader* header = dataSet.imageHeader(frame);
    if (!header)
        return nullptr;
    switch (header->coordinateKind) {
    case NITFNoCoordinates:
    case NITFMgrs:
    case NITFUtmNorth:
    case NITFUtmSouth: break;
    default: return nullptr;
    }
    Corner ground;
    if (!dataSet.rpcGroundPoint(frame, ground.position.x, ground.position.y, ground.position.z))
        return nullptr;
    std::unique_ptr<NITFCorrelation> correlation(new NITFCorrelation(kRpcNumber, kRpcName, kRpcDescription));
    place(*correlation, *header, ground);
    return correlation;
}
