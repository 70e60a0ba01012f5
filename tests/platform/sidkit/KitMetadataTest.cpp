// The kit's metadata database and the utilities the image readers take
// their pixels, ranges, lookup tables and geo-reference from.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/sidkit/KitGeoCoord.h"
#include "platform/sidkit/KitMetadataDatabase.h"
#include "platform/sidkit/KitMetadataUtilities.h"
#include "platform/sidkit/KitOMemStream.h"
#include "platform/sidkit/KitStatus.h"

using namespace Sidkit;

namespace {

// Takes doubles for every type and leaves the conversion to the record. The result is a unique_ptr
// because addRecord takes ownership.
std::unique_ptr<KitMetadataRecord> numbers(const std::string& tag, KitMetadataValueType type,
                                           const std::vector<double>& values)
{
    return std::make_unique<KitMetadataRecord>(tag, type, values);
}

// Makes a record with a single string, even when that string is empty.
std::unique_ptr<KitMetadataRecord> text(const std::string& tag, const std::string& value)
{
    return std::make_unique<KitMetadataRecord>(tag, std::vector<std::string>{value});
}

// Moves the records out of its own list into the database. The tags must differ, since a repeated
// one is refused and fails the expectation here.
KitMetadataDatabase databaseOf(std::vector<std::unique_ptr<KitMetadataRecord>> records)
{
    KitMetadataDatabase database;
    for (auto& record : records)
        EXPECT_EQ(database.addRecord(std::move(record)), 0);
    return database;
}

// Lets a test list records inline. An initializer list cannot do this, because its elements are
// const and a unique_ptr cannot be copied out of it. The fold pushes them one by one, in the order
// given.
template <class... Records>
KitMetadataDatabase databaseWith(Records... records)
{
    std::vector<std::unique_ptr<KitMetadataRecord>> list;
    (list.push_back(std::move(records)), ...);
    return databaseOf(std::move(list));
}

// Opens the stream before returning it, so that readWorldFile gets one ready to read.
KitOMemStream textStream(const std::string& text)
{
    KitOMemStream stream(std::vector<unsigned char>(text.begin(), text.end()));
    stream.open();
    return stream;
}

} // namespace

TEST(KitMetadataRecord, KeepsValuesInTheirOwnTypeAndSaturatesConversions)
{
    // The vector type is spelled out because records can also be built from raw bytes or strings.
    // Values outside the type go to its nearest end: 300 becomes 255 and -5 becomes 0.
    const KitMetadataRecord bytes("T", KitMetadataValueUint8, std::vector<double>{0, 255, 300, -5});
    ASSERT_EQ(bytes.count(), 4u);
    EXPECT_EQ(bytes.numericValue(1), 255);
    EXPECT_EQ(bytes.numericValue(2), 255);
    EXPECT_EQ(bytes.numericValue(3), 0);
    // Four Uint8 values take one byte each in the native form.
    EXPECT_EQ(bytes.nativeValues().size(), 4u);
    // The lowest 32-bit value is kept exactly, 1e12 is cut to 2147483647, and NAN, which has no
    // nearest end, becomes 0.
    const KitMetadataRecord wide("T", KitMetadataValueSint32, std::vector<double>{-2147483648.0, 1e12, NAN});
    EXPECT_EQ(wide.numericValue(0), -2147483648.0);
    EXPECT_EQ(wide.numericValue(1), 2147483647.0);
    EXPECT_EQ(wide.numericValue(2), 0);
    const KitMetadataRecord real("T", KitMetadataValueFloat64, std::vector<double>{0.1});
    // Equal only if the value is stored as a double; a passage through float would change 0.1.
    EXPECT_EQ(real.numericValue(0), 0.1);
    EXPECT_FALSE(KitMetadataRecord("", KitMetadataValueUint8, std::vector<double>{1}).isValid());
    // Three raw bytes are not a whole number of two-byte values.
    EXPECT_FALSE(KitMetadataRecord("T", KitMetadataValueUint16, std::vector<unsigned char>{1, 2, 3}).isValid());
    // The invalid type alone spoils a record, even one with no values to convert.
    EXPECT_FALSE(KitMetadataRecord("T", KitMetadataValueInvalid, std::vector<double>{}).isValid());
}

TEST(KitMetadataDatabase, HoldsOneRecordPerTag)
{
    KitMetadataDatabase database;
    EXPECT_EQ(database.addRecord(numbers("A", KitMetadataValueUint16, {1})), 0);
    EXPECT_EQ(database.addRecord(numbers("A", KitMetadataValueUint16, {2})), KitStatusMetadataDuplicateTag);
    EXPECT_EQ(database.addRecord(numbers("", KitMetadataValueUint16, {2})), KitStatusMetadataInvalidRecord);
    EXPECT_EQ(database.addRecord(nullptr), KitStatusMetadataInvalidRecord);
    // The refused second record must not have replaced the first, so the value is still 1 and not
    // 2.
    EXPECT_EQ(database.record("A")->numericValue(0), 1);
    EXPECT_EQ(database.removeRecord("B"), KitStatusMetadataNotFound);
    EXPECT_EQ(database.removeRecord("A"), 0);
    EXPECT_FALSE(database.has("A"));
    EXPECT_EQ(database.count(), 0u);
}

TEST(KitMetadataUtilities, SpecialPixelsTakeOneValueForAllBandsOrOnePerBand)
{
    const KitPixel layout(KitColorSpaceRGB, 3, KitDataTypeUint16);
    // The type of the record need not be that of the pixel, since Uint8 and Uint32 records both
    // serve a Uint16 layout. What counts is one value or exactly three, each a whole number from 0
    // to 65535. That rules out a pair, 70000, -1 and 1.5.
    struct Case {
        std::vector<double> values;
        KitMetadataValueType type;
        int status;
        std::vector<double> expected;
    } cases[] = {
        {{7}, KitMetadataValueUint8, 0, {7, 7, 7}},
        {{1, 2, 65535}, KitMetadataValueUint32, 0, {1, 2, 65535}},
        {{1, 2}, KitMetadataValueUint16, KitStatusMetadataUnusableRecord, {}},
        {{70000}, KitMetadataValueUint32, KitStatusMetadataUnusableRecord, {}},
        {{-1}, KitMetadataValueSint16, KitStatusMetadataUnusableRecord, {}},
        {{1.5}, KitMetadataValueFloat64, KitStatusMetadataUnusableRecord, {}},
    };
    for (const Case& c : cases) {
        const KitMetadataDatabase metadata = databaseWith(numbers(KitMetadataTag::NoDataValue, c.type, c.values));
        // Starts without the layout, so the sameLayout check below shows that the call supplied
        // it.
        KitPixel pixel;
        EXPECT_EQ(pixelFromMetadata(metadata, KitMetadataTag::NoDataValue, layout, pixel), c.status);
        if (c.status != 0)
            continue;
        ASSERT_TRUE(pixel.sameLayout(layout));
        for (uint16_t band = 0; band < 3; ++band)
            EXPECT_EQ(pixel.sample(band).value(), c.expected[band]);
    }
    KitPixel none;
    EXPECT_EQ(pixelFromMetadata(KitMetadataDatabase(), KitMetadataTag::NoDataValue, layout, none),
              KitStatusMetadataNotFound);
    // A record that exists but holds text is reported as unusable, not as missing.
    const KitMetadataDatabase words = databaseWith(text(KitMetadataTag::NoDataValue, "zero"));
    EXPECT_EQ(pixelFromMetadata(words, KitMetadataTag::NoDataValue, layout, none), KitStatusMetadataUnusableRecord);
}

TEST(KitMetadataUtilities, SampleRangeFallsBackOnTheDataTypePerEnd)
{
    const KitPixel layout(KitColorSpaceGrayscale, 1, KitDataTypeSint16);
    KitPixel minimum, maximum;
    // An empty database is no error here, unlike for the special pixels: both ends then come from
    // the data type.
    ASSERT_EQ(sampleRangeFromMetadata(KitMetadataDatabase(), layout, minimum, maximum), 0);
    EXPECT_EQ(minimum.sample(0).value(), -32768);
    EXPECT_EQ(maximum.sample(0).value(), 32767);

    // Only the maximum is given, so the minimum still comes from Sint16.
    const KitMetadataDatabase high = databaseWith(numbers(KitMetadataTag::SampleMaximum, KitMetadataValueSint16, {900}));
    ASSERT_EQ(sampleRangeFromMetadata(high, layout, minimum, maximum), 0);
    EXPECT_EQ(minimum.sample(0).value(), -32768);
    EXPECT_EQ(maximum.sample(0).value(), 900);

    // Each end is valid alone, but a minimum of 10 above a maximum of 5 makes the pair unusable.
    const KitMetadataDatabase crossed =
        databaseWith(numbers(KitMetadataTag::SampleMinimum, KitMetadataValueSint16, {10}),
                     numbers(KitMetadataTag::SampleMaximum, KitMetadataValueSint16, {5}));
    EXPECT_EQ(sampleRangeFromMetadata(crossed, layout, minimum, maximum), KitStatusMetadataUnusableRecord);
    // The 900 is left from the earlier call: a failed call does not overwrite the caller's
    // maximum.
    EXPECT_EQ(maximum.sample(0).value(), 900);
}

TEST(KitMetadataUtilities, PrecisionAdjustsEverySampleWithinItsType)
{
    KitPixel pixel(KitColorSpaceRGB, 3, KitDataTypeUint16);
    // A missing precision record counts as success and leaves the full 16 bits.
    EXPECT_EQ(adjustPixelFromMetadata(KitMetadataDatabase(), pixel), 0);
    EXPECT_EQ(pixel.sample(0).precision(), 16);
    EXPECT_EQ(adjustPixelFromMetadata(databaseWith(numbers(KitMetadataTag::SamplePrecision, KitMetadataValueUint8, {12})),
                                      pixel),
              0);
    EXPECT_EQ(pixel.sample(2).precision(), 12);
    // The values just outside 1 to 16, the precisions a Uint16 sample can have.
    for (double bits : {0.0, 17.0})
        EXPECT_EQ(adjustPixelFromMetadata(
                      databaseWith(numbers(KitMetadataTag::SamplePrecision, KitMetadataValueUint8, {bits})), pixel),
                  KitStatusMetadataUnusableRecord);
    // The refused values left the 12 bits of the earlier call in place.
    EXPECT_EQ(pixel.sample(2).precision(), 12);
}

TEST(KitMetadataUtilities, LookupTableEntriesAreRedGreenBlueTriples)
{
    std::unique_ptr<KitColorLookupTable> table;
    EXPECT_EQ(lookupTableFromMetadata(KitMetadataDatabase(), table), KitStatusMetadataNotFound);
    ASSERT_EQ(lookupTableFromMetadata(
                  databaseWith(numbers(KitMetadataTag::InputLut, KitMetadataValueUint16, {1, 2, 3, 65535, 0, 9})),
                  table),
              0);
    // Six numbers make two entries. The test stops here if there are fewer, because entry 1 is
    // read next.
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->dataType(), KitDataTypeUint16);
    // Entry 1 takes the fourth to sixth numbers, so the values run entry by entry and not colour
    // by colour.
    EXPECT_EQ(table->entry(1), (KitColorLookupTable::Entry{65535, 0, 9}));
    // Two numbers do not fill a triple, floating-point entries are not accepted even when the
    // count fits, and a record without values makes no table.
    const std::pair<KitMetadataValueType, std::vector<double>> bad[] = {
        {KitMetadataValueUint8, {1, 2}}, {KitMetadataValueFloat32, {1, 2, 3}}, {KitMetadataValueUint8, {}}};
    for (const auto& [type, values] : bad) {
        const KitMetadataDatabase metadata = databaseWith(numbers(KitMetadataTag::InputLut, type, values));
        EXPECT_EQ(lookupTableFromMetadata(metadata, table), KitStatusMetadataUnusableRecord);
    }
}

TEST(KitMetadataUtilities, GeoCoordinatesNeedOriginAndResolution)
{
    // Starts as the implicit default, which the first call must leave alone because the resolution
    // is missing.
    KitGeoCoord geo;
    EXPECT_EQ(geoCoordFromMetadata(databaseWith(numbers(KitMetadataTag::GeoOrigin, KitMetadataValueFloat64, {1, 2})),
                                   geo),
              KitStatusMetadataNotFound);
    EXPECT_TRUE(geo.isImplicitDefault());

    // Every number differs, in value or in sign, so a swapped pair would fail the comparison. The
    // constructor takes origin, resolution and rotation, each as x then y, followed by the text.
    const KitMetadataDatabase full =
        databaseWith(numbers(KitMetadataTag::GeoOrigin, KitMetadataValueFloat64, {500000.5, 4000000.5}),
                     numbers(KitMetadataTag::GeoResolution, KitMetadataValueFloat64, {2, -2}),
                     numbers(KitMetadataTag::GeoRotation, KitMetadataValueFloat64, {0.25, -0.5}),
                     text(KitMetadataTag::GeoWkt, "LOCAL_CS[\"grid\"]"));
    ASSERT_EQ(geoCoordFromMetadata(full, geo), 0);
    EXPECT_EQ(geo, KitGeoCoord(500000.5, 4000000.5, 2, -2, 0.25, -0.5, "LOCAL_CS[\"grid\"]"));
    EXPECT_FALSE(geo.isImplicitDefault());

    // Both required records are present, but an origin of one number is malformed. The status is
    // therefore unusable, where a missing record gives not found.
    const KitMetadataDatabase odd = databaseWith(numbers(KitMetadataTag::GeoOrigin, KitMetadataValueFloat64, {1}),
                                                 numbers(KitMetadataTag::GeoResolution, KitMetadataValueFloat64, {2, -2}));
    EXPECT_EQ(geoCoordFromMetadata(odd, geo), KitStatusMetadataUnusableRecord);
}

TEST(KitMetadataUtilities, CoordinateSystemTextFromGeoTiffCodesOrOtherRecords)
{
    std::string cs;
    EXPECT_EQ(coordinateSystemFromGeoTiffRecords(KitMetadataDatabase(), cs), KitStatusMetadataNotFound);
    EXPECT_EQ(coordinateSystemFromOtherRecords(KitMetadataDatabase(), cs), KitStatusMetadataNotFound);
    // Holds all three kinds of record, with the geographic code listed first, so the results below
    // depend on precedence and not on order.
    const KitMetadataDatabase both =
        databaseWith(numbers(KitMetadataTag::GeoTiffGeographicType, KitMetadataValueUint32, {4326}),
                     numbers(KitMetadataTag::GeoTiffProjectedCsType, KitMetadataValueUint16, {32633}),
                     text(KitMetadataTag::CoordinateSystem, "GEOGCS[\"x\"]"));
    ASSERT_EQ(coordinateSystemFromGeoTiffRecords(both, cs), 0);
    // The projected code wins over the geographic one when both are present.
    EXPECT_EQ(cs, "EPSG:32633");
    // This function passes over the GeoTIFF codes and returns the text record unchanged.
    ASSERT_EQ(coordinateSystemFromOtherRecords(both, cs), 0);
    EXPECT_EQ(cs, "GEOGCS[\"x\"]");
    const KitMetadataDatabase geographic =
        databaseWith(numbers(KitMetadataTag::GeoTiffGeographicType, KitMetadataValueUint32, {4326}));
    ASSERT_EQ(coordinateSystemFromGeoTiffRecords(geographic, cs), 0);
    EXPECT_EQ(cs, "EPSG:4326");
    // The value is a whole number, yet a code stored as floating point is refused.
    const KitMetadataDatabase real =
        databaseWith(numbers(KitMetadataTag::GeoTiffGeographicType, KitMetadataValueFloat64, {4326}));
    EXPECT_EQ(coordinateSystemFromGeoTiffRecords(real, cs), KitStatusMetadataUnusableRecord);
}

TEST(KitGeoCoord, WorldFileGivesSixNumbersAndKeepsTheCoordinateSystem)
{
    KitGeoCoord geo(0, 0, 1, -1, 0, 0, "EPSG:4326");
    // The lines are x resolution, the two rotation terms, y resolution and then the origin, so the
    // fourth number becomes the constructor's fourth argument and the last two its first. One line
    // ends in CR LF to show that both line endings are read.
    KitOMemStream stream = textStream("2.5\r\n0.1\n-0.2\n-2.5\n440720.0\n3751320.0\n");
    ASSERT_EQ(KitGeoCoord::readWorldFile(stream, geo), 0);
    // The file carries no coordinate system, so the one already in geo must remain.
    EXPECT_EQ(geo, KitGeoCoord(440720.0, 3751320.0, 2.5, -2.5, 0.1, -0.2, "EPSG:4326"));

    // Five numbers, a word in place of the fourth, and an empty file. Each must leave the
    // coordinates at their default, with no partly read values.
    for (const std::string& bad : {std::string("1\n2\n3\n4\n5\n"), std::string("1 2 3 x 5 6"), std::string()}) {
        KitGeoCoord kept;
        KitOMemStream junk = textStream(bad);
        EXPECT_EQ(KitGeoCoord::readWorldFile(junk, kept), KitStatusWorldFileInvalid);
        EXPECT_TRUE(kept.isImplicitDefault());
    }
    // The six numbers at the end would be valid, and leading blanks alone do no harm in a short
    // file, so the length is what gets this one refused.
    KitOMemStream large = textStream(std::string(40000, ' ') + "1 0 0 -1 0 0");
    EXPECT_EQ(KitGeoCoord::readWorldFile(large, geo), KitStatusWorldFileInvalid);
}
