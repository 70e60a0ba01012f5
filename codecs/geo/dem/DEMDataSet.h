#ifndef CODECS_GEO_DEM_DEMDATASET_H
#define CODECS_GEO_DEM_DEMDATASET_H

// The parsed form of one USGS DEM file: its header, its profiles, and the
// raster the read side presents: one image column per profile, west to
// east, profiles aligned on a common grid of rows counted from the south.
// A file's profiles are found in file order on demand, and each one's
// fields and place in the file kept; its elevations are read when it is
// asked for, and the last few profiles read are kept with them.

#include <cstdint>
#include <memory>
#include <vector>

namespace Imbra {
class FileSpecifier;
class SeekableDataStreamInterface;
} // namespace Imbra

class DEMHeader;
class DEMProfile;
class DemRecordReader;
class FormatStreamIo;

class DEMDataSet {
public:
    // Opens the file and parses its header. A file that cannot be opened or
    // whose header does not parse gives an invalid data set without a
    // header or an open file. Nothing is thrown.
    explicit DEMDataSet(const Imbra::FileSpecifier& file);
    virtual ~DEMDataSet();
    DEMDataSet(const DEMDataSet&) = delete;
    DEMDataSet& operator=(const DEMDataSet&) = delete;

    bool isValid() const { return valid_; }
    // Null when the data set is invalid.
    const DEMHeader* header() const { return header_.get(); }
    // Rows times columns of profiles as the header states them; 0 when invalid.
    int64_t numberOfProfiles() const;

    // The profile at index with its elevations, finding every profile before
    // it first; null for an invalid data set, an index outside the profiles
    // or exhausted memory. A profile that could not be read is invalid, and
    // so is every profile after it. The profile stays while fewer than
    // kKeptProfiles others are asked for.
    const DEMProfile* profile(int index);
    static constexpr int kKeptProfiles = 8;
    // Moves the sequential cursor one profile on; false at the end, for an
    // invalid data set or when memory runs out.
    bool nextProfile();

    // The raster's rows (grid rows) and columns (profiles); -1 and -1 when
    // they cannot be known: an invalid data set, an unreadable profile, a
    // resolution that is not a positive number, more profiles than the
    // file can hold, a grid taller than all its elevations together (rows
    // that no profile reaches) or too tall for a row of 32-bit samples.
    // Finds every profile the first time.
    void gridSize(int& rows, int& columns);
    // The ground rectangle of the raster's outer cell edges; all four
    // 1.7976931348623157e308 when the grid size is unknown.
    void groundExtent(double& xMin, double& yMin, double& xMax, double& yMax);

    // Writes record A, every profile and record C (when the header has the
    // accuracy flag) to the path, which is created or truncated; false when
    // the data set is invalid, a profile cannot be had or a write fails, and
    // then a file this call created is removed.
    bool write(const Imbra::FileSpecifier& target);

protected:
    // An empty data set for builders, which fill header and profiles themselves.
    DEMDataSet();

    std::unique_ptr<DEMHeader> header_;
    // A builder's profiles with their elevations; a file's profiles found so
    // far, with their fields only.
    std::vector<std::unique_ptr<DEMProfile>> profiles_;
    bool valid_;

private:
    struct KeptProfile {
        int index = -1;
        uint64_t lastUse = 0;
        std::unique_ptr<DEMProfile> profile;
    };

    // The profile's fields, finding the profiles up to it first; the
    // unreadable profile for it and every later one, null without it.
    const DEMProfile* found(int index);
    bool findNextProfile();
    // A file's profile read with its elevations, or kept from before.
    const DEMProfile* withElevations(int index);
    bool computeGrid();
    bool writeTo(Imbra::SeekableDataStreamInterface& stream);

    std::unique_ptr<FormatStreamIo> stream_;
    std::unique_ptr<DemRecordReader> records_;
    int64_t fileSize_;
    // Where each profile found begins, and where the search goes on.
    std::vector<int64_t> offsets_;
    int64_t searchOffset_;
    std::vector<KeptProfile> kept_;
    uint64_t uses_;
    // Set once a profile could not be read; nothing after it is found.
    std::unique_ptr<DEMProfile> unreadable_;
    int cursor_;
    bool gridComputed_;
    bool gridKnown_;
    int gridRows_;
    double firstX_;
    double lowestY_;
};

#endif
