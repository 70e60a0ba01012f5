#ifndef CODECS_GEO_DTED_DTEDDATASET_H
#define CODECS_GEO_DTED_DTEDDATASET_H

// One opened DTED file: its header records and its data records, one
// profile per longitude line from west to east, each holding the elevation
// posts of that line from south to north. Profiles are read on demand, in
// file order, and kept. A file is DTED exactly when a data set built on it
// is valid.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/dted/DtedHeader.h"

namespace Imbra {
class FileSpecifier;
}
class InternalFormatStreamIo;

class DtedProfile {
public:
    // The void elevation: no data.
    static constexpr int16_t Void = -32767;

    // The record's bytes of points elevations; without data when fewer came.
    DtedProfile(const unsigned char* record, int64_t recordBytes, int points);

    bool isValid() const { return valid_; }
    int blockCount() const { return blockCount_; }
    int longitudeCount() const { return longitudeCount_; }
    int latitudeCount() const { return latitudeCount_; }
    int points() const { return static_cast<int>(elevations_.size()); }
    // Void outside 0 .. points - 1 and for a profile without data.
    int16_t elevation(int index) const;
    // "Profile%d : (OriginX = %d, OriginY = %d) \n" and, when asked, the elevations.
    std::string describe(bool withElevations) const;

private:
    bool valid_;
    int blockCount_;
    int longitudeCount_;
    int latitudeCount_;
    std::vector<int16_t> elevations_;
};

class DtedDataSet {
public:
    // Never throws; a file that cannot be opened or whose header records do
    // not parse, or that has no latitude or longitude lines, is not valid.
    explicit DtedDataSet(const Imbra::FileSpecifier& file);
    ~DtedDataSet();
    DtedDataSet(const DtedDataSet&) = delete;
    DtedDataSet& operator=(const DtedDataSet&) = delete;

    bool isValid() const { return valid_; }
    const DtedHeader& header() const { return *header_; }
    // Latitude lines, then longitude lines; -1 and -1 when not valid.
    void size(int& columns, int& rows) const;
    // The outer edges of the cell in arc-seconds; 3.4028234663852886e38 each when not valid.
    void extent(double& west, double& south, double& east, double& north) const;
    // Profile index (0 .. longitude lines - 1), reading the profiles before
    // it first; null outside them or for an invalid data set.
    const DtedProfile* profile(int index);
    // One line per header field; "DTED Header is not valid" when not valid.
    std::string describeHeader() const;

private:
    bool valid_;
    std::unique_ptr<InternalFormatStreamIo> stream_;
    std::unique_ptr<DtedHeader> header_;
    int64_t firstProfileAt_;
    std::vector<std::unique_ptr<DtedProfile>> profiles_;
};

#endif
