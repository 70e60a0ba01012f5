#ifndef CODECS_GEO_DEM_DEMPROFILE_H
#define CODECS_GEO_DEM_DEMPROFILE_H

// One type B record of a DEM file: an elevation profile, one image column
// running from south to north, with its elevations as 32-bit floats in the
// header's elevation units. Void cells hold VoidMarker unless the profile
// carries a fill value of its own (only written profiles do).

#include <cstdint>
#include <memory>
#include <string>

#include "imbra/core/Geometry.h"

class DEMHeader;
class DemRecordReader;

class DEMProfile {
public:
    // The largest float: the value of a void cell.
    static constexpr float VoidMarker = 3.4028235e38f;

    // An invalid profile without values; the header gives the step between
    // elevations and the elevation scale.
    explicit DEMProfile(const DEMHeader& header);
    virtual ~DEMProfile();
    DEMProfile(const DEMProfile&) = delete;
    DEMProfile& operator=(const DEMProfile&) = delete;

    // Reads the profile's records from the reader's position, continuation
    // records included; without values only its fields are taken and the
    // elevations passed over. fileBytesLeft is what the file holds from
    // there on: a profile whose counts (six characters each) could not fit
    // in it is refused before anything is allocated. False, the profile
    // invalid, when a record cannot be read.
    bool parse(DemRecordReader& records, int64_t fileBytesLeft, bool withValues = true);

    bool isValid() const { return valid_; }
    int rowIdentifier() const { return rowIdentifier_; }
    int columnIdentifier() const { return columnIdentifier_; }
    // m and n of the record: elevations along the profile and columns of them.
    int elevationRows() const { return m_; }
    int elevationColumns() const { return n_; }
    const Imbra::Point2d& firstPosition() const { return first_; }
    float localDatum() const { return localDatum_; }
    float minimum() const { return minimum_; }
    float maximum() const { return maximum_; }
    // m x n when the profile has values, else 0.
    int length() const { return values_ ? length_ : 0; }
    // m x n of a valid profile, with or without its values.
    int elevationCount() const { return valid_ ? count_ : 0; }
    const float* values() const { return values_.get(); }

    // The elevation at index; outside the profile, or without values, the void marker.
    float value(int index) const;
    bool isVoid(int index) const;
    // The marker of void cells: the fill value when set, else VoidMarker.
    float voidValue() const { return hasFillValue_ ? fillValue_ : VoidMarker; }
    // Ground position of elevation index; 1.7976931348623157e308 for both
    // coordinates outside the profile.
    Imbra::Point2d position(int index) const;

    // "Profile: row %d, col %d" and the other fields, optionally every
    // elevation; "DEM Profile is not valid" for an invalid profile.
    std::string description(bool withElevations) const;

protected:
    // Allocates room for count elevations, each the void marker; false when memory runs out.
    bool allocateValues(int count);
    float* mutableValues() { return values_.get(); }

    const DEMHeader& header_;
    bool valid_;
    int rowIdentifier_;
    int columnIdentifier_;
    int m_;
    int n_;
    Imbra::Point2d first_;
    float localDatum_;
    float minimum_;
    float maximum_;
    bool hasFillValue_;
    float fillValue_;

private:
    std::unique_ptr<float[]> values_;
    int length_;
    int count_;
};

#endif
