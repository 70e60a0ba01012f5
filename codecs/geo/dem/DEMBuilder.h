#ifndef CODECS_GEO_DEM_DEMBUILDER_H
#define CODECS_GEO_DEM_DEMBUILDER_H

// Building a DEM data set for writing from an image of 32-bit floating-point
// elevations and its geo-reference: one profile per image column, filled
// from the bottom image row upwards. The builders derive from the reading
// classes, so a built data set writes itself (DEMDataSet::write).

#include <optional>

#include "codecs/geo/dem/DEMDataSet.h"
#include "codecs/geo/dem/DEMHeader.h"
#include "codecs/geo/dem/DEMProfile.h"

namespace Imbra {
class FormatCodecGeoCorrelation;
class RowIteratorInterface;
} // namespace Imbra

// A header with the writing defaults (regular elevations in arc-seconds and
// meters, four sides, minimum and maximum the void marker, one row of
// profiles) whose setters store a value and its presence, ignoring a value
// outside its field's range.
class DEMHeaderBuilder : public DEMHeader {
public:
    explicit DEMHeaderBuilder(int imageColumns);

    // The first 40 characters name the file, the next 69 are the free text.
    void setCitation(const std::string& text);
    void setLevel(int level);
    // 1 (UTM) or 2 (state plane) with any zone; 0 (geographic) with zone 0 only.
    void setReferenceSystem(int system, int zone);
    void setProjectionParameter(int index, double value);
    void setPlanimetricUnits(int units);
    void setElevationUnits(int units);
    void setCorner(int index, double x, double y);
    void setElevationRange(float minimum, float maximum);
    // Both at least 0; the profile step follows.
    void setResolution(double x, double y);
    void setZResolution(float z);
    void setAngle(double radians);
    void setContourInterval(bool largest, int interval, int units);
    void setSourceYear(int year);
    void setRevisionYear(int year);
    void setValidationFlag(int flag);
    void setSuspectAndVoid(int flag);
    void setVerticalDatum(int datum);
    void setHorizontalDatum(int datum);
    // At most 100; also marks void areas in the suspect and void flag.
    void setPercentVoid(int percent);
    void setAccuracyGroup(int group, int xError, int yError, int zError, int sampleSize);

    // File name, reference system, planimetric and elevation units, the four
    // corners, the resolution and the z resolution are set.
    bool isComplete() const;
    void markValid() { setValid(true); }

private:
    bool hasFileName_;
    bool hasReferenceSystem_;
    bool hasPlanimetricUnits_;
    bool hasElevationUnits_;
    bool hasCorner_[4];
    bool hasElevationRange_;
    bool hasResolution_;
    bool hasZResolution_;
};

// A profile of an image column: row identifier 1, column identifier the
// column's number from 1, every cell void at first.
class DEMProfileBuilder : public DEMProfile {
public:
    DEMProfileBuilder(const DEMHeader& header, int columnIndex, int imageRows);

    // True when its cells could be allocated.
    bool hasValues() const { return values() != nullptr; }
    // Ignored when a coordinate is 1.7976931348623157e308.
    void setPosition(double x, double y);
    // A value that is not a finite number becomes a void cell.
    void setValue(int index, float value);
    // The void marker of the profile's cells becomes value.
    void setFillValue(float value);

    // Void count, minimum, maximum and a local datum that keeps every stored
    // count within -9998 .. 999999 at the z resolution; false when the
    // elevations span more counts than that.
    bool finish(double zResolution);
    int voidCells() const { return voidCells_; }

private:
    int voidCells_;
};

class DEMBuilder : public DEMDataSet {
public:
    explicit DEMBuilder(int imageColumns);

    // Builds header and profiles from the geo-reference (may be null, which
    // leaves the header incomplete), the void value (none: the largest
    // float) and every row of the iterator (imageColumns 32-bit floats
    // each). False when the data set cannot be built: no geo-reference of
    // the needed kind, an elevation span too wide, rows that end early, or
    // exhausted memory.
    bool build(const Imbra::FormatCodecGeoCorrelation* correlation, std::optional<float> voidValue,
               Imbra::RowIteratorInterface& rows, int imageRows);

    DEMHeaderBuilder& headerBuilder() { return *headerBuilder_; }
    DEMProfileBuilder* profileBuilder(int column);

private:
    void headerFromCorrelation(const Imbra::FormatCodecGeoCorrelation& correlation, int imageRows);
    bool createProfiles(int imageRows, std::optional<float> voidValue);
    bool fillProfiles(Imbra::RowIteratorInterface& rows, int imageRows);
    bool finish();

    int columns_;
    DEMHeaderBuilder* headerBuilder_;
    std::optional<float> fillValue_;
};

#endif
