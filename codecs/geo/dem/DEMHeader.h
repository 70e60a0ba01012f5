#ifndef CODECS_GEO_DEM_DEMHEADER_H
#define CODECS_GEO_DEM_DEMHEADER_H

// The type A record of a DEM file (its header) in binary form, and the type
// C record (accuracy statistics) that a header's accuracy code announces at
// the end of the file. Optional fields are std::optional: absent when the
// file leaves them blank or not numeric.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "imbra/core/Geometry.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

class DemRecord;

// An angle as record A keeps it.
struct DemAngle {
    int degrees = 0;
    int minutes = 0;
    double seconds = 0.0;
};

// The south-east corner of the free-text area of record A.
struct DemCornerAngles {
    DemAngle longitude;
    DemAngle latitude;
};

// A contour interval and its units (1 feet, 2 meters).
struct DemContourInterval {
    int interval = 0;
    int units = 0;
};

// One group of record C: errors of a comparison and its sample size; zero
// when the group is absent.
struct DemAccuracyGroup {
    bool present = false;
    int xError = 0;
    int yError = 0;
    int zError = 0;
    int sampleSize = 0;
};

// Every field of record A (and of record C), in record order.
struct DemHeaderFields {
    // The first 144 characters, and the name and free text taken from them,
    // trailing blanks removed.
    std::string headerText;
    std::string fileName;
    std::string freeText;
    std::optional<DemCornerAngles> corner;
    // The 26 characters of the corner fields when they are not numeric.
    std::string cornerText;
    std::optional<char> processCode;
    char filler = ' ';
    std::optional<std::string> sectionalIndicator;
    std::optional<std::string> originCode;
    std::optional<int> level;
    int elevationPattern = 0;
    // 0 geographic, 1 UTM, 2 state plane.
    int referenceSystem = 0;
    int zone = 0;
    double projection[15] = {};
    // 0 radians, 1 feet, 2 meters, 3 arc-seconds.
    int planimetricUnits = 0;
    // 1 feet, 2 meters.
    int elevationUnits = 0;
    int sides = 0;
    // South-west, north-west, north-east, south-east.
    Imbra::Point2d corners[4];
    float minimumElevation = 0.0f;
    float maximumElevation = 0.0f;
    // Counter-clockwise angle of the profiles, radians.
    double angle = 0.0;
    bool accuracy = false;
    double xResolution = 0.0;
    double yResolution = 0.0;
    float zResolution = 0.0f;
    int profileRows = 0;
    int profileColumns = 0;
    std::optional<DemContourInterval> largestContour;
    std::optional<DemContourInterval> smallestContour;
    std::optional<int> sourceYear;
    std::optional<int> revisionYear;
    std::optional<char> inspectionFlag;
    std::optional<int> validationFlag;
    // 0 none, 1 suspect areas, 2 void areas, 3 both.
    std::optional<int> suspectAndVoid;
    // 1 local mean sea level, 2 NGVD 29, 3 NAVD 88.
    std::optional<int> verticalDatum;
    // 1 NAD 27, 2 WGS 72, 3 WGS 84, 4 NAD 83, 5 Old Hawaii, 6 Puerto Rico.
    std::optional<int> horizontalDatum;
    std::optional<int> edition;
    std::optional<int> percentVoid;
    std::optional<std::array<int, 4>> edgeMatch;
    std::optional<float> verticalDatumShift;
    // Record C: the file's datum against the absolute one, then the
    // elevations against the file's datum.
    DemAccuracyGroup accuracyGroups[2];
};

class DEMHeader {
public:
    // An invalid header with every field at its default.
    DEMHeader();
    virtual ~DEMHeader();
    DEMHeader(const DEMHeader&) = default;
    DEMHeader& operator=(const DEMHeader&) = delete;

    // Reads record A from the stream's position (and record C from the end
    // of the file when the accuracy code asks for it); false, the header
    // invalid, when record A cannot be read or breaks a rule of its fields.
    bool parse(Imbra::SeekableDataStreamInterface& stream);

    bool isValid() const { return valid_; }
    const DemHeaderFields& fields() const { return fields_; }
    // 1.7976931348623157e308 outside 0 .. 14.
    double projectionParameter(int index) const;
    // Rows of profiles x columns of profiles, in 64 bits.
    int64_t numberOfProfiles() const;
    // The ground offset between successive elevations of a profile.
    const Imbra::Vector2d& profileStep() const { return profileStep_; }

    // One labelled line per field, or "DEM Header is not valid".
    std::string description() const;

protected:
    DemHeaderFields& mutableFields() { return fields_; }
    void setValid(bool valid) { valid_ = valid; }
    void computeProfileStep();

private:
    void readFreeTextArea(const DemRecord& record);
    bool readLatLongText(const DemRecord& record);
    void readAccuracyRecord(Imbra::SeekableDataStreamInterface& stream);

    DemHeaderFields fields_;
    Imbra::Vector2d profileStep_;
    bool valid_;
};

#endif
