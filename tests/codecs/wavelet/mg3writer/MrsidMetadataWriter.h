#pragma once
// Writer of the classical metadata stream of MrSID files: a version, a
// reserved field, then records (each after a 4-byte field of its own) until an
// "IMAGE::EOM" record or an empty tag. Records are written in the order asked,
// a tag repeated as often as asked; raw() writes any type code, count and
// dimension list, so hostile streams can be made too.

#include "BigEndianWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mg3writer {

// Value type codes of a metadata record.
namespace ValueType {
constexpr std::uint32_t U8 = 1, U16 = 2, U32 = 3, Text = 5, F32 = 6, F64 = 7, S8 = 8, S16 = 9, S32 = 10;
}

// Records through which the kit's utilities find the geo position and the
// coordinate system of an image (the kit's own names).
namespace KitRecord {
constexpr const char* GeoOrigin = "IMAGE::GEO_ORIGIN";         // 2 doubles: centre of the upper-left pixel
constexpr const char* GeoResolution = "IMAGE::GEO_RESOLUTION"; // 2 doubles: x, y resolution
constexpr const char* GeoRotation = "IMAGE::GEO_ROTATION";     // 2 doubles: x, y rotation
constexpr const char* GeoWkt = "IMAGE::GEO_WKT";               // 1 string
constexpr const char* ProjectedEpsg = "GEOTIFF::PROJECTED_CS_TYPE";
constexpr const char* GeographicEpsg = "GEOTIFF::GEOGRAPHIC_TYPE";
constexpr const char* CoordinateSystem = "IMAGE::COORDINATE_SYSTEM";
} // namespace KitRecord

struct GeoCoordinates {
    double originX = 0, originY = 0;
    double resolutionX = 1, resolutionY = -1;
    std::optional<std::pair<double, double>> rotation;
    std::optional<std::string> wkt;
};

// The dimensions of a record; unset means one dimension holding the value count.
using Dimensions = std::optional<std::vector<std::uint32_t>>;

class MrsidMetadataWriter {
public:
    explicit MrsidMetadataWriter(std::int16_t version = 1, std::uint16_t reserved = 0);

    // The 4-byte field written before each later record (0 unless set).
    MrsidMetadataWriter& recordPrefix(std::uint32_t value);

    // An "IMAGE::SOM" record (one unsigned 32-bit value 0).
    MrsidMetadataWriter& startOfMetadata();

    MrsidMetadataWriter& u8(const std::string& tag, const std::vector<std::uint8_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& u16(const std::string& tag, const std::vector<std::uint16_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& u32(const std::string& tag, const std::vector<std::uint32_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& s8(const std::string& tag, const std::vector<std::int8_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& s16(const std::string& tag, const std::vector<std::int16_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& s32(const std::string& tag, const std::vector<std::int32_t>& values, Dimensions dims = {});
    MrsidMetadataWriter& f32(const std::string& tag, const std::vector<float>& values, Dimensions dims = {});
    MrsidMetadataWriter& f64(const std::string& tag, const std::vector<double>& values, Dimensions dims = {});
    MrsidMetadataWriter& text(const std::string& tag, const std::vector<std::string>& values, Dimensions dims = {});

    // The geo-coordinate records of the kit (origin, resolution, then rotation and WKT when given).
    MrsidMetadataWriter& geoCoordinates(const GeoCoordinates& geo);
    // Coordinate-system text: an EPSG code of a projected or geographic system (unsigned 32-bit), or any text.
    MrsidMetadataWriter& projectedEpsg(std::uint32_t code) { return u32(KitRecord::ProjectedEpsg, {code}); }
    MrsidMetadataWriter& geographicEpsg(std::uint32_t code) { return u32(KitRecord::GeographicEpsg, {code}); }
    MrsidMetadataWriter& coordinateSystem(const std::string& value)
    {
        return text(KitRecord::CoordinateSystem, {value});
    }

    // A record laid out as given: the dimension count is dims.size(), and the
    // value bytes need not agree with the type code or the count.
    MrsidMetadataWriter& raw(const std::string& tag, std::uint32_t typeCode, std::uint32_t count,
                             const std::vector<std::uint32_t>& dims, const Bytes& valueBytes);

    // The ends of a stream; each returns the whole stream.
    Bytes endOfMetadata();   // an "IMAGE::EOM" record (one unsigned 32-bit value 0), nothing after it
    Bytes emptyTagEnd();     // the 4-byte field and an empty tag
    Bytes unterminated() const { return m_out.data(); } // stops after the last record

private:
    MrsidMetadataWriter& record(const std::string& tag, std::uint32_t typeCode, std::uint32_t count,
                                const Dimensions& dims, const BigEndianWriter& values);

    BigEndianWriter m_out;
    std::uint32_t m_prefix = 0;
};

} // namespace mg3writer
