#ifndef CODECS_GEO_DTED_DTEDHEADER_H
#define CODECS_GEO_DTED_DTEDHEADER_H

// The header records of a DTED file: after any number of 80-byte "VOL"
// and "HDR" records come the user header label (UHL, 80 bytes), the data
// set identification (DSI, 648 bytes) and the accuracy description (ACC,
// 2700 bytes). Angles are kept in arc-seconds, data intervals in seconds.

#include <cstdint>
#include <string>

#include "codecs/geo/dted/DtedFields.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

struct DtedHeader {
    static constexpr int LabelBytes = 80;
    static constexpr int IdentificationBytes = 648;
    static constexpr int AccuracyBytes = 2700;

    // Set once all three records were read and parsed.
    bool valid = false;

    // UHL
    DtedAngle uhlLongitudeOrigin;
    DtedAngle uhlLatitudeOrigin;
    double uhlLongitudeInterval = 0;
    double uhlLatitudeInterval = 0;
    int uhlAbsoluteVerticalAccuracy = 0;
    std::string securityCode;
    int uhlLongitudeLines = 0;
    int uhlLatitudePoints = 0;
    std::string multipleAccuracy;

    // DSI
    std::string securityClassification;
    std::string productLevel;
    std::string dataEditionNumber;
    std::string matchMergeVersion;
    DtedDate maintenanceDate;
    DtedDate matchMergeDate;
    std::string maintenanceDescription;
    std::string producerCode;
    std::string productSpecification;
    std::string amendmentNumber;
    std::string changeNumber;
    DtedDate productSpecificationDate;
    std::string verticalDatum;
    std::string horizontalDatum;
    DtedDate compilationDate;
    DtedAngle latitudeOrigin;
    DtedAngle longitudeOrigin;
    // South-west, north-west, north-east and south-east, latitude then longitude.
    DtedAngle cornerLatitudes[4];
    DtedAngle cornerLongitudes[4];
    double orientation = 0; // arc-seconds
    double longitudeInterval = 0;
    double latitudeInterval = 0;
    int latitudeLines = 0;
    int longitudeLines = 0;
    int partialCell = 0;
    bool completeCell = false;

    // ACC: each accuracy only when its field is numeric.
    int absoluteHorizontalAccuracy = 0;
    int absoluteVerticalAccuracy = 0;
    int relativeHorizontalAccuracy = 0;
    int relativeVerticalAccuracy = 0;
    bool hasAbsoluteHorizontalAccuracy = false;
    bool hasAbsoluteVerticalAccuracy = false;
    bool hasRelativeHorizontalAccuracy = false;
    bool hasRelativeVerticalAccuracy = false;
    int subregions = 0;
    bool hasSubregions = false;

    // Reads the records from the stream's position; valid tells whether all
    // three came and parsed. The stream is left after the ACC record.
    void read(Imbra::SeekableDataStreamInterface& stream);

    void parseLabel(const char* record);
    void parseIdentification(const char* record);
    void parseAccuracy(const char* record);

    // Latitude and longitude of the origin and of each corner, in arc-seconds.
    double originLongitude() const { return longitudeOrigin.arcSeconds(); }
    double originLatitude() const { return latitudeOrigin.arcSeconds(); }
};

#endif
