/*
 * Appends integers, floats, text and raw bytes to one growing buffer, with numbers in big-endian
 * order. The wider integers and the floats all end in uint, which makes room and lets patch fill
 * it, so appended and overwritten fields share one byte loop and the same checks. The appending
 * calls return the writer and can be chained.
 */
#include "BigEndianWriter.h"

#include <cstring>
#include <stdexcept>

namespace mg3writer {

bool fitsWidth(std::uint64_t v, unsigned width)
{
    // Width 8 is answered apart because shifting a 64-bit value by 64 is undefined.
    return width >= 8 || v < (std::uint64_t(1) << (8 * width));
}

static void checkField(std::uint64_t v, unsigned width)
{
    // The width is checked first, as fitsWidth alone would accept a width such as 3.
    if (width != 1 && width != 2 && width != 4 && width != 8)
        throw std::invalid_argument("field width must be 1, 2, 4 or 8 bytes");
    if (!fitsWidth(v, width))
        throw std::invalid_argument("value does not fit its field width");
}

BigEndianWriter& BigEndianWriter::u8(std::uint8_t v)
{
    m_data.push_back(v);
    return *this;
}

BigEndianWriter& BigEndianWriter::u16(std::uint16_t v)
{
    return uint(v, 2);
}

BigEndianWriter& BigEndianWriter::u32(std::uint32_t v)
{
    return uint(v, 4);
}

BigEndianWriter& BigEndianWriter::u64(std::uint64_t v)
{
    return uint(v, 8);
}

BigEndianWriter& BigEndianWriter::f32(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}

BigEndianWriter& BigEndianWriter::f64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
}

BigEndianWriter& BigEndianWriter::uint(std::uint64_t v, unsigned width)
{
    // Checking before the resize leaves the buffer unchanged when the value is refused.
    checkField(v, width);
    m_data.resize(m_data.size() + width);
    patch(m_data.size() - width, v, width);
    return *this;
}

BigEndianWriter& BigEndianWriter::cstring(const std::string& text)
{
    m_data.insert(m_data.end(), text.begin(), text.end());
    m_data.push_back(0);
    return *this;
}

BigEndianWriter& BigEndianWriter::bytes(const Bytes& raw)
{
    m_data.insert(m_data.end(), raw.begin(), raw.end());
    return *this;
}

BigEndianWriter& BigEndianWriter::bytes(const std::uint8_t* raw, std::size_t count)
{
    m_data.insert(m_data.end(), raw, raw + count);
    return *this;
}

void BigEndianWriter::patch(std::size_t offset, std::uint64_t v, unsigned width)
{
    checkField(v, width);
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (offset > m_data.size() || m_data.size() - offset < width)
        throw std::out_of_range("patched field lies past the written bytes");
    // For 0x1234 in two bytes, the shift by 8 stores 0x12 and the shift by 0 stores 0x34.
    for (unsigned i = 0; i < width; ++i)
        m_data[offset + i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

} // namespace mg3writer
