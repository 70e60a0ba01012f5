/*
 * Decodes the fixed-column header record of a DEM file into DemHeaderFields and prints a summary
 * of it. parse() drives the work: one of two readers takes the opening 144 characters, then the
 * columns behind them are read by offset, and the accuracy record is fetched last if the header
 * announces one. Some fields are mandatory and fail the parse, while others are left absent or
 * given a default. parse() sets valid_ as its final step, so after a failure the fields may be
 * partly filled, and description() refuses to print them.
 */
#include "codecs/geo/dem/DEMHeader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "codecs/geo/dem/DemFields.h"
#include "codecs/geo/dem/DemRecord.h"

using namespace Imbra;

namespace {

constexpr int kFreeTextArea = 144;
constexpr double kUnknown = 1.7976931348623157e308;

// An angle takes 13 characters: four for degrees, two for minutes, seven for seconds. A longitude
// at 109 therefore ends where the latitude begins, at 122.
DemAngle angleAt(const DemRecord& record, int offset)
{
    DemAngle angle;
    angle.degrees = record.integer(offset, 4);
    angle.minutes = record.integer(offset + 4, 2);
    angle.seconds = record.real(offset + 6, 7);
    return angle;
}

DemAngle angleOf(double degrees)
{
    DemAngle angle;
    splitDemDegrees(degrees, angle.degrees, angle.minutes, angle.seconds);
    return angle;
}

// Absent for a field that is not numeric, so that a caller can tell it from a stored 0.
std::optional<int> numericField(const DemRecord& record, int offset, int width)
{
    if (!record.isNumeric(offset, width))
        return std::nullopt;
    return record.integer(offset, width);
}

// Interval and units stand or fall together: if either is not numeric, the whole contour is
// absent.
std::optional<DemContourInterval> contourAt(const DemRecord& record, int offset)
{
    if (!record.isNumeric(offset, 5) || !record.isNumeric(offset + 5, 1))
        return std::nullopt;
    DemContourInterval contour;
    contour.interval = record.integer(offset, 5);
    contour.units = record.integer(offset + 5, 1);
    return contour;
}

// A group is five fields of six characters, 30 in all, which is why the second group begins at
// offset 30. The errors are read only when the first field is exactly 1; otherwise they keep their
// zeros.
DemAccuracyGroup accuracyGroupAt(const DemRecord& record, int offset)
{
    DemAccuracyGroup group;
    group.present = record.integer(offset, 6) == 1;
    if (group.present) {
        group.xError = record.integer(offset + 6, 6);
        group.yError = record.integer(offset + 12, 6);
        group.zError = record.integer(offset + 18, 6);
        group.sampleSize = record.integer(offset + 24, 6);
    }
    return group;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Output beyond 511 characters is cut off. description() therefore appends the file name directly
// instead of passing it through here.
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

std::string angleText(const DemAngle& angle)
{
    return format("%d %d' %.4f\"", angle.degrees, angle.minutes, angle.seconds);
}

} // namespace

DEMHeader::DEMHeader() : valid_(false) {}

DEMHeader::~DEMHeader() = default;

bool DEMHeader::parse(SeekableDataStreamInterface& stream)
{
    // Clearing the old state first keeps optional fields of an earlier parse from surviving when
    // the new record lacks them.
    valid_ = false;
    fields_ = DemHeaderFields();
    DemRecord record;
    if (!readDemRecord(stream, record))
        return false;
    DemHeaderFields& f = fields_;
    f.headerText = record.text(0, kFreeTextArea);
    // The labelled form is tried first because its coordinate text does not keep to the columns
    // that readFreeTextArea() reads by offset. It stores nothing until both angles have parsed, so
    // the fallback does not inherit half a result.
    if (!readLatLongText(record))
        readFreeTextArea(record);

    // A level that is not numeric is accepted and stays absent, but a numeric one outside 1 to 4,
    // such as 5, fails the whole header.
    if (record.isNumeric(144, 6)) {
        const int level = record.integer(144, 6);
        if (level < 1 || level > 4)
            return false;
        f.level = level;
    }
    if (!record.isNumeric(150, 6))
        return false;
    f.elevationPattern = record.integer(150, 6);
    if (f.elevationPattern != 1 && f.elevationPattern != 2)
        return false;
    f.referenceSystem = record.integer(156, 6);
    f.zone = record.integer(162, 6);
    // Fifteen fields of 24 characters run from 168 up to 528, where the planimetric units begin.
    for (int i = 0; i < 15; ++i)
        f.projection[i] = record.real(168 + 24 * i, 24);
    if (!record.isNumeric(528, 6))
        return false;
    f.planimetricUnits = record.integer(528, 6);
    // description() uses this value as an index into a table of four names, so widening the range
    // here means extending that table too.
    if (f.planimetricUnits < 0 || f.planimetricUnits > 3)
        return false;
    f.elevationUnits = record.integer(534, 6);
    // Unusable elevation units do not fail the parse. They follow the planimetric units when those
    // are feet or meters, and are meters otherwise: planimetric 1 gives 1, while planimetric 3
    // (arc-seconds) gives 2.
    if (f.elevationUnits != 1 && f.elevationUnits != 2)
        f.elevationUnits = f.planimetricUnits == 1 || f.planimetricUnits == 2 ? f.planimetricUnits : 2;
    f.sides = record.integer(540, 6);
    // Each corner is an x and a y of 24 characters. The last pair sits at 690 and 714 and ends at
    // 738, where the minimum elevation begins.
    for (int i = 0; i < 4; ++i)
        f.corners[i] = Point2d(record.real(546 + 48 * i, 24), record.real(570 + 48 * i, 24));
    f.minimumElevation = demFloat(record.real(738, 24));
    f.maximumElevation = demFloat(record.real(762, 24));
    f.angle = record.real(786, 24);
    f.accuracy = record.integer(810, 6) == 1;
    f.xResolution = record.real(816, 12);
    f.yResolution = record.real(828, 12);
    f.zResolution = demFloat(record.real(840, 12));
    f.profileRows = record.integer(852, 6);
    f.profileColumns = record.integer(858, 6);
    f.largestContour = contourAt(record, 864);
    f.smallestContour = contourAt(record, 870);
    f.sourceYear = numericField(record, 876, 4);
    f.revisionYear = numericField(record, 880, 4);
    if (!record.isBlank(884, 1))
        f.inspectionFlag = record.data()[884];
    f.validationFlag = numericField(record, 885, 1);
    f.suspectAndVoid = numericField(record, 886, 2);
    f.verticalDatum = numericField(record, 888, 2);
    f.horizontalDatum = numericField(record, 890, 2);
    f.edition = numericField(record, 892, 4);
    f.percentVoid = numericField(record, 896, 4);
    // The four edge codes are kept only as a complete set; one that is not numeric leaves the
    // whole array absent.
    if (record.isNumeric(900, 2) && record.isNumeric(902, 2) && record.isNumeric(904, 2) && record.isNumeric(906, 2))
        f.edgeMatch = std::array<int, 4>{record.integer(900, 2), record.integer(902, 2), record.integer(904, 2),
                                         record.integer(906, 2)};
    if (record.isNumeric(908, 7))
        f.verticalDatumShift = demFloat(record.real(908, 7));
    // Needs angle and yResolution, so it must stay after both have been read.
    // DEMProfile::position() depends on the result.
    computeProfileStep();
    if (f.accuracy)
        readAccuracyRecord(stream);
    valid_ = true;
    return true;
}

void DEMHeader::readFreeTextArea(const DemRecord& record)
{
    DemHeaderFields& f = fields_;
    f.fileName = record.text(0, 40);
    f.freeText = record.text(40, 69);
    // Only the two degree parts decide whether the corner counts as numeric. Otherwise the 26
    // characters from 109 to 134 are kept as they stand in cornerText.
    if (record.isNumeric(109, 4) && record.isNumeric(122, 4))
        f.corner = DemCornerAngles{angleAt(record, 109), angleAt(record, 122)};
    else
        f.cornerText.assign(record.data() + 109, 26);
    if (!record.isBlank(135, 1))
        f.processCode = record.data()[135];
    f.filler = record.data()[136];
    if (!record.isBlank(137, 3))
        f.sectionalIndicator = record.text(137, 3);
    if (!record.isBlank(140, 4))
        f.originCode = record.text(140, 4);
}

// Looks for "LAT::", "LONG::" and an SDTS mark, in that order, each search starting behind the
// previous label. The text between them is parsed as the two angles; a missing label or an angle
// that does not parse returns false.
bool DEMHeader::readLatLongText(const DemRecord& record)
{
    const std::string area(record.data(), kFreeTextArea);
    const size_t latitudeAt = area.find("LAT::");
    if (latitudeAt == std::string::npos)
        return false;
    const size_t longitudeAt = area.find("LONG::", latitudeAt + 5);
    if (longitudeAt == std::string::npos)
        return false;
    size_t markAt = area.find("(SDTS", longitudeAt + 6);
    if (markAt == std::string::npos)
        markAt = area.find("SDTS", longitudeAt + 6);
    if (markAt == std::string::npos)
        return false;
    double latitude = 0, longitude = 0;
    if (!parseDemAngleText(area.substr(latitudeAt, longitudeAt - latitudeAt), true, latitude) ||
        !parseDemAngleText(area.substr(longitudeAt, markAt - longitudeAt), false, longitude))
        return false;
    // Cuts the coordinates out and closes the gap, so that name and free text can be taken by
    // column again. With "LAT::" at 50 and the mark at 90, 50 + 54 = 104 characters remain, and 40
    // blanks restore the length of 144. The blanks also keep the reads below within the string.
    std::string shortened = area.substr(0, latitudeAt) + area.substr(markAt);
    shortened.resize(kFreeTextArea, ' ');
    DemHeaderFields& f = fields_;
    f.headerText = demTextField(shortened.data(), kFreeTextArea);
    f.fileName = demTextField(shortened.data(), 40);
    f.freeText = demTextField(shortened.data() + 40, 69);
    f.corner = DemCornerAngles{angleOf(longitude), angleOf(latitude)};
    // Process code, sectional indicator and origin code stay absent in this form.
    f.filler = ' ';
    return true;
}

void DEMHeader::readAccuracyRecord(SeekableDataStreamInterface& stream)
{
    DemRecord record;
    if (!readLastDemRecord(stream, record)) {
        // A missing accuracy record does not invalidate the header. The flag is cleared instead,
        // so that it stays true only when the groups were really read.
        fields_.accuracy = false;
        return;
    }
    fields_.accuracyGroups[0] = accuracyGroupAt(record, 0);
    fields_.accuracyGroups[1] = accuracyGroupAt(record, 30);
}

void DEMHeader::computeProfileStep()
{
    // This is the vector (0, yResolution) turned counter-clockwise by the angle. With a resolution
    // of 30, angle 0 gives (0, 30), and a quarter turn gives about (-30, 0).
    profileStep_ =
        Vector2d(-fields_.yResolution * std::sin(fields_.angle), fields_.yResolution * std::cos(fields_.angle));
}

double DEMHeader::projectionParameter(int index) const
{
    return index >= 0 && index < 15 ? fields_.projection[index] : kUnknown;
}

int64_t DEMHeader::numberOfProfiles() const
{
    if (fields_.profileRows < 0 || fields_.profileColumns < 0)
        return 0;
    // Widening one factor before multiplying matters: two six-digit fields can reach 999999 x
    // 999999, far beyond 32 bits.
    return int64_t(fields_.profileRows) * fields_.profileColumns;
}

std::string DEMHeader::description() const
{
    if (!valid_)
        return "DEM Header is not valid\n";
    const DemHeaderFields& f = fields_;
    static const char* const systems[] = {"Geographic", "UTM", "State plane"};
    static const char* const units[] = {"radians", "feet", "meters", "arc-seconds"};
    std::string text = "File name: " + f.fileName + "\n";
    if (f.corner)
        text += "SE Corner: " + angleText(f.corner->latitude) + ", " + angleText(f.corner->longitude) + "\n";
    if (f.level)
        text += format("DEM Level: %d\n", *f.level);
    text += format("Elevation pattern: %d\n", f.elevationPattern);
    text += format("Ground reference system: %s\n",
                   f.referenceSystem >= 0 && f.referenceSystem <= 2 ? systems[f.referenceSystem] : "unknown");
    text += format("Zone: %d\n", f.zone);
    // The lookup has no bounds check of its own and relies on the range enforced by parse(). A
    // subclass that calls setValid(true) must keep planimetricUnits within 0 to 3 as well.
    text += format("Horizontal units: %s\n", units[f.planimetricUnits]);
    text += format("Vertical units: %s\n", f.elevationUnits == 1 ? "feet" : "meters");
    text += "Corners:\n";
    for (const Point2d& corner : f.corners)
        text += format("  %.4f, %.4f\n", corner.x, corner.y);
    text += format("Min. elevation: %.2f\n", f.minimumElevation);
    text += format("Max. elevation: %.2f\n", f.maximumElevation);
    text += format("Resolution: %g, %g, %g\n", f.xResolution, f.yResolution, f.zResolution);
    text += format("DEM Size: %d rows, %d cols\n", f.profileRows, f.profileColumns);
    if (f.percentVoid)
        text += format("Percent void: %d\n", *f.percentVoid);
    return text;
}
