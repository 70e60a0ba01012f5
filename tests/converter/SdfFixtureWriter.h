#pragma once
// Byte-level writer of version-1 and version-2 SDF files for the tests. It lays
// records out exactly as asked (short or long lengths, pad bytes, free blocks,
// declared lengths that lie), so that fixtures can show faults of the reader.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using SdfPairs = std::vector<std::pair<double, double>>;

// The body of one record, built field by field in big-endian order.
class SdfBody {
public:
    explicit SdfBody(int precision = 32) : m_precision(precision) {}

    SdfBody& u8(std::uint8_t v);
    SdfBody& u16(std::uint16_t v);
    SdfBody& u32(std::uint32_t v);
    SdfBody& f32(float v);
    SdfBody& f64(double v);
    // A counted string; the long form is used above 126 bytes or when asked.
    SdfBody& str(const std::string& text, bool longForm = false);
    // One ordinate in the body's precision.
    SdfBody& coord(double v);
    SdfBody& pairs(const SdfPairs& points);
    SdfBody& bytes(const std::vector<std::uint8_t>& raw);

    const std::vector<std::uint8_t>& data() const { return m_data; }
    std::size_t size() const { return m_data.size(); }

private:
    int m_precision;
    std::vector<std::uint8_t> m_data;
};

struct SdfObjectStrings {
    std::string name;
    std::string key;
    std::string url;
};

class SdfFixtureWriter {
public:
    // Record types of the format.
    enum Type {
        Info = 0, End = 1, EndOfHeader = 2, MajorVersion = 16, Description = 17, Precision = 18,
        CoordSys = 19, Projection = 20, Datum = 21, Ellipsoid = 22, MinorVersion = 23,
        Point = 32, PointList = 33, Polyline = 34, PolyPolyline = 35, Polygon = 36, PolyPolygon = 37,
        FreeBlock = 63
    };

    SdfFixtureWriter(int major = 2, int precision = 32) : m_major(major), m_precision(precision) {}

    int major() const { return m_major; }
    int precision() const { return m_precision; }
    SdfBody body() const { return SdfBody(m_precision); }

    // Appends a framed record and returns the offset of its tag. longForm
    // forces the long length; declaredLength, when set, is written in place
    // of the body's true length; spareBits go into tag bits 9-7.
    std::uint64_t record(int type, const SdfBody& body, bool longForm = false,
                         long long declaredLength = -1, unsigned spareBits = 0);

    // The info record (its count, flags and extent are patched by finish()),
    // records 16 and 18 as asked, and the end-of-header record.
    void header(bool writeMajor = true, bool writePrecision = true);
    void info();
    void endOfHeader() { record(EndOfHeader, body()); }
    void coordinateSystem(const std::string& keyName, const std::string& description);

    std::uint64_t point(const SdfObjectStrings& s, double x, double y);
    // Types PointList, Polyline and Polygon.
    std::uint64_t counted(int type, const SdfObjectStrings& s, const SdfPairs& points,
                          long long declaredLength = -1);
    // Types PolyPolyline and PolyPolygon.
    std::uint64_t multiPart(int type, const SdfObjectStrings& s, const std::vector<SdfPairs>& parts,
                            long long declaredLength = -1);
    // A free block of bodyLength bytes whose chain link is next.
    std::uint64_t freeBlock(std::uint32_t next, std::uint32_t bodyLength);
    // Points the info record's free-block head at offset.
    void setFreeHead(std::uint32_t offset) { patchU32(m_infoOffset + 6, offset); }

    // Writes the end record and patches the info record.
    void finish();
    void patchU32(std::uint64_t offset, std::uint32_t value);

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    void truncate(std::size_t size) { m_bytes.resize(size); }
    void save(const std::string& path) const;

private:
    SdfBody objectStart(const SdfObjectStrings& s) const;
    void count(int type, const SdfPairs& points);

    int m_major;
    int m_precision;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_infoOffset = 0;
    std::uint32_t m_objects = 0;
    std::uint32_t m_flags = 0;
    bool m_haveExtent = false;
    double m_minX = 0, m_minY = 0, m_maxX = 0, m_maxY = 0;
};

// A file with one object of each kind and a description; free blocks before,
// between and after the objects (the last in the long form).
SdfFixtureWriter SdfEveryKindFixture(int major, int precision);
