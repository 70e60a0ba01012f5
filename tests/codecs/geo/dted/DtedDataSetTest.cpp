// DTED header fields, records and profiles: what the data set makes of the
// bytes of a file, and which files are not DTED.

#include <gtest/gtest.h>

#include <string>

#include "codecs/geo/dted/DtedDataSet.h"
#include "codecs/geo/dted/DtedFields.h"
#include "tests/codecs/geo/dted/DtedTestSupport.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;

namespace {

// The tests first call the field parsers on short literals. They then build whole cells with
// dtedBytes, write them to scratch files and open a DtedDataSet on each. Expected header values
// come from the writer's default fields, unless a test puts other text at a record and offset. The
// data set answers from the header records first, and profiles are asked for by index afterwards.
// Damaged or absent files are told by isValid and by fallback results.
double arcSecondsOf(const char* field)
{
    return DtedFields::angle(field, static_cast<int>(std::strlen(field))).arcSeconds();
}

} // namespace

TEST(DtedFields, anglesDatesNumbersAndTexts)
{
    EXPECT_EQ(arcSecondsOf("0870000.0W"), -313200);
    EXPECT_EQ(arcSecondsOf("0870000.0E"), 313200);
    EXPECT_EQ(arcSecondsOf("0870000w"), 313200); // lower case: no hemisphere, positive
    EXPECT_EQ(DtedFields::angle("0870000w", 8).hemisphere, DtedAngle::NoHemisphere);
    // Two degree digits here: 45, 20 and 30 give 162000 + 1200 + 30 = 163230, and the S makes it
    // negative.
    EXPECT_EQ(arcSecondsOf("452030S"), -(45 * 3600 + 20 * 60 + 30));
    EXPECT_DOUBLE_EQ(arcSecondsOf("452030.5N"), 45 * 3600 + 20 * 60 + 30.5);
    const DtedAngle wide = DtedFields::angle("1234512.3E", 10);
    EXPECT_EQ(wide.degrees, 123);
    EXPECT_EQ(wide.minutes, 45);
    EXPECT_DOUBLE_EQ(wide.seconds, 12.3);
    // Three characters are too few for an angle, and the degrees stay 0 instead of taking the
    // digits.
    EXPECT_EQ(DtedFields::angle("123", 3).degrees, 0);

    // The year stays as its two digits, without a century, and the day is -1 because the field
    // holds none.
    const DtedDate date = DtedFields::yearAndMonth("9905", 4);
    EXPECT_EQ(date.year, 99);
    EXPECT_EQ(date.month, 5);
    EXPECT_EQ(date.day, -1);
    // A fifth character makes the whole field unusable: the year is -1, not 99.
    EXPECT_EQ(DtedFields::yearAndMonth("99051", 5).year, -1);

    EXPECT_TRUE(DtedFields::isNumeric(" 10 ", 4));
    EXPECT_EQ(DtedFields::integer(" 10 ", 4), 10);
    // Blank and "NA" fields must fail here, because integer() gives 0 for blanks and that looks
    // like a real zero.
    EXPECT_FALSE(DtedFields::isNumeric("    ", 4));
    EXPECT_FALSE(DtedFields::isNumeric("NA  ", 4));
    EXPECT_TRUE(DtedFields::isNumeric("-1.5", 4));
    EXPECT_FALSE(DtedFields::isNumeric("1-5 ", 4));
    EXPECT_FALSE(DtedFields::isNumeric("1..5", 4));
    EXPECT_EQ(DtedFields::integer("    ", 4), 0);
    EXPECT_EQ(DtedFields::integer("12AB", 4), 12);
    // Padding inside the given length is kept, so callers comparing text must allow for trailing
    // blanks; a NUL ends the text early.
    EXPECT_EQ(DtedFields::text("AB  CD", 4), "AB  ");
    EXPECT_EQ(DtedFields::text(std::string("A\0B", 3).c_str(), 3), "A");
}

class DtedDataSetTest : public ScratchSessionTest {
protected:
    DtedCell cell() const
    {
        DtedCell c;
        // Three profiles of four posts, matching the default counts. The values take in both ends
        // of sign and magnitude: 32767 is stored as 7F FF, -32766 as FF FE and the void -32767 as
        // FF FF.
        c.elevations = {{0, -10, 10, -32767}, {32767, -32766, 5, 6}, {1, 2, 3, 4}};
        return c;
    }
};

TEST_F(DtedDataSetTest, headerRecordsParseAfterAnyVolumeAndHeaderLabels)
{
    DtedCell labelled = cell();
    // Three labels put 240 bytes before the UHL, so the field offsets hold only if they are
    // counted from where each record starts.
    labelled.volumeRecords = 1;
    labelled.headerRecords = 2;
    DtedDataSet dataSet(fileSpec(fixture("labelled.dt0", dtedBytes(labelled))));
    ASSERT_TRUE(dataSet.isValid());
    const DtedHeader& h = dataSet.header();
    EXPECT_EQ(h.uhlLongitudeOrigin.arcSeconds(), -313200);
    // Intervals are stored in tenths of an arc second: "0300" is 30.
    EXPECT_EQ(h.uhlLatitudeInterval, 30);
    EXPECT_EQ(h.securityCode, "U  ");
    EXPECT_EQ(h.uhlLongitudeLines, 3);
    EXPECT_EQ(h.multipleAccuracy, "0");
    EXPECT_EQ(h.securityClassification, "U");
    EXPECT_EQ(h.productLevel, "DTED0");
    EXPECT_EQ(h.dataEditionNumber, "01A");
    EXPECT_EQ(h.matchMergeVersion, "A");
    EXPECT_EQ(h.maintenanceDate.year, 99);
    EXPECT_EQ(h.maintenanceDate.month, 5);
    EXPECT_EQ(h.producerCode, "PRODUCER");
    EXPECT_EQ(h.productSpecification, "PRF89020B");
    EXPECT_EQ(h.productSpecificationDate.month, 5);
    EXPECT_EQ(h.verticalDatum, "MSL");
    EXPECT_EQ(h.horizontalDatum, "WGS84");
    EXPECT_EQ(h.originLongitude(), -313200);
    EXPECT_EQ(h.originLatitude(), 162000);
    // The corners are stored south-west, north-west, north-east, south-east, so index 2 is the
    // north-east one at 46 N, 86 W.
    EXPECT_EQ(h.cornerLatitudes[2].arcSeconds(), 46 * 3600);
    EXPECT_EQ(h.cornerLongitudes[2].arcSeconds(), -86 * 3600);
    EXPECT_EQ(h.longitudeInterval, 30);
    // The DSI holds the latitude count before the longitude count, while the UHL has them the
    // other way round; unequal counts of 4 and 3 show a swap.
    EXPECT_EQ(h.latitudeLines, 4);
    EXPECT_EQ(h.longitudeLines, 3);
    EXPECT_TRUE(h.completeCell);
    EXPECT_TRUE(h.hasAbsoluteHorizontalAccuracy);
    EXPECT_EQ(h.absoluteHorizontalAccuracy, 25);
    // The ACC record has "NA  " in this field, so the flag is what tells an absent accuracy from
    // one of 0.
    EXPECT_FALSE(h.hasAbsoluteVerticalAccuracy);
    EXPECT_EQ(h.relativeHorizontalAccuracy, 10);
    EXPECT_EQ(h.relativeVerticalAccuracy, 12);
    EXPECT_FALSE(h.hasSubregions);

    int columns = 0, rows = 0;
    dataSet.size(columns, rows);
    // A row is one stored profile, so the columns count the posts along a meridian and the rows
    // count the longitude lines.
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(rows, 3);
    double west = 0, south = 0, east = 0, north = 0;
    dataSet.extent(west, south, east, north);
    // Posts are pixel centres: the extent starts half an interval, 15 seconds, outside the origin
    // and spans 3 x 30 by 4 x 30 seconds.
    EXPECT_EQ(west, -313200 - 15);
    EXPECT_EQ(south, 162000 - 15);
    EXPECT_EQ(east, west + 90);
    EXPECT_EQ(north, south + 120);
}

// Above 50 degrees the longitude interval is the wider one: each interval
// comes from its own field, for the geometry and the description alike.
TEST_F(DtedDataSetTest, highLatitudeCellsTakeEachIntervalFromItsField)
{
    DtedCell high = cell();
    high.fields[{"UHL", 20}] = "06000300";
    // The DSI puts the latitude interval first and the UHL the longitude interval first, so the
    // same 60 by 30 spacing is written in opposite orders.
    high.fields[{"DSI", 273}] = "03000600";
    DtedDataSet dataSet(fileSpec(fixture("high.dt0", dtedBytes(high))));
    ASSERT_TRUE(dataSet.isValid());
    const DtedHeader& h = dataSet.header();
    EXPECT_EQ(h.uhlLongitudeInterval, 60);
    EXPECT_EQ(h.uhlLatitudeInterval, 30);
    EXPECT_EQ(h.longitudeInterval, 60);
    EXPECT_EQ(h.latitudeInterval, 30);
    double west = 0, south = 0, east = 0, north = 0;
    dataSet.extent(west, south, east, north);
    EXPECT_EQ(west, -313200 - 30);
    EXPECT_EQ(south, 162000 - 15);
    EXPECT_EQ(east, west + 3 * 60);
    EXPECT_EQ(north, south + 4 * 30);
    const std::string text = dataSet.describeHeader();
    EXPECT_NE(text.find("Longitude data interval = 60.000000 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("Latitude data interval = 30.000000 \n"), std::string::npos) << text;
}

TEST_F(DtedDataSetTest, filesThatAreNotDted)
{
    const Bytes valid = dtedBytes(cell());
    // Each cut stops one byte short of the end of a record: 79 of 80, 647 of 648 and 2699 of 2700.
    // The first case drops the UHL, so the file starts at its DSI.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"other 80 bytes first", withLabels(Bytes(valid.begin() + 80, valid.end()), 0, 0)},
        {"a UHL of 79 bytes", Bytes(valid.begin(), valid.begin() + 79)},
        {"a short DSI", Bytes(valid.begin(), valid.begin() + 80 + 647)},
        {"a short ACC", Bytes(valid.begin(), valid.begin() + 80 + 648 + 2699)},
        {"empty", Bytes()},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DtedDataSet(fileSpec(fixture("not.dt0", c.bytes))).isValid()) << c.name;

    Bytes wrongTag = valid;
    wrongTag[80] = 'X';
    EXPECT_FALSE(DtedDataSet(fileSpec(fixture("tag.dt0", wrongTag))).isValid());
    Bytes lowerLabel = withLabels(valid, 1, 0);
    lowerLabel[0] = 'v'; // "vOL": labels match in any case
    EXPECT_TRUE(DtedDataSet(fileSpec(fixture("lower.dt0", lowerLabel))).isValid());

    // Cells without posts along an axis are not DTED.
    for (const char* counts : {"00000003", "00040000", "-0010003", "    0003"}) {
        DtedCell c = cell();
        // Eight characters cover both counts, latitude first: zero latitude points, zero longitude
        // lines, -1 points, and a blank count that integer() reads as 0.
        c.fields[{"DSI", 281}] = counts;
        EXPECT_FALSE(DtedDataSet(fileSpec(fixture("lines.dt0", dtedBytes(c)))).isValid()) << counts;
    }
    int columns = 0, rows = 0;
    DtedDataSet invalid(fileSpec(path("missing.dt0")));
    invalid.size(columns, rows);
    EXPECT_EQ(columns, -1);
    EXPECT_EQ(rows, -1);
    // Starting from 0 shows that extent() writes its own value even when there is no valid header.
    double west = 0, south = 0, east = 0, north = 0;
    invalid.extent(west, south, east, north);
    EXPECT_EQ(west, 3.4028234663852886e38);
    EXPECT_EQ(invalid.profile(0), nullptr);
    EXPECT_EQ(invalid.describeHeader(), "DTED Header is not valid");
}

TEST_F(DtedDataSetTest, profilesAreReadInOrderInSignAndMagnitude)
{
    Bytes bytes = dtedBytes(cell());
    // A record here is 8 + 4 x 2 + 4 = 20 bytes. The cut leaves the posts whole and takes three of
    // the four closing bytes, which is enough to make the profile invalid while the data set stays
    // valid.
    bytes.resize(bytes.size() - 3); // the last record is short
    DtedDataSet dataSet(fileSpec(fixture("cell.dt0", bytes)));
    ASSERT_TRUE(dataSet.isValid());
    // Asking for profile 1 first checks that a caller may start anywhere in the file.
    const DtedProfile* second = dataSet.profile(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isValid());
    EXPECT_EQ(second->blockCount(), 1);
    EXPECT_EQ(second->longitudeCount(), 1);
    EXPECT_EQ(second->elevation(0), 32767);
    // Read as two's complement, the stored FF FE would be -2.
    EXPECT_EQ(second->elevation(1), -32766);
    // Indexes outside 0 to 3 give the void value, so the caller needs no range check.
    EXPECT_EQ(second->elevation(4), DtedProfile::Void);
    EXPECT_EQ(second->elevation(-1), DtedProfile::Void);
    const DtedProfile* first = dataSet.profile(0); // read before the second, kept
    EXPECT_EQ(first->elevation(1), -10);
    EXPECT_EQ(first->elevation(2), 10);
    EXPECT_EQ(first->elevation(3), -32767);
    // Asking again returns the same object, so pointers handed out earlier stay usable while more
    // profiles are read.
    EXPECT_EQ(dataSet.profile(1), second);
    const DtedProfile* last = dataSet.profile(2);
    ASSERT_NE(last, nullptr);
    // A short record still gives a profile, but an invalid one whose posts read as void; only an
    // index outside the cell gives null.
    EXPECT_FALSE(last->isValid());
    EXPECT_EQ(last->elevation(0), DtedProfile::Void);
    EXPECT_EQ(dataSet.profile(3), nullptr);
    EXPECT_EQ(dataSet.profile(-1), nullptr);

    EXPECT_EQ(first->describe(false), "Profile0 : (OriginX = 0, OriginY = 0) \n");
    EXPECT_EQ(first->describe(true),
              "Profile0 : (OriginX = 0, OriginY = 0) \nElevations:\n0 -10 10 VOID (no data)  \n");
    EXPECT_EQ(last->describe(true), "DTED Profile is not valid");
}

TEST_F(DtedDataSetTest, headerDescriptionHasALineForEachField)
{
    DtedDataSet dataSet(fileSpec(fixture("cell.dt0", dtedBytes(cell()))));
    const std::string text = dataSet.describeHeader();
    // Lines are matched with the blank before the newline. "U   " is the three-character field
    // plus that blank, and the date shows -1 for the day it lacks.
    for (const char* line :
         {"Security Code = U   \n", "Product Level = DTED0 \n", "Maintenance Date = 99 5 -1 \n",
          "Horizontal Datum = WGS84 \n", "Origin of data = (45 0' 0.0000\", 87 0' 0.0000\") \n",
          "North-Eest = (46 0' 0.0000\", 86 0' 0.0000\") \n", "Longitude data interval = 30.000000 \n",
          "Number of Longitude lines = 3 \n", "Absolute Hori Accuracy = 25 \n", "Relative Hori Accuracy = 10 \n",
          "Relative Vert Accuracy = 12 \n", "Number Of SubRegions = 0 \n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The field is "NA  " in the default cell, so its line is left out, not printed as 0.
    EXPECT_EQ(text.find("Absolute Vert Accuracy"), std::string::npos);
}
