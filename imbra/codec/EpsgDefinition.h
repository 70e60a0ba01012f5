#ifndef IMBRA_CODEC_EPSGDEFINITION_H
#define IMBRA_CODEC_EPSGDEFINITION_H

// What the EPSG registry (through PROJ) says of a coordinate reference
// system: its name, whether it is geographic, the unit of its first axis and
// the order of its axes. Formats that give coordinates in the order a CRS
// defines (GML: latitude first for EPSG:4326) need the last.

#include <string>

struct EpsgDefinition {
    std::string name;
    bool geographic = false;
    // The first axis points north or south: coordinates come northing (or
    // latitude) first.
    bool northingFirst = false;
    // A unit code of the library (FormatCodecCorrelation::UnitCode).
    int unit = 0;
};

// False when the code names no horizontal CRS of the registry.
bool lookUpEpsgDefinition(int code, EpsgDefinition& out);

#endif
