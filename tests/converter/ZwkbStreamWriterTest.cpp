// FGF streams of the geometry writer: byte layouts of every kind, and the
// growth rule of its buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "SdfTestStore.h"
#include "converter/ZwkbStreamWriter.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"

namespace {

std::string Decode(const ZwkbStreamWriter& writer)
{
    FdoPtr<FdoByteArray> bytes = FdoByteArray::Create(writer.getData(), writer.getLength());
    return DescribeFgf(bytes);
}

std::int32_t IntAt(const ZwkbStreamWriter& w, size_t offset)
{
    std::int32_t v;
    std::memcpy(&v, w.getData() + offset, 4);
    return v;
}

}  // namespace

TEST(ZwkbStreamWriter, WritesEveryKindInItsLayout)
{
    const double square[] = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    const double two[] = {0, 0, 1, 0, 1, 1, 0, 0, 5, 5, 6, 5, 6, 6, 5, 5};
    const std::uint32_t fours[] = {4, 4};
    const std::uint32_t lines[] = {2, 3};

    struct Case {
        const char* what;
        std::function<void(ZwkbStreamWriter&)> write;
        std::int32_t length;
        const char* wkt;
    };
    const std::vector<Case> cases = {
        {"point", [&](ZwkbStreamWriter& w) { w.StreamPoints(1, two + 8); }, 24, "POINT (5 5)"},
        {"no points", [&](ZwkbStreamWriter& w) { w.StreamPoints(0, two); }, 0, nullptr},
        {"multipoint", [&](ZwkbStreamWriter& w) { w.StreamPolyPoints(2, two); }, 8 + 2 * 24,
         "MULTIPOINT ((0 0),(1 0))"},
        {"line string", [&](ZwkbStreamWriter& w) { w.StreamPolyLines(3, two); }, 12 + 48,
         "LINESTRING (0 0,1 0,1 1)"},
        {"multi line string", [&](ZwkbStreamWriter& w) { w.StreamPolyPolyLines(2, lines, two); },
         8 + (12 + 32) + (12 + 48), "MULTILINESTRING ((0 0,1 0),(1 1,0 0,5 5))"},
        {"polygon", [&](ZwkbStreamWriter& w) { w.StreamPolygon(5, square); }, 96,
         "POLYGON ((0 0,1 0,1 1,0 1,0 0))"},
        // The second ring becomes a polygon of its own, not a hole of the first.
        {"multipolygon", [&](ZwkbStreamWriter& w) { w.StreamPolyPolygon(2, fours, two); }, 168,
         "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZwkbStreamWriter writer;
        c.write(writer);
        EXPECT_EQ(writer.getLength(), c.length);
        if (c.wkt) {
            EXPECT_EQ(Decode(writer), c.wkt);
        }
    }

    // Field by field: a point is type 1, dimensionality 0, x, y.
    ZwkbStreamWriter writer;
    const double xy[] = {-1.25, 3.5};
    writer.StreamPoints(1, xy);
    EXPECT_EQ(IntAt(writer, 0), 1);
    EXPECT_EQ(IntAt(writer, 4), 0);
    double x, y;
    std::memcpy(&x, writer.getData() + 8, 8);
    std::memcpy(&y, writer.getData() + 16, 8);
    EXPECT_EQ(x, -1.25);
    EXPECT_EQ(y, 3.5);
    // A polygon is type 3, dimensionality 0, one ring, the count.
    writer.Clear();
    writer.StreamPolygon(5, square);
    EXPECT_EQ(IntAt(writer, 0), 3);
    EXPECT_EQ(IntAt(writer, 4), 0);
    EXPECT_EQ(IntAt(writer, 8), 1);
    EXPECT_EQ(IntAt(writer, 12), 5);
}

TEST(ZwkbStreamWriter, GrowsByHalfOrByTheWriteAndKeepsWhatWasWritten)
{
    ZwkbStreamWriter writer;
    EXPECT_EQ(writer.Capacity(), 200u);
    for (int i = 0; i < 49; ++i)
        writer.WriteInt(i);
    EXPECT_EQ(writer.Capacity(), 200u);   // 196 bytes written
    writer.WriteInt(49);
    EXPECT_EQ(writer.Capacity(), 300u);   // the write would reach the last byte
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(IntAt(writer, 4 * static_cast<size_t>(i)), i);

    // 30 positions after a 12-byte header: straight to 200 + 480 bytes.
    std::vector<double> pairs(60);
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = static_cast<double>(i);
    writer.Clear();
    EXPECT_EQ(writer.getLength(), 0);
    EXPECT_EQ(writer.Capacity(), 200u);
    writer.StreamPolyLines(30, pairs.data());
    EXPECT_EQ(writer.getLength(), 492);
    EXPECT_EQ(writer.Capacity(), 680u);
    EXPECT_EQ(IntAt(writer, 0), 2);
    EXPECT_EQ(IntAt(writer, 8), 30);
    double last;
    std::memcpy(&last, writer.getData() + 484, 8);
    EXPECT_EQ(last, 59.0);

    // Streams append: two features' geometry would follow one another.
    writer.Clear();
    writer.StreamPoints(2, pairs.data());
    EXPECT_EQ(writer.getLength(), 48);
    EXPECT_EQ(IntAt(writer, 24), 1);
}
