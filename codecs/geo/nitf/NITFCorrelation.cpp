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
#include "imbra/codec/WorldFile.h"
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
    // Geographic corners: the position is the RPC model's ground position.
    bool fromModel = false;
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

// One corner group's map point, x the easting or longitude and y the
// northing or latitude; for UTM corners also the zone (the hemisphere is
// the caller's to settle).
bool parseGroup(int kind, const std::string& group, Corner& corner)
{
    switch (kind) {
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
    case NITFUtmSouth:
        if (!parseUtm(group, corner.zone, corner.position.x, corner.position.y))
            return false;
        corner.utm = true;
        corner.units = FormatCodecCorrelation::Metre;
        corner.hemisphere = kind == NITFUtmSouth ? kSouth : kNorth;
        return true;
    case NITFGeographic:
    case NITFGeocentric: {
        double latitude = 0, longitude = 0;
        if (!parseDegreesMinutesSeconds(group, latitude, longitude))
            return false;
        if (kind == NITFGeocentric)
            latitude = geocentricToGeodetic(latitude);
        corner.position = Point3d(longitude, latitude, 0.0);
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

std::string groupOf(const NITFImageHeader& header, int k)
{
    return header.cornerCoordinates.substr(size_t(k * kGroupBytes), kGroupBytes);
}

// The lower-left group's point, the hemisphere of UTM north corners settled
// by all four, and for geographic corners the RPC model's ground position
// in its place when the image has a populated model.
bool parseLowerLeft(const NITFDataSet& dataSet, int frame, const NITFImageHeader& header, Corner& corner)
{
    if (!parseGroup(header.coordinateKind, groupOf(header, kLowerLeft), corner))
        return false;
    if (header.coordinateKind == NITFUtmNorth) {
        double lowest = corner.position.y;
        for (int k = 0; k < kCornerCount; ++k) {
            Corner other;
            if (parseGroup(NITFUtmNorth, groupOf(header, k), other))
                lowest = std::min(lowest, other.position.y);
        }
        corner.hemisphere = corner.position.y - lowest > kSouthernNorthingShift ? kSouth : kNorth;
    }
    if (header.coordinateKind == NITFGeographic || header.coordinateKind == NITFGeocentric) {
        double longitude = 0, latitude = 0, height = 0;
        if (dataSet.rpcGroundPoint(frame, longitude, latitude, height)) {
            corner.position = Point3d(longitude, latitude, height);
            corner.fromModel = true;
        }
    }
    return true;
}

// The geo-reference the four corner groups fix: they are the centres of the
// corner pixels (upper-left, upper-right, lower-right, lower-left), so an
// affine fit of them over columns - 1 and rows - 1 (exact for a north-up
// image) gives the column and row steps. False when a group does not parse,
// UTM corners lie in different zones, the image is one pixel wide or high,
// or the corners coincide along a side.
bool fitCorners(const NITFImageHeader& header, WorldFileGeoReference& out)
{
    if (header.columns < 2 || header.rows < 2)
        return false;
    Point3d p[kCornerCount];
    int zone = 0;
    for (int k = 0; k < kCornerCount; ++k) {
        Corner corner;
        if (!parseGroup(header.coordinateKind, groupOf(header, k), corner) || (k > 0 && corner.zone != zone))
            return false;
        zone = corner.zone;
        p[k] = corner.position;
    }
    const Point3d &upperLeft = p[0], &upperRight = p[1], &lowerRight = p[2], &lowerLeft = p[3];
    const double across = header.columns - 1.0, down = header.rows - 1.0;
    // Least squares over the four corners of the pixel grid.
    const double a = (upperRight.x - upperLeft.x + lowerRight.x - lowerLeft.x) / (2 * across);
    const double d = (upperRight.y - upperLeft.y + lowerRight.y - lowerLeft.y) / (2 * across);
    const double b = (lowerLeft.x - upperLeft.x + lowerRight.x - upperRight.x) / (2 * down);
    const double e = (lowerLeft.y - upperLeft.y + lowerRight.y - upperRight.y) / (2 * down);
    const double meanX = (upperLeft.x + upperRight.x + lowerRight.x + lowerLeft.x) / 4;
    const double meanY = (upperLeft.y + upperRight.y + lowerRight.y + lowerLeft.y) / 4;
    const double c = meanX - a * across / 2 - b * down / 2;
    const double f = meanY - d * across / 2 - e * down / 2;
    return geoReferenceOfSteps(a, d, b, e, c, f, header.rows, out);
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
        !parseLowerLeft(dataSet, frame, *header, corner))
        return nullptr;
    // The outer lower-left corner of the image, half a pixel out from the
    // lower-left group's point (the model's ground position stays as it
    // is), and the pixel size and rotation of the corners; the lower-left
    // point alone, 1 by 1, when they fix none.
    WorldFileGeoReference fitted;
    const bool sized = fitCorners(*header, fitted);
    if (sized && !corner.fromModel)
        corner.position = fitted.lowerLeft;
    std::unique_ptr<NITFCorrelation> correlation(new NITFCorrelation(kCornerNumber, kCornerName, kCornerDescription));
    place(*correlation, *header, corner);
    if (sized) {
        correlation->setPixelSize(fitted.pixelSize);
        correlation->setRotation(fitted.rotation);
    }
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
