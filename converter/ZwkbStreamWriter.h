#pragma once
// Builds the FGF byte stream of one feature's geometry from (x, y) double
// pairs: points, line strings, one-ring polygons and their multi forms, all
// two-dimensional, as little-endian 32-bit integers and doubles. One writer
// serves a whole conversion; Clear it before each feature.

#include <cstddef>
#include <cstdint>

enum ZwkbGeometryType : std::int32_t {
    ZwkbGeometryType_Point = 1,
    ZwkbGeometryType_LineString = 2,
    ZwkbGeometryType_Polygon = 3,
    ZwkbGeometryType_MultiPoint = 4,
    ZwkbGeometryType_MultiLineString = 5,
    ZwkbGeometryType_MultiPolygon = 6
};

enum ZwkbCoordinateType : std::int32_t {
    ZwkbCoordinateType_XY = 0
};

class ZwkbStreamWriter {
public:
    ZwkbStreamWriter();
    ~ZwkbStreamWriter();
    ZwkbStreamWriter(const ZwkbStreamWriter&) = delete;
    ZwkbStreamWriter& operator=(const ZwkbStreamWriter&) = delete;

    // Goes back to an empty 200-byte buffer.
    void Clear();
    // Valid until the next write that grows the buffer, Clear or destruction.
    const std::uint8_t* getData() const { return m_start; }
    std::int32_t getLength() const { return static_cast<std::int32_t>(m_pos - m_start); }

    // Makes room for n more bytes: the buffer grows to the larger of 1.5
    // times its capacity and its capacity + n whenever the write would reach
    // its last byte. Throws std::length_error beyond 2^31 - 1 bytes.
    void EnsureCapacity(std::size_t n);
    void WriteInt(std::int32_t value);
    void WriteDouble(double value);
    void WriteDoubles(const double* values, std::size_t count);
    void WriteGeometryType(ZwkbGeometryType type) { WriteInt(type); }
    void WriteCoordinateType(ZwkbCoordinateType type) { WriteInt(type); }

    // Each appends to what is written and returns the start of the buffer.
    // pairs holds x, y of every position; counts the positions of each part.
    const std::uint8_t* StreamPoints(std::uint32_t n, const double* pairs);        // n point geometries
    const std::uint8_t* StreamPolyPoints(std::uint32_t n, const double* pairs);    // one multipoint
    const std::uint8_t* StreamPolyLines(std::uint32_t n, const double* pairs);     // one line string
    const std::uint8_t* StreamPolyPolyLines(std::uint32_t k, const std::uint32_t* counts, const double* pairs);
    const std::uint8_t* StreamPolygon(std::uint32_t n, const double* pairs);       // one ring
    // k polygons of one ring each; rings are not attached to one another.
    const std::uint8_t* StreamPolyPolygon(std::uint32_t k, const std::uint32_t* counts, const double* pairs);
    // One polygon of k rings, the first its exterior, the others its holes.
    const std::uint8_t* StreamPolygonRings(std::uint32_t k, const std::uint32_t* counts, const double* pairs);

    std::size_t Capacity() const { return static_cast<std::size_t>(m_last - m_start) + 1; }

private:
    void WriteCount(std::uint32_t n);
    void WritePositions(std::uint32_t n, const double* pairs);

    std::uint8_t* m_pos = nullptr;    // next byte to write
    std::uint8_t* m_last = nullptr;   // last byte of the buffer
    std::uint8_t* m_start = nullptr;
};
