#pragma once
// A growing byte buffer written field by field in big-endian order, with
// patching of fields already written. Every writer of the MG3 fixtures builds
// its bytes through it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mg3writer {

using Bytes = std::vector<std::uint8_t>;

class BigEndianWriter {
public:
    BigEndianWriter& u8(std::uint8_t v);
    BigEndianWriter& u16(std::uint16_t v);
    BigEndianWriter& u32(std::uint32_t v);
    BigEndianWriter& u64(std::uint64_t v);
    BigEndianWriter& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
    BigEndianWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
    BigEndianWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    BigEndianWriter& f32(float v);
    BigEndianWriter& f64(double v);
    // An unsigned value in width bytes (1, 2, 4 or 8); std::invalid_argument
    // when it does not fit.
    BigEndianWriter& uint(std::uint64_t v, unsigned width);
    // The characters of text followed by a NUL.
    BigEndianWriter& cstring(const std::string& text);
    BigEndianWriter& bytes(const Bytes& raw);
    BigEndianWriter& bytes(const std::uint8_t* raw, std::size_t count);

    // Overwrites width bytes at offset with v (the bytes must exist).
    void patch(std::size_t offset, std::uint64_t v, unsigned width);

    const Bytes& data() const { return m_data; }
    Bytes& data() { return m_data; }
    std::size_t size() const { return m_data.size(); }

private:
    Bytes m_data;
};

// Whether v fits an unsigned field of width bytes.
bool fitsWidth(std::uint64_t v, unsigned width);

} // namespace mg3writer
