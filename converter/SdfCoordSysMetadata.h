#pragma once
// The coordinate system stored in the header of a version-2 SDF file, field by
// field as the coordinate-system, projection, datum and ellipsoid records carry
// it. A file without a coordinate-system record leaves the WGS84 defaults.

#include <cstdint>

#include "platform/coordsys/KartexCoordSysRecord.h"

class SdfCoordSysMetadata {
public:
    static constexpr int kTextSize = 256;   // each text holds at most 255 bytes

    SdfCoordSysMetadata();
    virtual ~SdfCoordSysMetadata() = default;

    // Copies the fields into the coordinate-system library's parameter
    // record, texts cut to fit their fields; returns 1.
    int ConvertToKartex(KartexCoordSysRecord& record) const;

    char keyName[kTextSize];
    char description[kTextSize];
    char firstShortCode[kTextSize];
    char secondShortCode[kTextSize];
    char unitName[kTextSize];
    double parameters[8];
    double projectionParameters[24];
    char datumKeyName[kTextSize];
    char datumDescription[kTextSize];
    double datumParameters[7];
    std::uint16_t datumCode;
    char ellipsoidKeyName[kTextSize];
    char ellipsoidDescription[kTextSize];
    double equatorialRadius;
    double polarRadius;
};
