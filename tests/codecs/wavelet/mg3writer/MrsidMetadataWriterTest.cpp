// The classical metadata stream and the geo record against byte listings
// worked out by hand from the format's tables.

#include "ByteListing.h"
#include "Mg3EdgeCases.h"
#include "Mg3GeoRecord.h"
#include "MrsidMetadataWriter.h"

#include <gtest/gtest.h>

using namespace mg3writer;

namespace {

// The record of "IMAGE::SOM" / "IMAGE::EOM" after its 4-byte field: one unsigned 32-bit value 0.
const char* const kMarkerBody = "00000003 00000001 00000001 00000001 00000000";

// Quoted text in a listing stands for its characters and the 0 after it for the ending zero byte.
// The leading field is fixed at zero, so this fits only streams that leave recordPrefix() unset.
std::string marker(const char* tag)
{
    return std::string("00000000 \"") + tag + "\"0 " + kMarkerBody;
}

} // namespace

TEST(MrsidMetadataWriter, StreamFromStartMarkerToEndMarker)
{
    // Neither typed call passes dimensions, so each record shows one dimension that repeats its
    // count: 1 for "A", 2 for the two strings of "T".
    const Bytes stream =
        MrsidMetadataWriter().startOfMetadata().u16("A", {0x0102}).text("T", {"xy", "z"}).endOfMetadata();
    EXPECT_BYTES(stream, listing("0001 0000" + marker("IMAGE::SOM") +
                              "00000000 \"A\"0 00000002 00000001 00000001 00000001 0102"
                              "00000000 \"T\"0 00000005 00000002 00000001 00000002 \"xy\"0 \"z\"0" +
                              marker("IMAGE::EOM")));
}

TEST(MrsidMetadataWriter, EveryValueTypeInItsWidth)
{
    // Seven value types are covered here; unsigned 16-bit and text are in the test above. The
    // prefix is set before the first record, so it also stands before the empty tag, but not
    // before the version.
    const Bytes stream = MrsidMetadataWriter(0, 0xABCD)
                             .recordPrefix(0xDEADBEEF)
                             .u8("a", {1, 2})
                             .s8("b", {-1})
                             .s16("c", {-2})
                             .u32("d", {0x01020304})
                             .s32("e", {-3})
                             .f32("f", {1.0f})
                             .f64("g", {-0.5})
                             .emptyTagEnd();
    // Negative integers appear in two's complement at their own width (-1 as FF, -3 as FFFFFFFD),
    // floats as IEEE 754 bits. The type code is hexadecimal too, so S32, code 10, reads 0000000A.
    EXPECT_BYTES(stream, listing("0000 ABCD"
                              "DEADBEEF \"a\"0 00000001 00000002 00000001 00000002 0102"
                              "DEADBEEF \"b\"0 00000008 00000001 00000001 00000001 FF"
                              "DEADBEEF \"c\"0 00000009 00000001 00000001 00000001 FFFE"
                              "DEADBEEF \"d\"0 00000003 00000001 00000001 00000001 01020304"
                              "DEADBEEF \"e\"0 0000000A 00000001 00000001 00000001 FFFFFFFD"
                              "DEADBEEF \"f\"0 00000006 00000001 00000001 00000001 3F800000"
                              "DEADBEEF \"g\"0 00000007 00000001 00000001 00000001 BFE0000000000000"
                              "DEADBEEF 00"));
}

TEST(MrsidMetadataWriter, DimensionsAsAskedAndRawRecords)
{
    // Three cases: a list of two dimensions, a list that is set but empty, which must not fall
    // back to the value count, and a raw record whose type code 4 has no typed method and whose
    // single value byte does not match its count of 2.
    const Bytes stream = MrsidMetadataWriter()
                             .u8("m", {1, 2, 3, 4, 5, 6}, std::vector<std::uint32_t>{2, 3})
                             .u16("s", {7}, std::vector<std::uint32_t>{})
                             .raw("x", 4, 2, std::vector<std::uint32_t>(11, 1), {0x99})
                             .unterminated();
    // The dimension count 0000000B announces eleven ones, split here as eight and three.
    EXPECT_BYTES(stream, listing("0001 0000"
                              "00000000 \"m\"0 00000001 00000006 00000002 00000002 00000003 010203040506"
                              "00000000 \"s\"0 00000002 00000001 00000000 0007"
                              "00000000 \"x\"0 00000004 00000002 0000000B"
                              "00000001 00000001 00000001 00000001 00000001 00000001 00000001 00000001"
                              "00000001 00000001 00000001 99"));
}

TEST(MrsidMetadataWriter, ReplacedTagIsWrittenTwice)
{
    // Both records must survive in call order, values 1 then 2; merging equal tags in the writer
    // would break this.
    EXPECT_BYTES(edge::replacedTagStream(),
              listing("0001 0000" + marker("IMAGE::SOM") +
                      "00000000 \"IMAGE::TAG\"0 00000003 00000001 00000001 00000001 00000001"
                      "00000000 \"IMAGE::TAG\"0 00000003 00000001 00000001 00000001 00000002" +
                      marker("IMAGE::EOM")));
}

TEST(MrsidMetadataWriter, KitGeoCoordinateRecords)
{
    // The rotation stays unset, so no rotation record may appear between the resolution and the
    // WKT.
    GeoCoordinates geo;
    geo.originX = 1.0;
    geo.originY = 2.0;
    geo.resolutionX = 0.5;
    geo.resolutionY = -0.5;
    geo.wkt = "W";
    const Bytes stream = MrsidMetadataWriter().geoCoordinates(geo).projectedEpsg(32633).unterminated();
    // 0.5 and -0.5 differ only in the sign bit, 3FE0 against BFE0, and 32633 is 7F79 in
    // hexadecimal.
    EXPECT_BYTES(stream, listing("0001 0000"
                              "00000000 \"IMAGE::GEO_ORIGIN\"0 00000007 00000002 00000001 00000002"
                              "3FF0000000000000 4000000000000000"
                              "00000000 \"IMAGE::GEO_RESOLUTION\"0 00000007 00000002 00000001 00000002"
                              "3FE0000000000000 BFE0000000000000"
                              "00000000 \"IMAGE::GEO_WKT\"0 00000005 00000001 00000001 00000001 \"W\"0"
                              "00000000 \"GEOTIFF::PROJECTED_CS_TYPE\"0 00000003 00000001 00000001 00000001 00007F79"));
}

TEST(Mg3GeoRecord, EveryFieldInFlagOrder)
{
    // With all four parts set the flag byte is 0F. The position fills six doubles, the third and
    // fourth of them zero.
    GeoRecord geo;
    geo.numbers = GeoRecord::position(1.0, 2.0, 0.5, -0.5);
    geo.extraValue = 0x01020304;
    geo.noDataPixel = GeoPixel::of(GeoSampleCode::S8, {-1, 2});
    geo.backgroundPixel = GeoPixel::of(GeoSampleCode::U16, {0x1234});
    // A pixel is a 2-byte band count, a sample code and the samples: 0002 06 FF02 is two signed
    // bytes, -1 and 2. These sample codes are not the metadata stream's type codes, where a signed
    // byte is 8.
    EXPECT_BYTES(geoRecordBytes(geo), listing("0F 3FF0000000000000 4000000000000000 0000000000000000 0000000000000000"
                                           "3FE0000000000000 BFE0000000000000 01020304"
                                           "0002 06 FF02 0001 07 1234"));
    // Without the position and the extra value the flags drop to 0C, and the first pixel follows
    // the flag byte directly.
    GeoRecord sixteen;
    sixteen.noDataPixel = GeoPixel::of(GeoSampleCode::S16, {-2});
    sixteen.backgroundPixel = GeoPixel::of(GeoSampleCode::U8, {200});
    EXPECT_BYTES(geoRecordBytes(sixteen), listing("0C 0001 08 FFFE 0001 05 C8"));
    // A default record sets nothing and shrinks to its zero flag byte.
    EXPECT_BYTES(geoRecordBytes(GeoRecord()), listing("00"));
}

TEST(Mg3GeoRecord, RefusedFlagsAndPixelWithoutSamples)
{
    // The flag 10 is written as given and brings no field after it.
    EXPECT_BYTES(geoRecordBytes(edge::geoFlags0x10()), listing("10"));
    // Code 9 carries no sample bytes: the next byte is pixel B's band count.
    EXPECT_BYTES(geoRecordBytes(edge::geoSampleCode9()), listing("0C 0001 09 0001 05 07"));
}
