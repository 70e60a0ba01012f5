#pragma once
// The coordinate-system parameter record of the coordinate-system library:
// 1,800 bytes whose first field is the coordinate system's key name, a
// terminated text. Texts are terminated and cut to fit their field.

#include <cstdint>

struct KartexCoordSysFields {
    char keyName[24];
    char description[64];
    char firstShortCode[24];
    char secondShortCode[24];
    char unitName[16];
    double parameters[8];
    double projectionParameters[24];
    char datumKeyName[24];
    char datumDescription[64];
    double datumParameters[7];
    std::int16_t datumCode;
    char ellipsoidKeyName[24];
    char ellipsoidDescription[64];
    double equatorialRadius;
    double polarRadius;
};

struct KartexCoordSysRecord {
    KartexCoordSysFields fields;
    char reserved[1800 - sizeof(KartexCoordSysFields)];
};

static_assert(sizeof(KartexCoordSysRecord) == 1800, "the parameter record is 1,800 bytes");
