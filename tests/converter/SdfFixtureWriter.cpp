/*
 * Builds version-1 and version-2 SDF files in memory, byte by byte, and saves them for the tests.
 * SdfBody appends big-endian fields and returns itself so that calls chain; record() puts a tag
 * and length before such a body and appends both to m_bytes. The object methods build a body, add
 * to the running count, flags and extent, and pass it to record(). The info record is written
 * first with zeros, and finish() patches the totals into it, so info() or header() must come first
 * and finish() after the last object.
 */
#include "SdfFixtureWriter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

SdfBody& SdfBody::u8(std::uint8_t v)
{
    m_data.push_back(v);
    return *this;
}

// High byte first, so 0x1234 is stored as 12 34. The wider integers and the floating-point fields
// are built from this and share its order.
SdfBody& SdfBody::u16(std::uint16_t v)
{
    m_data.push_back(static_cast<std::uint8_t>(v >> 8));
    m_data.push_back(static_cast<std::uint8_t>(v));
    return *this;
}

SdfBody& SdfBody::u32(std::uint32_t v)
{
    u16(static_cast<std::uint16_t>(v >> 16));
    return u16(static_cast<std::uint16_t>(v));
}

SdfBody& SdfBody::f32(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

SdfBody& SdfBody::f64(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    u32(static_cast<std::uint32_t>(bits >> 32));
    return u32(static_cast<std::uint32_t>(bits));
}

// One length byte serves up to 126; the value 127 announces a 16-bit length instead. A text of 127
// bytes therefore starts with 7F 00 7F. Texts must stay below 65536 bytes to fit that length.
SdfBody& SdfBody::str(const std::string& text, bool longForm)
{
    if (longForm || text.size() > 126) {
        u8(127);
        u16(static_cast<std::uint16_t>(text.size()));
    } else {
        u8(static_cast<std::uint8_t>(text.size()));
    }
    m_data.insert(m_data.end(), text.begin(), text.end());
    return *this;
}

SdfBody& SdfBody::coord(double v)
{
    return m_precision == 64 ? f64(v) : f32(static_cast<float>(v));
}

SdfBody& SdfBody::pairs(const SdfPairs& points)
{
    for (const auto& p : points)
        coord(p.first).coord(p.second);
    return *this;
}

SdfBody& SdfBody::bytes(const std::vector<std::uint8_t>& raw)
{
    m_data.insert(m_data.end(), raw.begin(), raw.end());
    return *this;
}

std::uint64_t SdfFixtureWriter::record(int type, const SdfBody& body, bool longForm, long long declaredLength,
                                       unsigned spareBits)
{
    const std::uint64_t offset = m_bytes.size();
    const std::uint64_t length = declaredLength >= 0 ? std::uint64_t(declaredLength) : body.size();
    // The tag holds the type in bits 15-10, the spare bits in 9-7 and the length in 6-0. A point
    // record (type 32) with a 20-byte body gets 0x8000 + 20 = 0x8014. A length field of 127 means
    // that a 32-bit length follows.
    const unsigned high = (unsigned(type) << 10) | ((spareBits & 7u) << 7);
    SdfBody tag;
    if (longForm || length > 126) {
        tag.u16(static_cast<std::uint16_t>(high | 127));
        tag.u32(static_cast<std::uint32_t>(length));
    } else {
        tag.u16(static_cast<std::uint16_t>(high | length));
    }
    m_bytes.insert(m_bytes.end(), tag.data().begin(), tag.data().end());
    m_bytes.insert(m_bytes.end(), body.data().begin(), body.data().end());
    // Padding goes by the true body size and is not part of the written length. It keeps the next
    // tag on an even offset.
    if (body.size() & 1)
        m_bytes.push_back(0);
    return offset;
}

void SdfFixtureWriter::info()
{
    // The 44-byte body takes the short form, so its fields start 2 bytes after m_infoOffset:
    // object count at 2, free-block head at 6, flags at 10 and extent at 14. The patching code
    // depends on these offsets.
    m_infoOffset = record(Info, SdfBody().u32(0).u32(0).u32(0).f64(0).f64(0).f64(0).f64(0));
}

void SdfFixtureWriter::header(bool writeMajor, bool writePrecision)
{
    info();
    if (writeMajor)
        record(MajorVersion, body().u16(static_cast<std::uint16_t>(m_major)));
    if (writePrecision)
        record(Precision, body().u16(static_cast<std::uint16_t>(m_precision)));
    endOfHeader();
}

void SdfFixtureWriter::coordinateSystem(const std::string& keyName, const std::string& description)
{
    SdfBody cs = body();
    cs.str(keyName).str(description).str("LL").str("LL").str("DEGREE");
    for (int i = 0; i < 8; ++i)
        cs.f64(i);
    record(CoordSys, cs);
}

// Pads the strings so that what follows starts at an even place in the body. "p", "k0", "u0" take
// 2 + 3 + 3 = 8 bytes and need none; in version 1 the URL is left out and 5 bytes become 6.
SdfBody SdfFixtureWriter::objectStart(const SdfObjectStrings& s) const
{
    SdfBody b = body();
    b.str(s.name).str(s.key);
    if (m_major >= 2)
        b.str(s.url);
    if (b.size() & 1)
        b.u8(0);
    return b;
}

void SdfFixtureWriter::count(int type, const SdfPairs& points)
{
    ++m_objects;
    if (type == Point || type == PointList)
        m_flags |= 1;
    else if (type == Polyline || type == PolyPolyline)
        m_flags |= 2;
    else
        m_flags |= 4;
    for (const auto& p : points) {
        // The first point sets all four limits. Starting from the initial zeros would wrongly pull
        // the origin into the extent.
        if (!m_haveExtent) {
            m_minX = m_maxX = p.first;
            m_minY = m_maxY = p.second;
            m_haveExtent = true;
        }
        m_minX = std::min(m_minX, p.first);
        m_maxX = std::max(m_maxX, p.first);
        m_minY = std::min(m_minY, p.second);
        m_maxY = std::max(m_maxY, p.second);
    }
}

std::uint64_t SdfFixtureWriter::point(const SdfObjectStrings& s, double x, double y)
{
    count(Point, {{x, y}});
    return record(Point, objectStart(s).coord(x).coord(y));
}

std::uint64_t SdfFixtureWriter::counted(int type, const SdfObjectStrings& s, const SdfPairs& points,
                                        long long declaredLength)
{
    count(type, points);
    SdfBody b = objectStart(s);
    // Version 1 gets no count, which leaves the record's length as the only sign of how many
    // points there are.
    if (m_major >= 2)
        b.u16(static_cast<std::uint16_t>(points.size()));
    b.pairs(points);
    return record(type, b, false, declaredLength);
}

std::uint64_t SdfFixtureWriter::multiPart(int type, const SdfObjectStrings& s,
                                          const std::vector<SdfPairs>& parts, long long declaredLength)
{
    SdfBody b = objectStart(s);
    b.u16(static_cast<std::uint16_t>(parts.size()));
    // All part sizes come before the first point: parts of 2 and 3 points give 2, then 2 and 3,
    // then five pairs.
    for (const auto& part : parts)
        b.u32(static_cast<std::uint32_t>(part.size()));
    SdfPairs all;
    for (const auto& part : parts) {
        b.pairs(part);
        all.insert(all.end(), part.begin(), part.end());
    }
    count(type, all);
    return record(type, b, false, declaredLength);
}

std::uint64_t SdfFixtureWriter::freeBlock(std::uint32_t next, std::uint32_t bodyLength)
{
    SdfBody b;
    b.u32(next);
    // bodyLength includes the 4-byte link, so 7 means the link and three filler bytes. Linking the
    // block into the chain is left to the caller.
    while (b.size() < bodyLength)
        b.u8(0xEE);
    return record(FreeBlock, b);
}

void SdfFixtureWriter::finish()
{
    record(End, body());
    patchU32(m_infoOffset + 2, m_objects);
    patchU32(m_infoOffset + 10, m_flags);
    SdfBody extent;
    extent.f64(m_minX).f64(m_minY).f64(m_maxX).f64(m_maxY);
    std::copy(extent.data().begin(), extent.data().end(), m_bytes.begin() + m_infoOffset + 14);
}

void SdfFixtureWriter::patchU32(std::uint64_t offset, std::uint32_t value)
{
    SdfBody b;
    b.u32(value);
    std::copy(b.data().begin(), b.data().end(), m_bytes.begin() + offset);
}

void SdfFixtureWriter::save(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    // A failed open leaves the stream in a failed state too, so this check covers both opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write fixture " + path);
}

// One object of each kind, free blocks before, between and after them, and a description.
SdfFixtureWriter SdfEveryKindFixture(int major, int precision)
{
    SdfFixtureWriter w(major, precision);
    w.info();
    w.record(SdfFixtureWriter::MajorVersion, w.body().u16(static_cast<std::uint16_t>(major)));
    w.record(SdfFixtureWriter::Description, w.body().str("odd description"));
    w.record(SdfFixtureWriter::Precision, w.body().u16(static_cast<std::uint16_t>(precision)));
    w.endOfHeader();
    const std::uint64_t first = w.freeBlock(0, 10);
    w.setFreeHead(static_cast<std::uint32_t>(first));
    w.point({"p", "k0", "u0"}, 1.5, -2.25);
    w.counted(SdfFixtureWriter::PointList, {"pl", "k1", "u1"}, {{1, 2}, {3, 4}});
    w.counted(SdfFixtureWriter::Polyline, {"line", "k2", "u2"}, {{0, 0}, {10, 5}, {20, 0}});
    const std::uint64_t second = w.freeBlock(0, 7);
    // The first block was written with link 0 because the second one's offset was not known yet.
    // Adding 2 skips the tag to reach the link.
    w.patchU32(first + 2, static_cast<std::uint32_t>(second));
    w.multiPart(SdfFixtureWriter::PolyPolyline, {"multi", "k3", ""}, {{{0, 0}, {1, 1}}, {{2, 2}, {3, 3}, {4, 5}}});
    w.counted(SdfFixtureWriter::Polygon, {"poly", "k4", "u4"}, {{0, 0}, {4, 0}, {4, 4}, {0, 0}});
    w.multiPart(SdfFixtureWriter::PolyPolygon, {"mpoly", "k5", "u5"},
                {{{0, 0}, {9, 0}, {9, 9}, {0, 0}}, {{1, 1}, {2, 1}, {2, 2}, {1, 1}}});
    w.freeBlock(0, 200);   // long form
    w.finish();
    return w;
}

