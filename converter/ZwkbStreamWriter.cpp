/*
 * Appends geometries to one growing byte buffer, each as a type code followed by its counts and
 * coordinates. The Stream methods build on one another, multi forms writing a header and then
 * whole single geometries, and every byte goes through WriteInt, WriteDouble or WriteDoubles,
 * which reserve room first. Nothing resets the write position except Clear, so successive Stream
 * calls accumulate in the same stream.
 */
#include "converter/ZwkbStreamWriter.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::size_t kInitialCapacity = 200;
// getLength reports the size as a signed 32-bit integer, so the stream may not outgrow that type.
constexpr std::size_t kMaxStream = std::numeric_limits<std::int32_t>::max();

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "FGF streams are written in the machine's little-endian order");

}  // namespace

ZwkbStreamWriter::ZwkbStreamWriter()
{
    m_start = new std::uint8_t[kInitialCapacity];
    m_pos = m_start;
    m_last = m_start + kInitialCapacity - 1;
}

ZwkbStreamWriter::~ZwkbStreamWriter() { delete[] m_start; }

void ZwkbStreamWriter::Clear()
{
    // Allocating before deleting leaves the old buffer and its pointers intact if new throws.
    auto* fresh = new std::uint8_t[kInitialCapacity];
    delete[] m_start;
    m_start = fresh;
    m_pos = m_start;
    m_last = m_start + kInitialCapacity - 1;
}

void ZwkbStreamWriter::EnsureCapacity(std::size_t n)
{
    const std::size_t used = static_cast<std::size_t>(m_pos - m_start);
    const std::size_t capacity = Capacity();
    // Subtracting from the maximum avoids the wrap that used + n could suffer. used itself stays
    // within the maximum because each write passes this test first.
    if (n > kMaxStream - used)
        throw std::length_error("geometry stream too large");
    // With 200 bytes of capacity, a write ending at 198 bytes stays, while one ending at 199 grows
    // the buffer.
    if (used + n < capacity - 1)
        return;
    // From 200 bytes, a 4-byte write grows to 300, but a 1,600-byte write needs more than half
    // again and grows to 1,800.
    std::size_t grown = capacity + capacity / 2;
    if (grown < capacity + n)
        grown = capacity + n;
    auto* fresh = new std::uint8_t[grown];
    std::memcpy(fresh, m_start, used);
    delete[] m_start;
    m_start = fresh;
    m_pos = m_start + used;
    m_last = m_start + grown - 1;
}

void ZwkbStreamWriter::WriteInt(std::int32_t value)
{
    EnsureCapacity(4);
    std::memcpy(m_pos, &value, 4);
    m_pos += 4;
}

void ZwkbStreamWriter::WriteDouble(double value)
{
    EnsureCapacity(8);
    std::memcpy(m_pos, &value, 8);
    m_pos += 8;
}

void ZwkbStreamWriter::WriteDoubles(const double* values, std::size_t count)
{
    if (count == 0)
        return;
    // Checked before count is multiplied by 8, so the product cannot wrap.
    if (count > kMaxStream / 8)
        throw std::length_error("geometry stream too large");
    EnsureCapacity(count * 8);
    std::memcpy(m_pos, values, count * 8);
    m_pos += count * 8;
}

void ZwkbStreamWriter::WriteCount(std::uint32_t n)
{
    // A larger count would turn negative in the signed field.
    if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("geometry count too large");
    WriteInt(static_cast<std::int32_t>(n));
}

void ZwkbStreamWriter::WritePositions(std::uint32_t n, const double* pairs)
{
    // n is widened before doubling, so the number of doubles is not cut to 32 bits where size_t is
    // wider.
    WriteCount(n);
    WriteDoubles(pairs, static_cast<std::size_t>(n) * 2);
}

const std::uint8_t* ZwkbStreamWriter::StreamPoints(std::uint32_t n, const double* pairs)
{
    for (std::uint32_t i = 0; i < n; ++i) {
        WriteGeometryType(ZwkbGeometryType_Point);
        WriteCoordinateType(ZwkbCoordinateType_XY);
        WriteDoubles(pairs + 2 * static_cast<std::size_t>(i), 2);
    }
    // Read after the last write, because growth may have moved the buffer.
    return m_start;
}

const std::uint8_t* ZwkbStreamWriter::StreamPolyPoints(std::uint32_t n, const double* pairs)
{
    // The multipoint header has no coordinate type, since each point brings its own. Three points
    // take 8 + 3 * 24 = 80 bytes.
    WriteGeometryType(ZwkbGeometryType_MultiPoint);
    WriteCount(n);
    return StreamPoints(n, pairs);
}

const std::uint8_t* ZwkbStreamWriter::StreamPolyLines(std::uint32_t n, const double* pairs)
{
    WriteGeometryType(ZwkbGeometryType_LineString);
    WriteCoordinateType(ZwkbCoordinateType_XY);
    WritePositions(n, pairs);
    return m_start;
}

const std::uint8_t* ZwkbStreamWriter::StreamPolyPolyLines(std::uint32_t k, const std::uint32_t* counts,
                                                          const double* pairs)
{
    WriteGeometryType(ZwkbGeometryType_MultiLineString);
    WriteCount(k);
    // offset counts pairs, not doubles: with counts 3 and 2, the second line starts at pairs + 6.
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < k; ++i) {
        StreamPolyLines(counts[i], pairs + 2 * offset);
        offset += counts[i];
    }
    return m_start;
}

const std::uint8_t* ZwkbStreamWriter::StreamPolygon(std::uint32_t n, const double* pairs)
{
    WriteGeometryType(ZwkbGeometryType_Polygon);
    WriteCoordinateType(ZwkbCoordinateType_XY);
    // The ring count is fixed at one. Positions are written as given, with no closing point added.
    WriteInt(1);
    WritePositions(n, pairs);
    return m_start;
}

const std::uint8_t* ZwkbStreamWriter::StreamPolyPolygon(std::uint32_t k, const std::uint32_t* counts,
                                                        const double* pairs)
{
    WriteGeometryType(ZwkbGeometryType_MultiPolygon);
    WriteCount(k);
    std::size_t offset = 0;
    for (std::uint32_t i = 0; i < k; ++i) {
        StreamPolygon(counts[i], pairs + 2 * offset);
        offset += counts[i];
    }
    return m_start;
}

const std::uint8_t* ZwkbStreamWriter::StreamPolygonRings(std::uint32_t k, const std::uint32_t* counts,
                                                         const double* pairs)
{
    WriteGeometryType(ZwkbGeometryType_Polygon);
    WriteCoordinateType(ZwkbCoordinateType_XY);
    WriteCount(k);
    std::size_t offset = 0;
    // Rings share the single header above, so each adds only its count and positions. Rings of 5
    // and 4 positions take 12 + 84 + 68 = 164 bytes.
    for (std::uint32_t i = 0; i < k; ++i) {
        WritePositions(counts[i], pairs + 2 * offset);
        offset += counts[i];
    }
    return m_start;
}
