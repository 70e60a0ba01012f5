/*
 * Builds the stream in one big-endian buffer, which the constructor opens with the version and the
 * reserved field. The typed methods check their count, turn the values into bytes and go through
 * record() to raw(), which lays out the record. Bytes come out in call order and the calls chain
 * on the same writer, so the call that ends the stream has to come last.
 */
#include "MrsidMetadataWriter.h"

#include <stdexcept>

namespace mg3writer {

MrsidMetadataWriter::MrsidMetadataWriter(std::int16_t version, std::uint16_t reserved)
{
    m_out.i16(version).u16(reserved);
}

MrsidMetadataWriter& MrsidMetadataWriter::recordPrefix(std::uint32_t value)
{
    // Only stored here; it reaches the buffer when a later record or empty tag is written, so
    // records already written keep their old value.
    m_prefix = value;
    return *this;
}

MrsidMetadataWriter& MrsidMetadataWriter::raw(const std::string& tag, std::uint32_t typeCode, std::uint32_t count,
                                              const std::vector<std::uint32_t>& dims, const Bytes& valueBytes)
{
    m_out.u32(m_prefix).cstring(tag).u32(typeCode).u32(count).u32(static_cast<std::uint32_t>(dims.size()));
    for (std::uint32_t d : dims)
        m_out.u32(d);
    m_out.bytes(valueBytes);
    return *this;
}

MrsidMetadataWriter& MrsidMetadataWriter::record(const std::string& tag, std::uint32_t typeCode, std::uint32_t count,
                                                 const Dimensions& dims, const BigEndianWriter& values)
{
    // An unset dims becomes one dimension equal to count, while a list that is set but empty stays
    // empty and gives a dimension count of 0.
    return raw(tag, typeCode, count, dims.value_or(std::vector<std::uint32_t>{count}), values.data());
}

// The value arrays of the typed records, each element in its type's width.
template <typename T, typename Put>
static BigEndianWriter valueBytes(const std::vector<T>& values, Put put)
{
    // The values go to a buffer of their own first, so a count refused by countOf() leaves the
    // stream as it was.
    BigEndianWriter out;
    for (const T& v : values)
        (out.*put)(v);
    return out;
}

static std::uint32_t countOf(std::size_t n)
{
    // Checked before the cast, which would turn a size of 2^32 + 1 into a count of 1.
    if (!fitsWidth(n, 4))
        throw std::invalid_argument("too many values for one record");
    return static_cast<std::uint32_t>(n);
}

MrsidMetadataWriter& MrsidMetadataWriter::u8(const std::string& tag, const std::vector<std::uint8_t>& values,
                                             Dimensions dims)
{
    return record(tag, ValueType::U8, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::u8));
}

MrsidMetadataWriter& MrsidMetadataWriter::u16(const std::string& tag, const std::vector<std::uint16_t>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::U16, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::u16));
}

MrsidMetadataWriter& MrsidMetadataWriter::u32(const std::string& tag, const std::vector<std::uint32_t>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::U32, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::u32));
}

MrsidMetadataWriter& MrsidMetadataWriter::s8(const std::string& tag, const std::vector<std::int8_t>& values,
                                             Dimensions dims)
{
    return record(tag, ValueType::S8, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::i8));
}

MrsidMetadataWriter& MrsidMetadataWriter::s16(const std::string& tag, const std::vector<std::int16_t>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::S16, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::i16));
}

MrsidMetadataWriter& MrsidMetadataWriter::s32(const std::string& tag, const std::vector<std::int32_t>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::S32, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::i32));
}

MrsidMetadataWriter& MrsidMetadataWriter::f32(const std::string& tag, const std::vector<float>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::F32, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::f32));
}

MrsidMetadataWriter& MrsidMetadataWriter::f64(const std::string& tag, const std::vector<double>& values,
                                              Dimensions dims)
{
    return record(tag, ValueType::F64, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::f64));
}

MrsidMetadataWriter& MrsidMetadataWriter::text(const std::string& tag, const std::vector<std::string>& values,
                                               Dimensions dims)
{
    // The count is the number of strings, not of bytes: {"xy", "z"} gives count 2 and five value
    // bytes, each string with its own ending zero.
    return record(tag, ValueType::Text, countOf(values.size()), dims, valueBytes(values, &BigEndianWriter::cstring));
}

MrsidMetadataWriter& MrsidMetadataWriter::geoCoordinates(const GeoCoordinates& geo)
{
    // Each pair is a single record with count 2 and one dimension of 2, not two records.
    f64(KitRecord::GeoOrigin, {geo.originX, geo.originY});
    f64(KitRecord::GeoResolution, {geo.resolutionX, geo.resolutionY});
    if (geo.rotation)
        f64(KitRecord::GeoRotation, {geo.rotation->first, geo.rotation->second});
    if (geo.wkt)
        text(KitRecord::GeoWkt, {*geo.wkt});
    return *this;
}

MrsidMetadataWriter& MrsidMetadataWriter::startOfMetadata()
{
    return u32("IMAGE::SOM", {0});
}

Bytes MrsidMetadataWriter::endOfMetadata()
{
    // The end record is added to the buffer before the copy is taken, so a second call would
    // return a stream with two end records.
    return u32("IMAGE::EOM", {0}).m_out.data();
}

Bytes MrsidMetadataWriter::emptyTagEnd()
{
    // The zero byte stands where a tag's first character would be; no type code, count or
    // dimensions follow it.
    m_out.u32(m_prefix).u8(0);
    return m_out.data();
}

} // namespace mg3writer
