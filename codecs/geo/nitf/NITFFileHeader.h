#ifndef CODECS_GEO_NITF_NITFFILEHEADER_H
#define CODECS_GEO_NITF_NITFFILEHEADER_H

// The file header of an NITF 2.0 or 2.1 file: version, segment-length
// tables, user-defined and extended header data, and the RPF location
// section with the VQ look-up tables of RPF files.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFStringList.h"

namespace Imbra {
class SeekableDataStreamInterface;
}

class NITFImageHeader;
class NITFText;

enum NITFSegmentType {
    NITFImageSegment = 1,
    NITFGraphicSegment = 2,
    NITFSymbolSegment = 3,
    NITFTextSegment = 4,
    NITFLabelSegment = 5,
    NITFDataExtensionSegment = 6,
    NITFReservedExtensionSegment = 7
};

// One segment of any kind; offsets count bytes from the start of the file.
struct NITFSegmentInfo {
    NITFSegmentInfo();
    NITFSegmentInfo(NITFSegmentInfo&&) noexcept;
    NITFSegmentInfo& operator=(NITFSegmentInfo&&) noexcept;
    ~NITFSegmentInfo();

    int type;
    int64_t subheaderOffset;
    int64_t subheaderLength;
    int64_t dataOffset;
    int64_t dataLength;
    // What was parsed of the segment: the subheader of an image that
    // became a frame, or a text segment.
    std::unique_ptr<NITFImageHeader> image;
    std::unique_ptr<NITFText> text;
};

struct NITFRPFLocation {
    int componentId = 0;
    int64_t location = -1;
    int64_t length = 0;
};

class NITFFileHeader {
public:
    static constexpr int kVQTableEntries = 4096;
    static constexpr int kVQTableBytes = 4 * kVQTableEntries;
    // RPF components the reader uses.
    static constexpr int kCompressionLookupComponent = 132;
    static constexpr int kSpatialDataComponent = 140;

    // Parses the header from the start of the stream; valid stays false for
    // a file that is not NITF or whose header cannot be read.
    explicit NITFFileHeader(Imbra::SeekableDataStreamInterface& stream);
    NITFFileHeader(const NITFFileHeader&) = delete;
    NITFFileHeader& operator=(const NITFFileHeader&) = delete;
    ~NITFFileHeader();

    int segmentCount(int type) const;
    bool isVersion20() const { return version == "NITF02.00"; }
    bool isVersion21() const { return version == "NITF02.10"; }
    // Table k (0 to 3) of the VQ look-up tables: 4096 entries of 4 bytes; null when the file has none.
    const unsigned char* vqTable(int k) const;
    // The location of the RPF component, -1 when the location table has none.
    int64_t rpfComponentLocation(int componentId) const;

    bool valid = false;
    // The first 9 bytes of the file, such as "NITF02.10".
    std::string version;
    int64_t fileSize = 0;
    std::vector<NITFSegmentInfo> segments;
    std::vector<unsigned char> raw;
    NITFExtensionArea userDefined;   // UDHDL, UDHOFL, UDHD
    NITFExtensionArea extended;      // XHDL, XHDLOFL, XHD
    std::vector<unsigned char> vqTables;
    std::vector<NITFRPFLocation> rpfLocations;
    StringList metadata;

private:
    bool parse(Imbra::SeekableDataStreamInterface& stream);
    void recordMetadata(int64_t downgradeShift);
    bool readSegmentTables(NITFFieldReader& fields);
    void readExtensionAreas(NITFFieldReader& fields);
    void readRPFLocations(Imbra::SeekableDataStreamInterface& stream);
    void readVQTables(Imbra::SeekableDataStreamInterface& stream);
    void dropSegmentsPastTheEnd();
};

#endif
